/*
 * Serves the library's calls with the code that divides and packs archives. Opening runs a
 * format's index reader over a file, or each format's in turn, and ArchiveMaker copies the
 * resulting table into public entries kept beside the open file. Reading, dividing, listing and
 * rebuilding then work on that state under a shared lock, which rebuild_from alone takes
 * exclusively because it gives the file away. Failures below arrive as Fault values and leave as
 * public errors through error_of, while a caller's report is reached through ReportConsole.
 */
#include "file_divider/file_divider.h"

#include <cstdlib>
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
#include "lib/formats.h"
#include "lib/in_process.h"
#include "packer/new_archive.h"
#include "packer/profile.h"
#include "packer/source.h"

namespace file_divider {

using common::Fault;
using common::File;
using common::OpenedArchive;

struct Archive::State {
  const formats::Format* format;
  std::string format_name;
  std::string filename;    // the archive's path, or its name in memory
  std::string shown_name;  // the archive's name as messages give it
  OpenedArchive opened;
  // One for each row of opened.table, in the same order, so that one index serves both. Nothing
  // changes them once make has filled them, which is why they are read without the lock.
  std::vector<Entry> entries;
  // Shared by the calls that read the archive's file where they stand
  // (positional reads) and leave it open; held alone by rebuild_from, which
  // hands the file to the packer, which closes it.
  std::shared_mutex file_lock;
};

// The one maker of an Archive, whose constructor is private.
struct ArchiveMaker {
  static std::unique_ptr<Archive> make(OpenedArchive opened,
                                       const std::string& filename,
                                       const std::string& shown_name,
                                       const formats::Format* format);
};

namespace {

using formats::Format;

// Every public kind but kFormat, whose names are the formats'.
struct KindRow {
  std::string_view name;
  // The name of the broader kind this one belongs to, or empty. A base has to come earlier in
  // kPublicKinds than the kinds built on it, as cannot_write comes before cannot_write_part_kept.
  std::string_view base;
  std::string_view summary;
};

// The row of `kind`; the switch names every kind (-Wswitch).
KindRow row_of(Error::Kind kind) {
  using K = Error::Kind;
  switch (kind) {
    case K::kCannotOpen:
      return {"cannot_open", "",
              "The archive is missing, unreadable or not a regular file."};
    case K::kTooLarge:
      return {"too_large", "", "The archive is 4 GiB or larger."};
    // An empty row: an error of this kind takes its name from the fault's format_kind in error_of,
    // and error_kinds() lists those names from the formats' own tables.
    case K::kFormat:
      return {};
    case K::kNotArchive:
      return {"not_archive", "",
              "Opened without a format, the file is of none of them."};
    case K::kUnknownFormat:
      return {"unknown_format", "", "No format is called by that name."};
    case K::kCannotWrite:
      return {"cannot_write", "",
              "An entry's file, or the new archive, cannot be written."};
    case K::kCutShort:
      return {"cut_short", "",
              "An entry reaches past the archive's end (an Outcome's "
              "error)."};
    case K::kCannotWritePartRemoved:
      return {"cannot_write_part_removed", "cannot_write",
              "An entry's file failed midway; the part written was removed."};
    case K::kCannotWritePartKept:
      return {"cannot_write_part_kept", "cannot_write",
              "An entry's file failed midway; its part could not be "
              "removed."};
    case K::kDivideInterrupted:
      return {"divide_interrupted", "",
              "A division was stopped; the entry's part was removed."};
    case K::kDivideInterruptedKept:
      return {"divide_interrupted_kept", "divide_interrupted",
              "A division was stopped; the entry's part could not be "
              "removed."};
    case K::kSourceNotRegular:
      return {"source_not_regular", "",
              "A replacement path is not a regular file."};
    case K::kCannotRead:
      return {"cannot_read", "",
              "A replacement, or the archive itself, cannot be read."};
    case K::kSourceIsReport:
      return {"source_is_report", "",
              "A replacement path is the file standard output is sent to."};
    case K::kSourceChanged:
      return {"source_changed", "cannot_read",
              "A replacement changed while it was read, and again when read "
              "anew."};
    case K::kOffsetOverflow:
      return {"offset_overflow", "",
              "A Type2 entry would start past what 16-bit offsets hold."};
    case K::kResultTooLarge:
      return {"result_too_large", "",
              "The new archive would be 4 GiB or larger."};
    case K::kNothingFound:
      return {"nothing_found", "",
              "No entry's file is under the prefix a rebuild reads from."};
    case K::kNoNewFile:
      return {"no_new_file", "",
              "The new archive's directory cannot take a new file."};
    case K::kNoSuchEntry:
      return {"no_such_entry", "",
              "The archive has no entry of that index, or a buffer is not "
              "the entry's size."};
    case K::kPackInterrupted:
      return {"pack_interrupted", "",
              "A rebuild was stopped; the new archive's path is as it was."};
    case K::kPackInterruptedKept:
      return {"pack_interrupted_kept", "pack_interrupted",
              "A rebuild was stopped; its unfinished file could not be "
              "removed."};
  }
  // Reached just by a value that is no enumerator; each case above returns.
  return {};
}

// Every public kind, for error_kinds(); lib's tests hold it to row_of.
constexpr Error::Kind kPublicKinds[] = {
    Error::Kind::kCannotOpen,
    Error::Kind::kTooLarge,
    Error::Kind::kNotArchive,
    Error::Kind::kUnknownFormat,
    Error::Kind::kCannotWrite,
    Error::Kind::kCutShort,
    Error::Kind::kCannotWritePartRemoved,
    Error::Kind::kCannotWritePartKept,
    Error::Kind::kDivideInterrupted,
    Error::Kind::kDivideInterruptedKept,
    Error::Kind::kSourceNotRegular,
    Error::Kind::kCannotRead,
    Error::Kind::kSourceIsReport,
    Error::Kind::kSourceChanged,
    Error::Kind::kOffsetOverflow,
    Error::Kind::kResultTooLarge,
    Error::Kind::kNothingFound,
    Error::Kind::kNoNewFile,
    Error::Kind::kNoSuchEntry,
    Error::Kind::kPackInterrupted,
    Error::Kind::kPackInterruptedKept,
};

// An error of the library's own.
Error error(Error::Kind kind, std::string message) {
  // Not for kFormat, whose row is empty: the error would go out without a name.
  return {kind, std::move(message), std::string(row_of(kind).name)};
}

// The error for an entry index past the table's end.
Error no_such_entry(std::size_t index) {
  return error(Error::Kind::kNoSuchEntry,
               common::string_printf("error: the archive has no entry %llu",
                                     static_cast<unsigned long long>(index)));
}

// Each fault's kind as the caller's: the one mapping. The programs' own
// kinds never reach a library call.
Error::Kind kind_of(Fault::Kind kind) {
  using K = Fault::Kind;
  switch (kind) {
    case K::kCannotOpen:
      return Error::Kind::kCannotOpen;
    case K::kTooLarge:
      return Error::Kind::kTooLarge;
    case K::kFormat:
      return Error::Kind::kFormat;
    case K::kCannotWrite:
      return Error::Kind::kCannotWrite;
    case K::kCutShort:
      return Error::Kind::kCutShort;
    case K::kCannotWritePartRemoved:
      return Error::Kind::kCannotWritePartRemoved;
    case K::kCannotWritePartKept:
      return Error::Kind::kCannotWritePartKept;
    // The divider's interruption gets a public kind of its own, so that a caller can tell a
    // stopped division from a stopped rebuild, which is kPackInterrupted.
    case K::kInterrupted:
      return Error::Kind::kDivideInterrupted;
    case K::kInterruptedKept:
      return Error::Kind::kDivideInterruptedKept;
    case K::kSourceNotRegular:
      return Error::Kind::kSourceNotRegular;
    case K::kCannotRead:
      return Error::Kind::kCannotRead;
    case K::kSourceIsReport:
      return Error::Kind::kSourceIsReport;
    case K::kSourceChanged:
      return Error::Kind::kSourceChanged;
    case K::kOffsetOverflow:
      return Error::Kind::kOffsetOverflow;
    case K::kResultTooLarge:
      return Error::Kind::kResultTooLarge;
    case K::kNothingFound:
      return Error::Kind::kNothingFound;
    case K::kNoNewFile:
      return Error::Kind::kNoNewFile;
    case K::kPackInterrupted:
      return Error::Kind::kPackInterrupted;
    case K::kPackInterruptedKept:
      return Error::Kind::kPackInterruptedKept;
    // Listed one by one instead of under a default, so that -Wswitch still points at a Fault kind
    // added without a mapping.
    case K::kListWords:
    case K::kOptionWords:
    case K::kDestinationIsFile:
    case K::kDestinationQuote:
      break;
  }
  std::abort();  // a program's fault given to a caller: a fault of ours
}

// Turns a fault into the caller's error. One trailing newline is dropped, since those who print
// the message add their own; a newline inside stays, as in a message of two lines that names the
// entry and then the system's reason.
Error error_of(const Fault& fault) {
  std::string message = common::describe(fault);
  if (!message.empty() && message.back() == '\n') message.pop_back();
  const Error::Kind kind = kind_of(fault.kind);
  // Every kFormat fault must carry a format_kind, which is dereferenced here. Its name is what
  // exit_status later looks up.
  if (kind == Error::Kind::kFormat) {
    return {kind, std::move(message), std::string(fault.format_kind->name)};
  }
  return error(kind, std::move(message));
}

// The report as the programs' code prints on it; nothing without one.
class ReportConsole final : public common::Console {
 public:
  // The report is not owned and has to outlive the console. Null makes a quiet console, for code
  // that needs one to print on when the caller should see nothing.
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
                  const std::string& shown_name, const Format* format) {
  // A start holds either an archive or the fault that ended it; the fault is read only when there
  // is no archive.
  if (!start.archive) return {nullptr, error_of(*start.fault)};
  return {ArchiveMaker::make(std::move(*start.archive), filename, shown_name,
                             format),
          std::nullopt};
}

// Reads the archive held by `file` as `format`, quietly.
Opened read_as(File file, const std::string& filename,
               const std::string& shown_name, const Format* format) {
  ReportConsole quiet(nullptr);
  return archive_of(
      common::read_opened_archive(std::move(file), shown_name,
                                  format->divider.read_index, quiet),
      filename, shown_name, format);
}

// The format of that name, or the error that none is.
std::optional<Error> find_format(std::string_view name, const Format*& found) {
  // Set on failure too, to null, so a caller must look at the returned error before using it.
  found = formats::find(name);
  if (found) return std::nullopt;
  return error(
      Error::Kind::kUnknownFormat,
      common::string_printf("error: no format is called %.*s",
                            static_cast<int>(name.size()), name.data()));
}

// "neither a Type1 nor a Type2 archive", as many formats as there are.
std::string none_of_formats() {
  const std::span<const Format* const> all = formats::all();
  // With two formats titled Type1 and Type2 the text grows from "neither a Type1" by " nor a
  // Type2" and then " archive". With three, A, B and C, it is "not a A, a B nor a C archive", and
  // with one, "not a A archive".
  std::string text = all.size() == 2 ? "neither a " : "not a ";
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) text += i + 1 == all.size() ? " nor a " : ", a ";
    text += all[i]->title;
  }
  return text + " archive";
}

