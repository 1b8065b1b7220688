#include "file_divider/file_divider.h"

#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "common/console.h"
#include "common/fault.h"
#include "common/listing.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/stop_request.h"
#include "common/string_printf.h"
#include "divider/divide.h"
#include "divider/list_archive.h"
#include "divider/profile.h"
#include "lib/in_process.h"
#include "packer/new_archive.h"
#include "packer/profile.h"
#include "packer/source.h"
#include "type1/trncut1_profile.h"
#include "type1/trnpack1_profile.h"
#include "type2/trncut2_profile.h"
#include "type2/trnpack2_profile.h"

namespace file_divider {

using common::Fault;
using common::File;
using common::OpenedArchive;

struct Archive::State {
  Format format;
  std::string filename;    // the archive's path, or its name in memory
  std::string shown_name;  // the archive's name as messages give it
  OpenedArchive opened;
  std::vector<Entry> entries;
  // Shared by the calls that read the archive's file where they stand
  // (positional reads) and leave it open; held alone by rebuild_from, which
  // hands the file to the packer, which closes it.
  std::shared_mutex file_lock;
};

namespace {

const divider::DividerProfile& divider_profile(Format format) {
  return format == Format::kType1 ? type1::TRNCUT1_PROFILE
                                  : type2::TRNCUT2_PROFILE;
}

const packer::PackerProfile& packer_profile(Format format) {
  return format == Format::kType1 ? type1::TRNPACK1_PROFILE
                                  : type2::TRNPACK2_PROFILE;
}

// Each fault's kind as an error's; the library's own kinds (kNotArchive,
// kNoSuchEntry) have no fault.
struct KindPair {
  Fault::Kind fault;
  Error::Kind error;
};
constexpr KindPair kKinds[] = {
    {Fault::Kind::kCannotOpen, Error::Kind::kCannotOpen},
    {Fault::Kind::kTooLarge, Error::Kind::kTooLarge},
    {Fault::Kind::kNotType1, Error::Kind::kNotPack},
    {Fault::Kind::kCannotWrite, Error::Kind::kCannotWrite},
    {Fault::Kind::kCutShort, Error::Kind::kCutShort},
    {Fault::Kind::kCannotWritePartRemoved,
     Error::Kind::kCannotWritePartRemoved},
    {Fault::Kind::kCannotWritePartKept, Error::Kind::kCannotWritePartKept},
    {Fault::Kind::kInterrupted, Error::Kind::kInterrupted},
    {Fault::Kind::kInterruptedKept, Error::Kind::kInterruptedKept},
    {Fault::Kind::kSourceNotRegular, Error::Kind::kSourceNotRegular},
    {Fault::Kind::kCannotRead, Error::Kind::kCannotRead},
    {Fault::Kind::kSourceIsReport, Error::Kind::kSourceIsReport},
    {Fault::Kind::kSourceChanged, Error::Kind::kSourceChanged},
    {Fault::Kind::kOffsetOverflow, Error::Kind::kOffsetOverflow},
    {Fault::Kind::kResultTooLarge, Error::Kind::kResultTooLarge},
    {Fault::Kind::kNothingFound, Error::Kind::kNothingFound},
    {Fault::Kind::kNoNewFile, Error::Kind::kNoNewFile},
    {Fault::Kind::kNotType2, Error::Kind::kNotType2},
    {Fault::Kind::kTableCutShort, Error::Kind::kTableCutShort},
    {Fault::Kind::kListWords, Error::Kind::kListWords},
    {Fault::Kind::kOptionWords, Error::Kind::kOptionWords},
    {Fault::Kind::kDestinationIsFile, Error::Kind::kDestinationIsFile},
    {Fault::Kind::kPackInterrupted, Error::Kind::kPackInterrupted},
    {Fault::Kind::kPackInterruptedKept, Error::Kind::kPackInterruptedKept},
};

Error::Kind kind_of(Fault::Kind kind) {
  for (const KindPair& pair : kKinds) {
    if (pair.fault == kind) return pair.error;
  }
  return Error::Kind::kCannotOpen;
}

Error error_of(const Fault& fault) {
  std::string message = common::describe(fault);
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return {kind_of(fault.kind), std::move(message)};
}

// The report as the programs' code prints on it; nothing without one.
class ReportConsole final : public common::Console {
 public:
  explicit ReportConsole(Report* report) : report_(report) {}
  void write(std::string_view text) override {
    if (report_) report_->write(text);
  }
  bool is_terminal() const override {
    return report_ && report_->is_terminal();
  }

