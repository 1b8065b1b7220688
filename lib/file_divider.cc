#include "file_divider/file_divider.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/console.h"
#include "common/fault.h"
#include "common/listing.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/program.h"
#include "divider/profile.h"
#include "divider/run.h"
#include "packer/profile.h"
#include "packer/run.h"
#include "packer/source.h"
#include "type1/trncut1_profile.h"
#include "type1/trnpack1_profile.h"
#include "type2/trncut2_profile.h"
#include "type2/trnpack2_profile.h"

namespace file_divider {

using common::Fault;
using common::File;
using common::OpenedArchive;
using common::StringConsole;

struct Archive::State {
  Format format;
  std::string shown_name;  // the archive's name as messages give it
  OpenedArchive opened;
  std::vector<Entry> entries;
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

Error::Kind kind_of(Fault::Kind kind) {
  using K = Fault::Kind;
  switch (kind) {
    case K::kCannotOpen:
      return Error::Kind::kCannotOpen;
    case K::kTooLarge:
      return Error::Kind::kTooLarge;
    case K::kNotPack:
      return Error::Kind::kNotPack;
    case K::kCannotWrite:
      return Error::Kind::kCannotWrite;
    case K::kCutShort:
      return Error::Kind::kCutShort;
    case K::kCannotWritePartRemoved:
      return Error::Kind::kCannotWritePartRemoved;
    case K::kCannotWritePartKept:
      return Error::Kind::kCannotWritePartKept;
    case K::kInterrupted:
      return Error::Kind::kInterrupted;
    case K::kInterruptedKept:
      return Error::Kind::kInterruptedKept;
    case K::kSourceNotRegular:
      return Error::Kind::kSourceNotRegular;
    case K::kCannotRead:
      return Error::Kind::kCannotRead;
    case K::kSourceIsReport:
      return Error::Kind::kSourceIsReport;
    case K::kOffsetOverflow:
      return Error::Kind::kOffsetOverflow;
    case K::kResultTooLarge:
      return Error::Kind::kResultTooLarge;
    case K::kNothingFound:
      return Error::Kind::kNothingFound;
    case K::kNoNewFile:
      return Error::Kind::kNoNewFile;
    case K::kNotType2:
      return Error::Kind::kNotType2;
    case K::kTableCutShort:
      return Error::Kind::kTableCutShort;
    case K::kListWords:
      return Error::Kind::kListWords;
    case K::kDestinationIsFile:
      return Error::Kind::kDestinationIsFile;
    case K::kPackInterrupted:
      return Error::Kind::kPackInterrupted;
    case K::kPackInterruptedKept:
      return Error::Kind::kPackInterruptedKept;
  }
  return Error::Kind::kCannotOpen;
}

Error error_of(const Fault& fault) {
  std::string message = common::describe(fault);
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return {kind_of(fault.kind), std::move(message)};
}

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Keeps the host's actions for the interrupts while it lives, and puts
// them back: the programs' runs set their own (the first file armed for
// removal installs handlers that end the process; a rename into place
// ignores interrupts from there on), which are a program's choices, not a
// host's.
class HostInterrupts {
 public:
  HostInterrupts() {
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
      ::sigaction(kInterrupts[i], nullptr, &saved_[i]);
    }
    // Installed once, here, so that no run installs them while it goes.
    static std::once_flag once;
    std::call_once(once, [] { common::remove_on_interrupt(""); });
    restore();
  }
  ~HostInterrupts() { restore(); }
  HostInterrupts(const HostInterrupts&) = delete;
  HostInterrupts& operator=(const HostInterrupts&) = delete;

 private:
  void restore() {
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
      ::sigaction(kInterrupts[i], &saved_[i], nullptr);
    }
  }
  struct sigaction saved_[std::size(kInterrupts)];
};

// A file that holds `bytes` and no name anyone else sees.
std::optional<File> memory_file(std::span<const uint8_t> bytes) {
  int fd = -1;
#ifdef __linux__
  fd = ::memfd_create("file_divider", MFD_CLOEXEC);
#endif
  if (fd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/file_divider.XXXXXX";
    fd = ::mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    ::unlink(path.c_str());
  }
  File file(fd);
  if (!common::write_all(file, bytes) || !common::seek_to(file, 0)) {
    return std::nullopt;
  }
  return file;
}