// Reads the archive held by `file` as each format in turn, until one takes
// it or rejects it as its own.
Opened read_as_any(File file, const std::string& filename,
                   const std::string& shown_name) {
  // The order of formats::all() decides between formats: the first that takes the file, or rejects
  // it as its own, ends the search.
  for (const Format* format : formats::all()) {
    // Each attempt consumes the File it is given, so it gets a duplicate and the original is left
    // for the next format.
    std::optional<File> again = duplicate(file);
    if (!again) return {nullptr, error(Error::Kind::kCannotOpen, "")};
    ReportConsole quiet(nullptr);
    common::ArchiveStart start = common::read_opened_archive(
        std::move(*again), shown_name, format->divider.read_index, quiet);
    // is_other_format separates a file of some other format from a damaged one of this format. The
    // damaged one ends the search with its own fault, such as a table cut short, which says more
    // than kNotArchive would. The fault is read only when no archive came back.
    if (start.archive || !format->is_other_format(*start.fault)) {
      return archive_of(std::move(start), filename, shown_name, format);
    }
  }
  return {nullptr, error(Error::Kind::kNotArchive,
                         "error: " + shown_name + " is " + none_of_formats())};
}

// Opens the archive held by `file` as `format`, or as the format it is.
Opened open_file(File file, const std::string& filename,
                 const std::string& shown_name,
                 std::optional<std::string_view> format) {
  if (!format) return read_as_any(std::move(file), filename, shown_name);
  const Format* found = nullptr;
  // The name is looked up before the file is read, so an unknown format is reported as such
  // whatever the bytes are.
  if (std::optional<Error> unknown = find_format(*format, found)) {
    return {nullptr, std::move(unknown)};
  }
  return read_as(std::move(file), filename, shown_name, found);
}

}  // namespace