 private:
  Report* report_;
};

// The error of `fault`, its message printed on `console` as a run's stop.
Error stop_with(const Fault& fault, common::Console& console) {
  common::end_run(fault, console);
  return error_of(fault);
}

// The Archive of a run's start over it, or the fault that ended it there.
Opened archive_of(common::ArchiveStart start, const std::string& filename,
                  const std::string& shown_name, Format format) {
  ReportConsole quiet(nullptr);
  if (!start.archive) return {nullptr, error_of(*start.fault)};
  std::optional<OpenedArchive>& opened = start.archive;
  auto state = std::make_unique<Archive::State>();
  state->format = format;
  state->filename = filename;
  state->shown_name = shown_name;
  for (const common::ArchiveEntry& entry : opened->table) {
    Entry e;
    e.raw_name = entry.name;
    e.name = common::shown_entry_name(entry.name, quiet);
    e.offset = entry.offset;
    e.size = entry.size;
    e.held = common::bytes_held(entry, opened->size);
    e.cut_short = common::is_cut_short(entry, opened->size);
    e.output_path = common::compose_output_path(std::nullopt, entry.name);
    state->entries.push_back(std::move(e));
  }
  state->opened = std::move(*opened);
  return {std::make_unique<Archive>(std::move(state)), std::nullopt};
}

// Reads the archive held by `file` as `format`, quietly.
Opened read_as(File file, const std::string& filename,
               const std::string& shown_name, Format format) {
  ReportConsole quiet(nullptr);
  return archive_of(
      common::read_opened_archive(std::move(file), shown_name,
                                  divider_profile(format).read_index, quiet),
      filename, shown_name, format);
}

// Opens the archive held by `file` as `format`, or as the format it is.
Opened open_file(File file, const std::string& filename,
                 const std::string& shown_name, std::optional<Format> format) {
  if (format) return read_as(std::move(file), filename, shown_name, *format);
  std::optional<File> again = duplicate(file);
  if (!again) return {nullptr, Error{Error::Kind::kCannotOpen, ""}};
  Opened type1 = read_as(std::move(file), filename, shown_name, Format::kType1);
  if (!type1.error || type1.error->kind != Error::Kind::kNotPack) return type1;
  Opened type2 =
      read_as(std::move(*again), filename, shown_name, Format::kType2);
  if (!type2.error) return type2;
  return {nullptr, Error{Error::Kind::kNotArchive,
                         common::string_printf(
                             "error: %s is neither a Type1 nor a Type2 "
                             "archive",
                             shown_name.c_str())}};
}

}  // namespace

const char* format_name(Format format) {
  return divider_profile(format).format.data();
}

int exit_status(const Error& error) {
  for (const KindPair& pair : kKinds) {
    if (pair.error == error.kind)
      return common::divider_status({pair.fault, ""});
  }
  return common::EXIT_STOPPED;
}

Identified identify(const std::string& path) {
  Opened opened = open(path);
  if (opened.archive) return {opened.archive->format(), std::nullopt};
  if (opened.error->kind == Error::Kind::kNotArchive) return {};
  return {std::nullopt, opened.error};
}

Opened open(const std::string& path, std::optional<Format> format) {
  return open(path, format, Options());
}

Opened open(const std::string& path, std::optional<Format> format,
            const Options& options) {
  ReportConsole console(options.report);
  const std::string shown_name = common::shown_word(path, console);
  if (format) {
    return archive_of(common::open_archive_for_run(
                          path, divider_profile(*format).read_index, console),
                      path, shown_name, *format);
  }
  std::optional<File> file = common::open_archive(path);
  if (!file) {
    return {nullptr,
            stop_with({Fault::Kind::kCannotOpen, shown_name}, console)};
  }
  // Told quietly on a second handle, so that the lines printed are those of
  // one format.
  std::optional<File> probe = options.report ? duplicate(*file) : std::nullopt;
  Opened opened = open_file(std::move(probe ? *probe : *file), path, shown_name,
                            std::nullopt);
  if (probe && opened.archive) {
    const Format found = opened.archive->format();
    return archive_of(
        common::read_opened_archive(std::move(*file), shown_name,
                                    divider_profile(found).read_index, console),
        path, shown_name, found);
  }
  if (opened.error && options.report) {
    options.report->write(opened.error->message + "\n");
  }
  return opened;
}

Opened open_bytes(std::span<const uint8_t> bytes, std::optional<Format> format,
                  const std::string& name) {
  std::optional<File> file = memory_file(bytes);
  if (!file) return {nullptr, error_of({Fault::Kind::kCannotOpen, name})};
  return open_file(std::move(*file), name, name, format);
}

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
Archive::~Archive() = default;

Format Archive::format() const { return state_->format; }
uint32_t Archive::size() const { return state_->opened.size; }
const std::vector<Entry>& Archive::entries() const { return state_->entries; }

std::optional<Error> Archive::read(std::size_t index,
                                   std::vector<uint8_t>& out) {
  out.clear();
  if (index < state_->entries.size()) out.resize(state_->entries[index].held);
  return read_into(index, out);
}

std::optional<Error> Archive::read_into(std::size_t index,
                                        std::span<uint8_t> out) {
  if (index >= state_->entries.size() ||
      out.size() != state_->entries[index].held) {
    return Error{
        Error::Kind::kNoSuchEntry,
        common::string_printf("error: the archive has no entry %llu of %llu "
                              "bytes",
                              static_cast<unsigned long long>(index),
                              static_cast<unsigned long long>(out.size()))};
  }
  const Entry& entry = state_->entries[index];
  const std::shared_lock lock(state_->file_lock);
  File& file = state_->opened.file;
  if (entry.held > 0 &&
      common::read_at(file, entry.offset, out) != out.size()) {
    Fault fault{Fault::Kind::kCannotRead, entry.name};
    fault.path = state_->shown_name;
    return error_of(fault);
  }
  return std::nullopt;
}

Division Archive::divide(const std::string& destination) {
  return divide(destination, Options());
}

Division Archive::divide(const std::string& destination,
                         const Options& options) {
  // A host's handling is put back after the call; a program keeps its own.
  std::optional<HostInterrupts> host;
  if (!options.as_program) host.emplace();
  const common::StopQuestion stop(&options.stop);
  const std::shared_lock lock(state_->file_lock);
  ReportConsole console(options.report);
  std::vector<common::NamedFile> kept;
  for (const std::string& path : options.kept) {
    std::optional<common::NamedFile> named = common::find_named_file(path);
    if (named) kept.push_back(std::move(*named));
  }
  std::optional<std::string> prefix;
  if (!destination.empty()) prefix = destination;
  const std::vector<divider::EntryOutcome> done =
      divider::divide_entries(state_->opened, prefix, console, kept,
                              {.make_directories = options.make_directories,
                               .keep_existing = options.keep_existing});
  Division division;
  division.outcomes.resize(state_->entries.size());
  for (std::size_t i = 0; i < done.size(); ++i) {
    Outcome& outcome = division.outcomes[i];
    outcome.path = done[i].path;
    if (done[i].replaces > 0) {
      outcome.replaces = static_cast<std::size_t>(done[i].replaces - 1);
    }
    if (done[i].kept) {
      outcome.status = Outcome::Status::kKept;
      continue;
    }
    if (!done[i].fault) {
      outcome.status = Outcome::Status::kWritten;
      continue;
    }
    outcome.error = error_of(*done[i].fault);
    if (common::is_fatal(*done[i].fault)) {
      outcome.status = Outcome::Status::kStopped;
      division.stop = outcome.error;
    } else {
      outcome.status = Outcome::Status::kCutShort;
    }
  }
  for (std::size_t i = done.size(); i < division.outcomes.size(); ++i) {
    division.outcomes[i].path =
        common::compose_output_path(prefix, state_->opened.table[i].name);
  }
  return division;
}

bool Archive::list(Report& report) {
  const std::shared_lock lock(state_->file_lock);
  ReportConsole console(&report);
  return divider::list_entries(state_->opened, console) ==
         common::EXIT_CUT_SHORT;
}

std::optional<Error> Archive::rebuild(std::span<const Replacement> replacements,
                                      const std::string& new_archive) {
  return rebuild(replacements, new_archive, Options());
}

std::optional<Error> Archive::rebuild(std::span<const Replacement> replacements,
                                      const std::string& new_archive,
                                      const Options& options) {
  const HostInterrupts host;
  const common::StopQuestion stop(&options.stop);
  // The run reads on a handle of its own, where the bytes stand; this
  // object's file stays open, and its readers go on meanwhile.
  const std::shared_lock lock(state_->file_lock);
  ReportConsole quiet(nullptr);
  OpenedArchive& opened = state_->opened;
  const common::EntryTable& table = opened.table;
  std::vector<const Replacement*> chosen(table.size(), nullptr);
  for (const Replacement& r : replacements) {
    if (r.entry >= table.size()) {
      return Error{
          Error::Kind::kNoSuchEntry,
          common::string_printf("error: the archive has no entry %llu",
                                static_cast<unsigned long long>(r.entry))};
    }
    chosen[r.entry] = &r;
  }
  std::vector<packer::EntrySource> sources;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const common::ArchiveEntry& entry = table[i];
    packer::EntrySource source = packer::kept_source(entry, opened.size);
    if (const Replacement* r = chosen[i]) {
      // The caller's bytes are the entry's, however many the archive held.
      source.as_given = true;
      std::string shown = "<bytes>";
      std::optional<File> file;
      if (r->path.empty()) {
        file = memory_file(r->bytes);
      } else {
        shown = common::shown_word(r->path, quiet);
        File opened_source;
        const common::SourceOutcome outcome =
            common::open_source(r->path, opened.file, &opened_source);
        if (outcome == common::SourceOutcome::kOpened) {
          file = std::move(opened_source);
          source.open_path = r->path;
        } else if (outcome == common::SourceOutcome::kIsArchive) {
          // Never a divided entry's file, but a caller may mean it.
          file = common::open_archive(r->path);
        } else {
          return error_of(packer::source_fault(entry, shown, outcome, quiet));
        }
      }
      const std::optional<Fault> fault =
          packer::take_file(std::move(file), shown, entry, quiet, source);
      if (fault) return error_of(*fault);
    }
    sources.push_back(std::move(source));
  }
  // The run closes the archive it is given; this one stays open.
  std::optional<File> again = duplicate(opened.file);
  if (!again) {
    Fault fault{Fault::Kind::kCannotRead, state_->shown_name};
    fault.path = state_->shown_name;
    return error_of(fault);
  }
  OpenedArchive run{std::move(*again), opened.size, table};
  const std::optional<Fault> fault =
      packer::write_new_archive(packer_profile(state_->format), run, sources,
                                state_->filename, new_archive, quiet);
  if (fault) return error_of(*fault);
  return std::nullopt;
}

std::optional<Error> Archive::rebuild_from(const std::string& source_prefix,
                                           const std::string& new_archive,
                                           const Options& options) {
  // A host's handling is put back after the call; a program keeps its own.
  std::optional<HostInterrupts> host;
  if (!options.as_program) host.emplace();
  const common::StopQuestion stop(&options.stop);
  // The packer closes the archive's file once it is read: the calls that
  // read it finish first, and those after it fail.
  const std::unique_lock lock(state_->file_lock);
  ReportConsole console(options.report);
  const std::optional<Fault> fault = packer::rebuild_from_files(
      packer_profile(state_->format), state_->opened, source_prefix,
      state_->filename, new_archive, console);
  if (fault) return stop_with(*fault, console);
  return std::nullopt;
}

}  // namespace file_divider