// Another handle on the same open file, for a run that closes what it is
// given.
std::optional<File> duplicate(const File& file) {
  const int fd = ::fcntl(static_cast<int>(file.handle()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return File(fd);
}

Opened read_as(File file, const std::string& shown_name, Format format) {
  StringConsole quiet;
  common::ArchiveStart start = common::read_opened_archive(
      std::move(file), shown_name, divider_profile(format).read_index, quiet);
  if (!start.archive) return {nullptr, error_of(*start.fault)};
  std::optional<OpenedArchive>& opened = start.archive;
  auto state = std::make_unique<Archive::State>();
  state->format = format;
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

// Opens the archive held by `file` as `format`, or as the format it is.
Opened open_file(File file, const std::string& shown_name,
                 std::optional<Format> format) {
  if (format) return read_as(std::move(file), shown_name, *format);
  std::optional<File> again = duplicate(file);
  if (!again) return {nullptr, Error{Error::Kind::kCannotOpen, ""}};
  Opened type1 = read_as(std::move(file), shown_name, Format::kType1);
  if (!type1.error || type1.error->kind != Error::Kind::kNotPack) return type1;
  Opened type2 = read_as(std::move(*again), shown_name, Format::kType2);
  if (!type2.error) return type2;
  return {nullptr,
          Error{Error::Kind::kNotArchive,
                common::format("error: %s is neither a Type1 nor a Type2 "
                               "archive",
                               shown_name.c_str())}};
}

}  // namespace

const char* format_name(Format format) {
  return format == Format::kType1 ? "type1" : "type2";
}

Identified identify(const std::string& path) {
  Opened opened = open(path);
  if (opened.archive) return {opened.archive->format(), std::nullopt};
  if (opened.error->kind == Error::Kind::kNotArchive) return {};
  return {std::nullopt, opened.error};
}

Opened open(const std::string& path, std::optional<Format> format) {
  const StringConsole quiet;
  const std::string shown_name = common::report_text(path, quiet);
  std::optional<File> file = common::open_archive(path);
  if (!file) {
    return {nullptr, error_of({Fault::Kind::kCannotOpen, shown_name})};
  }
  return open_file(std::move(*file), shown_name, format);
}

Opened open_bytes(std::span<const uint8_t> bytes, std::optional<Format> format,
                  const std::string& name) {
  std::optional<File> file = memory_file(bytes);
  if (!file) return {nullptr, error_of({Fault::Kind::kCannotOpen, name})};
  return open_file(std::move(*file), name, format);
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
    return Error{Error::Kind::kNoSuchEntry,
                 common::format("error: the archive has no entry %zu of %zu "
                                "bytes",
                                index, out.size())};
  }
  const Entry& entry = state_->entries[index];
  File& file = state_->opened.file;
  if (entry.held > 0 && (!common::seek_to(file, entry.offset) ||
                         common::read_up_to(file, out) != out.size())) {
    Fault fault{Fault::Kind::kCannotRead, entry.name};
    fault.path = state_->shown_name;
    return error_of(fault);
  }
  return std::nullopt;
}

Division Archive::divide(const std::string& destination) {
  const HostInterrupts host;
  StringConsole quiet;
  std::optional<std::string> prefix;
  if (!destination.empty()) prefix = destination;
  const std::vector<divider::EntryOutcome> done =
      divider::divide_entries(state_->opened, prefix, quiet);
  Division division;
  division.outcomes.resize(state_->entries.size());
  for (std::size_t i = 0; i < done.size(); ++i) {
    Outcome& outcome = division.outcomes[i];
    outcome.path = done[i].path;
    if (done[i].replaces > 0) {
      outcome.replaces = static_cast<std::size_t>(done[i].replaces - 1);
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

std::optional<Error> Archive::rebuild(std::span<const Replacement> replacements,
                                      const std::string& new_archive) {
  const HostInterrupts host;
  StringConsole quiet;
  OpenedArchive& opened = state_->opened;
  const common::EntryTable& table = opened.table;
  std::vector<const Replacement*> chosen(table.size(), nullptr);
  for (const Replacement& r : replacements) {
    if (r.entry >= table.size()) {
      return Error{
          Error::Kind::kNoSuchEntry,
          common::format("error: the archive has no entry %zu", r.entry)};
    }
    chosen[r.entry] = &r;
  }
  std::vector<packer::EntrySource> sources;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const common::ArchiveEntry& entry = table[i];
    packer::EntrySource source;
    source.offset = entry.offset;
    source.size = common::bytes_held(entry, opened.size);
    source.cut_short = common::is_cut_short(entry, opened.size);
    if (const Replacement* r = chosen[i]) {
      Fault fault{Fault::Kind::kCannotRead,
                  common::shown_entry_name(entry.name, quiet)};
      std::optional<File> file;
      if (r->path.empty()) {
        fault.path = "<bytes>";
        file = memory_file(r->bytes);
      } else {
        fault.path = common::report_text(r->path, quiet);
        File opened_source;
        switch (common::open_source(r->path, opened.file, &opened_source)) {
          case common::SourceOutcome::kOpened:
            file = std::move(opened_source);
            break;
          case common::SourceOutcome::kIsArchive:
            // Never a divided entry's file, but a caller may mean it.
            file = common::open_archive(r->path);
            break;
          case common::SourceOutcome::kNotRegular:
            fault.kind = Fault::Kind::kSourceNotRegular;
            break;
          case common::SourceOutcome::kIsReport:
            fault.kind = Fault::Kind::kSourceIsReport;
            break;
          default:
            break;
        }
      }
      const std::optional<uint64_t> size =
          file ? common::measure_file(*file) : std::nullopt;
      if (!size) return error_of(fault);
      source.from_file = true;
      source.file = std::move(*file);
      source.path = fault.path;
      source.size = *size;
      source.cut_short = false;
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
                                state_->shown_name, new_archive, quiet);
  if (fault) return error_of(*fault);
  return std::nullopt;
}

}  // namespace file_divider