// Builds the public view of an opened archive. The table is walked while `opened` is still whole,
// since held and cut_short are worked out from its size; only then is it moved into the state,
// which owns the file from there on.
std::unique_ptr<Archive> ArchiveMaker::make(OpenedArchive opened,
                                            const std::string& filename,
                                            const std::string& shown_name,
                                            const formats::Format* format) {
  ReportConsole quiet(nullptr);
  auto state = std::make_unique<Archive::State>();
  state->format = format;
  state->format_name = format->name;
  state->filename = filename;
  state->shown_name = shown_name;
  for (const common::ArchiveEntry& entry : opened.table) {
    Entry e;
    // The name as the archive has it is kept beside the one fit for showing, which may differ from
    // it.
    e.raw_name = entry.name;
    e.name = common::shown_entry_name(entry.name, quiet);
    e.offset = entry.offset;
    e.size = entry.size;
    // What the archive really has of the entry, against the size its table claims: with a size of
    // 10 and the last 4 bytes missing, held is 6 and cut_short is true. Reads are sized by held.
    e.held = common::bytes_held(entry, opened.size);
    e.cut_short = common::is_cut_short(entry, opened.size);
    // Without a prefix this is the path relative to a destination: BG\B.BMP becomes BG/B.BMP.
    e.output_path = common::compose_output_path(std::nullopt, entry.name);
    state->entries.push_back(std::move(e));
  }
  state->opened = std::move(opened);
  // Plain new, because std::make_unique cannot reach the private constructor.
  return std::unique_ptr<Archive>(new Archive(std::move(state)));
}

std::vector<std::string> formats() {
  std::vector<std::string> names;
  // This function shares its name with the namespace. A name before :: is looked up only among
  // namespaces, types and templates, so formats::all() still finds the namespace here.
  for (const Format* format : formats::all()) {
    names.emplace_back(format->name);
  }
  return names;
}

// Lists the library's own kinds first, then those of each format. The order within kPublicKinds is
// kept, so a reader of the list can rely on meeting a base before the kinds that name it.
std::vector<ErrorKind> error_kinds() {
  std::vector<ErrorKind> kinds;
  for (const Error::Kind kind : kPublicKinds) {
    const KindRow row = row_of(kind);
    kinds.push_back({std::string(row.name), std::string(row.base),
                     std::string(row.summary)});
  }
  for (const Format* format : formats::all()) {
    // These names have to differ between formats and from the library's own, since exit_status
    // finds a kind by its name alone.
    for (const common::FormatFaultKind* kind : format->fault_kinds) {
      kinds.push_back(
          {std::string(kind->name), "", std::string(kind->summary)});
    }
  }
  return kinds;
}

// Only format errors have statuses of their own, found by name in the formats' tables:
// table_cut_short gives 1 and not_type2 gives 2. Any other kind, and a name no table has, gives
// EXIT_STOPPED.
int exit_status(const Error& error) {
  if (error.kind != Error::Kind::kFormat) return common::EXIT_STOPPED;
  for (const Format* format : formats::all()) {
    for (const common::FormatFaultKind* kind : format->fault_kinds) {
      if (kind->name == error.name) return kind->divider_status;
    }
  }
  return common::EXIT_STOPPED;
}

Identified identify(const std::string& path) {
  Opened opened = open(path);
  if (opened.archive) return {opened.archive->format(), std::nullopt};
  // A file of no known format is an answer and not a failure: both format and error stay empty.
  // Other errors, such as a file that cannot be opened or a damaged archive, are passed on.
  if (opened.error->kind == Error::Kind::kNotArchive) return {};
  return {std::nullopt, opened.error};
}

Opened open(const std::string& path, std::optional<std::string_view> format) {
  return open(path, format, Options());
}

// Opens the archive at `path` and prints on the report, if there is one, what a program's run
// would print. A named format is read once, straight onto the console. Without a name the format
// is first found quietly, then the file is read again as that format for its lines.
Opened open(const std::string& path, std::optional<std::string_view> format,
            const Options& options) {
  ReportConsole console(options.report);
  const std::string shown_name = common::shown_word(path, console);
  if (format) {
    const Format* found = nullptr;
    if (std::optional<Error> unknown = find_format(*format, found)) {
      // find_format prints nothing and no run has started, so the message goes to the report here.
      if (options.report) options.report->write(unknown->message + "\n");
      return {nullptr, std::move(unknown)};
    }
    return archive_of(
        common::open_archive_for_run(path, found->divider.read_index, console),
        path, shown_name, found);
  }
  std::optional<File> file = common::open_archive(path);
  if (!file) {
    return {nullptr,
            stop_with({Fault::Kind::kCannotOpen, shown_name}, console)};
  }
  // Told quietly on a second handle, so that the lines printed are those of
  // one format.
  std::optional<File> probe = options.report ? duplicate(*file) : std::nullopt;
  // With a probe the original handle is kept for the second read; without one the original itself
  // is used up here, which is why the step below depends on the probe.
  Opened opened =
      read_as_any(std::move(probe ? *probe : *file), path, shown_name);
  if (probe && opened.archive) {
    // The name was copied from a format of the same registry, so the lookup finds it again.
    const Format* found = formats::find(opened.archive->format());
    return archive_of(
        common::read_opened_archive(std::move(*file), shown_name,
                                    found->divider.read_index, console),
        path, shown_name, found);
  }
  // The attempts were quiet, so their error has not been printed yet. The failure to open above is
  // different: stop_with has already printed that one.
  if (opened.error && options.report) {
    options.report->write(opened.error->message + "\n");
  }
  return opened;
}

Opened open_bytes(std::span<const uint8_t> bytes,
                  std::optional<std::string_view> format,
                  const std::string& name) {
  std::optional<File> file = memory_file(bytes);
  if (!file) return {nullptr, error_of({Fault::Kind::kCannotOpen, name})};
  // Bytes have no path, so the caller's name stands both for the archive's filename and for the
  // name shown in messages.
  return open_file(std::move(*file), name, name, format);
}

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr can delete a State only where that type is complete.
Archive::~Archive() = default;

const std::string& Archive::format() const { return state_->format_name; }
uint32_t Archive::size() const { return state_->opened.size; }
const std::vector<Entry>& Archive::entries() const { return state_->entries; }

// Sizes the buffer to what the entry holds and lets read_into do the rest. For an index past the
// end the buffer is left empty and read_into returns the error.
std::optional<Error> Archive::read(std::size_t index,
                                   std::vector<uint8_t>& out) {
  out.clear();
  if (index < state_->entries.size()) out.resize(state_->entries[index].held);
  return read_into(index, out);
}

std::optional<Error> Archive::read_into(std::size_t index,
                                        std::span<uint8_t> out) {
  if (index >= state_->entries.size()) {
    return no_such_entry(index);
  }
  // The size must match held exactly, not the size in the table: for an entry holding 40000 bytes
  // a buffer of 5 is refused, and so is a larger one.
  if (out.size() != state_->entries[index].held) {
    return error(Error::Kind::kNoSuchEntry,
                 common::string_printf(
                     "error: entry %llu holds %lu bytes, not %llu",
                     static_cast<unsigned long long>(index),
                     static_cast<unsigned long>(state_->entries[index].held),
                     static_cast<unsigned long long>(out.size())));
  }
  const Entry& entry = state_->entries[index];
  // Many readers may hold this at once. A rebuild_from waits for them; a reader let in after it
  // finds the file closed and gets kCannotRead.
  const std::shared_lock lock(state_->file_lock);
  File& file = state_->opened.file;
  // An entry that holds nothing needs no read, and its offset may lie at the archive's end. For
  // the others a short read counts as a failure.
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

// Writes the entries' files and gives one outcome for each entry, also for those the division
// never came to. It shares the file with readers and other divisions, since its reads are
// positional too.
Division Archive::divide(const std::string& destination,
                         const Options& options) {
  // A host's handling is put back after the call; a program keeps its own.
  std::optional<HostInterrupts> host;
  if (!options.as_program) host.emplace();
  // Keeps only a pointer to the caller's question, so `options` has to live until the call
  // returns.
  const common::StopQuestion stop(&options.stop);
  const std::shared_lock lock(state_->file_lock);
  ReportConsole console(options.report);
  std::vector<common::NamedFile> kept;
  for (const std::string& path : options.kept) {
    std::optional<common::NamedFile> named = common::find_named_file(path);
    // A path that find_named_file finds nothing for is left out without an error.
    if (named) kept.push_back(std::move(*named));
  }
  std::optional<std::string> prefix;
  // An empty destination means no prefix at all, so the paths come out relative.
  if (!destination.empty()) prefix = destination;
  const std::vector<divider::EntryOutcome> done =
      divider::divide_entries(state_->opened, prefix, console, kept,
                              {.make_directories = options.make_directories,
                               .keep_existing = options.keep_existing});
  Division division;
  // Sized by the entries and not by `done`, which is shorter when the division stopped early. The
  // outcomes past its end keep their initial status, kNotReached.
  division.outcomes.resize(state_->entries.size());
  for (std::size_t i = 0; i < done.size(); ++i) {
    Outcome& outcome = division.outcomes[i];
    outcome.path = done[i].path;
    // The divider counts from 1 here and uses 0 for none; a 3 becomes index 2.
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
    // A fatal fault ends the division and is also given as its stop. One that is not fatal is an
    // entry cut short, whose held bytes were written, and the division went on past it.
    if (common::is_fatal(*done[i].fault)) {
      outcome.status = Outcome::Status::kStopped;
      division.stop = outcome.error;
    } else {
      outcome.status = Outcome::Status::kCutShort;
    }
  }
  // Entries not reached still get the path they would have had, so that each outcome names its
  // file.
  for (std::size_t i = done.size(); i < division.outcomes.size(); ++i) {
    division.outcomes[i].path =
        common::compose_output_path(prefix, state_->opened.table[i].name);
  }
  return division;
}

bool Archive::list(Report& report) {
  Listing listing;
  return list(report, listing);
}

// Prints the listing on `report`, fills `listing` with its notes, and returns true if an entry was
// cut short. It reads the archive's file, hence the shared lock.
bool Archive::list(Report& report, Listing& listing) {
  const std::shared_lock lock(state_->file_lock);
  ReportConsole console(&report);
  divider::Listing said;
  const bool cut_short = divider::list_entries(state_->opened, console,
                                               &said) == common::EXIT_CUT_SHORT;
  // Matched to Listing's fields by position, so the order here has to follow their declaration.
  listing = {std::move(said.notes), std::move(said.directories),
             std::move(said.unfinished)};
  return cut_short;
}

std::optional<Error> Archive::rebuild(std::span<const Replacement> replacements,
                                      const std::string& new_archive) {
  return rebuild(replacements, new_archive, Options());
}

// Gathers one source for each entry, either the archive's own bytes or a replacement, and only
// then has the packer write, so a bad index or an unreadable replacement ends the call before any
// output. It runs quietly and as a host's call whatever options.report and options.as_program say;
// of the options only the stop is used.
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
      return no_such_entry(r.entry);
    }
    // When two replacements name the same entry, the later one wins. The pointers are into the
    // caller's span, which outlives the call.
    chosen[r.entry] = &r;
  }
  std::vector<packer::EntrySource> sources;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const common::ArchiveEntry& entry = table[i];
    // Starts as the archive's own bytes for the entry; without a replacement it stays so.
    packer::EntrySource source = packer::kept_source(entry, opened.size);
    if (const Replacement* r = chosen[i]) {
      // The caller's bytes are the entry's, however many the archive held.
      source.as_given = true;
      std::string shown = "<bytes>";
      std::optional<File> file;
      // An empty path is what selects the bytes, so a replacement with neither path nor bytes
      // makes the entry empty.
      if (r->path.empty()) {
        file = memory_file(r->bytes);
      } else {
        shown = common::shown_word(r->path, quiet);
        File opened_source;
        // The archive's file is passed along so that a path leading to the archive itself is
        // recognised, which gets an outcome of its own below.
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
      // The file can still be empty here, if memory_file or open_archive gave none; it is handed
      // on as it is.
      const std::optional<Fault> fault =
          packer::take_file(std::move(file), shown, entry, quiet, source);
      if (fault) return error_of(*fault);
    }
    // Pushed in table order, since the packer is given sources and table side by side.
    sources.push_back(std::move(source));
  }
  // The run closes the archive it is given; this one stays open.
  std::optional<File> again = duplicate(opened.file);
  if (!again) {
    Fault fault{Fault::Kind::kCannotRead, state_->shown_name};
    fault.path = state_->shown_name;
    return error_of(fault);
  }
  // The table is copied, not moved, because this object's entries go on being read and divided by
  // it.
  OpenedArchive run{std::move(*again), opened.size, table};
  // new_archive may be the archive's own path. This object then still reads the old archive
  // through its open handle; to see the new one a caller opens the path again.
  const std::optional<Fault> fault =
      packer::write_new_archive(state_->format->packer, run, sources,
                                state_->filename, new_archive, quiet);
  if (fault) return error_of(*fault);
  return std::nullopt;
}

// Rebuilds from the files under a prefix, as a program does, and gives up the archive's file in
// doing so: entries() still answers afterwards, but reading an entry's bytes fails. The report and
// the stop question run while this thread holds the lock alone, so neither may call back into a
// method that takes it.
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
  // Gets the state's own OpenedArchive, where rebuild passes a duplicate, so that no handle of
  // this object is left open when the new archive takes the old one's place.
  const std::optional<Fault> fault = packer::rebuild_from_files(
      state_->format->packer, state_->opened, source_prefix, state_->filename,
      new_archive, console);
  // The fault is printed as well as returned, so a caller with a report should not print it a
  // second time.
  if (fault) return stop_with(*fault, console);
  return std::nullopt;
}

}  // namespace file_divider
