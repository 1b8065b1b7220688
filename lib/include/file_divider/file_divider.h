#ifndef FILE_DIVIDER_FILE_DIVIDER_H_
#define FILE_DIVIDER_FILE_DIVIDER_H_

// The archives of TRNCUT1/TRNPACK1 (Type1) and TRNCUT2/TRNPACK2 (Type2) in
// process: say which format a file is, list and read its entries, divide it
// into a directory and rebuild it, by the programs' own rules, with their
// messages. Failures are values (Error), never exceptions. The programs
// themselves are built on it: given a Report, a call prints what the
// program prints for it.
//
// Threads: one Archive may be used from several threads at once. Its reads
// are positional, so that no call moves another's place in the file; a
// rebuild() reads the archive on a handle of its own while other calls go
// on, and a rebuild in place leaves this Archive reading the archive as it
// was opened; rebuild_from() waits for the calls under way, and the reads
// after it fail (it closes the file). Distinct archives are independent: the
// library keeps no state that calls in different threads share (the last
// failure, a file to remove, the handling of a fault in a mapped file are
// each thread's own).
//
// Interrupts: unless a call is made as a program's (Options), the library
// leaves the host's signal handling as it was: an interrupt during a
// division or a rebuild does what the host makes it do, and the host is not
// ended by the library; none is lost. A host that wants such a call to stop
// when it is interrupted says so through Options::stop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace file_divider {

// The formats the library reads, by name ("type1", "type2"), in the order
// in which a file opened without a format is tried.
std::vector<std::string> formats();

// Why an operation failed, or why an entry was not written whole. The kinds
// and messages are the programs': `message` is what they print, without its
// last "\n" (two lines for the kinds that say what became of a part).
struct Error {
  enum class Kind {
    kCannotOpen,     // the archive: missing, unreadable, not a regular file
    kTooLarge,       // the archive is 4 GiB or larger
    kFormat,         // opened as a format whose reader rejects it: `name`
    kNotArchive,     // open_bytes or open without a format: none of them
    kUnknownFormat,  // open or open_bytes with a name formats() lacks
    kCannotWrite,    // an output or the new archive cannot be written
    kCutShort,       // an entry reaching past the archive's end
    kCannotWritePartRemoved,  // an output failed midway; its part removed
    kCannotWritePartKept,     // the same, its part could not be removed
    kDivideInterrupted,       // divide(): Options::stop said stop; part removed
    kDivideInterruptedKept,   // the same, the part could not be removed
    kSourceNotRegular,        // a replacement file that is not a regular file
    kCannotRead,      // a replacement or the archive that cannot be read
    kSourceIsReport,  // a replacement that standard output is sent to
    kSourceChanged,   // a replacement that changed while read, and again
    kOffsetOverflow,  // a Type2 entry starting past 16-bit offsets
    kResultTooLarge,  // the new archive would be 4 GiB or larger
    kNothingFound,    // rebuild_from(): no entry's file under the prefix
    kNoNewFile,       // the new archive's directory takes no new file
    kNoSuchEntry,     // an entry index past the table's end; read_into:
                      // a buffer of another size than the entry's
    // A rebuild that Options::stop stopped: the new archive's path is as it
    // was (the message says "is unchanged" or "was not made"), its
    // unfinished file beside it removed (kPackInterruptedKept: it could
    // not be).
    kPackInterrupted,
    kPackInterruptedKept,
  };
  Kind kind;
  std::string message;
  // The kind's name, as error_kinds() gives it: for kFormat the format's
  // own kind ("not_pack", "not_type2", "table_cut_short").
  std::string name = {};
};

// One kind of error, as a caller tells them apart by name.
struct ErrorKind {
  std::string name;  // "cannot_open"
  // The kind it is a case of ("cannot_write" for "cannot_write_part_kept"),
  // or "".
  std::string base;
  std::string summary;  // one sentence
};

// Every kind of error a call can return: the library's, then each format's
// own (Error::Kind::kFormat), in the order of formats().
std::vector<ErrorKind> error_kinds();

// The status a divider ends with when `error` stops it: 1 for a table cut
// short (a damaged archive of which nothing could be written), 2 for every
// other. A packer ends with 2 whatever the error.
int exit_status(const Error& error);

// Where a call prints its report. write() delivers its text before it
// returns, so that a progress mark shows while its entry is being copied;
// lines end in "\n".
class Report {
 public:
  virtual void write(std::string_view text) = 0;

  // True when the text goes to a terminal, which acts on control
  // characters: names are then shown with those masked.
  virtual bool is_terminal() const { return false; }

 protected:
  ~Report() = default;
};

// How a call goes beyond its arguments; the defaults are a host's.
struct Options {
  // Where the call prints the lines the program prints for it, and on
  // failure the message (Error::message and "\n"); nullptr prints nothing.
  Report* report = nullptr;
  // divide(): paths whose files no output may replace, as the divider's
  // command-line words are (the archive, the destination).
  std::vector<std::string> kept;
  // divide(): the directories the entries' names lead into are made, each
  // below the destination and by every name rule of the division, a
  // symbolic link there not followed; each one made is said on the report
  // ("subdirectory made: DIR"). The destination's own directory must exist.
  bool make_directories = false;
  // divide(): no existing file is replaced. An entry whose file (or
  // anything else) is there is not written: its outcome is kKept, its line
  // ends in "kept: its file exists".
  bool keep_existing = false;
  // True for a program's own call: an interrupt while an output is open
  // removes it, says so on the report and ends the process, and once a new
  // archive is being renamed into place interrupts are ignored. False for a
  // host: the library installs no handler, and leaves the interrupts' actions
  // as the host has them.
  bool as_program = false;
  // divide(), rebuild(), rebuild_from(): asked, in the calling thread,
  // before each piece of the copies (at most 32 KiB of a division, 16 MiB
  // of a rebuild) and once more before a new archive is renamed into place;
  // true stops the call as an interrupt stops a program: the output being
  // written is removed and the division stops with kInterrupted, or the
  // new archive's file is removed and the rebuild fails with
  // kPackInterrupted, its path as it was. Once it said true it is not asked
  // again in that call. Empty: never asked. A host makes it tell whether an
  // interrupt came (the Python module: whether Python has a signal to act
  // on), so that its user's Ctrl-C ends a long call at once.
  std::function<bool()> stop;
};

// One entry, as the divider shows and judges it.
struct Entry {
  std::string raw_name;  // the stored name bytes
  std::string name;      // the name as the divider's report shows it (UTF-8
                         // on POSIX for UTF-8 and code page 932 names)
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t held = 0;       // how many of its bytes the archive holds
  bool cut_short = false;  // it reaches past the archive's end
  // The file a division without a destination writes it to; nullopt when
  // the divider refuses the name.
  std::optional<std::string> output_path;
};

// What became of one entry in a division.
struct Outcome {
  enum class Status {
    kWritten,     // written whole
    kCutShort,    // written with the bytes the archive holds; `error` says
    kStopped,     // not written; the division stopped here; `error` says
    kNotReached,  // after the stop: not attempted
    kKept,        // not written: Options::keep_existing found its file there
  };
  Status status = Status::kNotReached;
  std::optional<Error> error;
  std::optional<std::string> path;  // the output's path, when it has one
  // The index of the earlier entry whose file this one's replaced (the same
  // file, or where the file system ignores case, another spelling of it).
  std::optional<std::size_t> replaces;
};

struct Division {
  std::vector<Outcome> outcomes;  // one per entry, in table order
  std::optional<Error> stop;      // what stopped the division, if anything
};

// The bytes an entry takes in a rebuild: those in memory, or, when `path` is
// not empty, those of the file there, read during the rebuild.
struct Replacement {
  std::size_t entry = 0;  // its index in entries()
  std::vector<uint8_t> bytes;
  std::string path;
};

class Archive;

struct Opened {
  std::unique_ptr<Archive> archive;  // null exactly when `error` is set
  std::optional<Error> error;
};

struct Identified {
  std::optional<std::string> format;  // nullopt: none of formats()
  std::optional<Error> error;         // the file could not be looked at
};

// Which format the file at `path` is: the first of formats() whose reader,
// as the divider runs it, accepts it, or that rejects it as a damaged
// archive of its own (Type1 with the magic); else none. An error only when it
// cannot be opened or is 4 GiB or larger.
Identified identify(const std::string& path);

// Opens the archive at `path` and reads its index, as the divider does.
// Without `format`, identify() decides, and a file of no format fails with
// kNotArchive; a `format` that formats() lacks fails with kUnknownFormat. The
// file stays open until the Archive is destroyed: everything it reads comes
// from the archive as it was opened.
Opened open(const std::string& path,
            std::optional<std::string_view> format = {});

// open(), printing on options.report the archive's filename, file_size and
// file_count lines as a program's run starts, or the message that stops it
// there.
Opened open(const std::string& path, std::optional<std::string_view> format,
            const Options& options);

// An archive held in memory; `name` stands for its path in messages.
Opened open_bytes(std::span<const uint8_t> bytes,
                  std::optional<std::string_view> format = {},
                  const std::string& name = "<bytes>");

class Archive {
 public:
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::string& format() const;  // its name, one of formats()
  uint32_t size() const;              // the archive's length in bytes
  const std::vector<Entry>& entries() const;

  // The bytes the archive holds of entry `index` (fewer than its size when
  // it is cut short): those a division writes to its file. Into `out`.
  std::optional<Error> read(std::size_t index, std::vector<uint8_t>& out);

  // read() into memory the caller holds, exactly entries()[index].held
  // bytes long (kNoSuchEntry otherwise), so that the bytes are copied once.
  std::optional<Error> read_into(std::size_t index, std::span<uint8_t> out);

  // Divides the archive as the divider does with `destination` as its
  // second word: glued to each name with no separator added (give "out/"
  // for the directory out), the current directory when empty. Every rule,
  // refusal and outcome is the divider's; nothing is printed.
  Division divide(const std::string& destination);

  // divide(), printing on options.report each entry's listing line, its
  // marks and what became of it, and at a stop its message; no output
  // replaces one of options.kept. The lines before and after the entries
  // are the caller's.
  Division divide(const std::string& destination, const Options& options);

  // Prints on `report` the divider's --list report after the archive's
  // start lines: each entry's listing line and how a division into the
  // current directory would end it, the subdirectories the names need, and
  // "listed; nothing was written.". Writes nothing. Returns true when an
  // entry would be cut short.
  bool list(Report& report);

  // What list() says, as data besides: each entry's notes as its line
  // prints them (without the " and " that joins them), the subdirectories
  // and the unfinished files as their lines show them.
  struct Listing {
    std::vector<std::vector<std::string>> notes;
    std::vector<std::string> subdirectories;
    std::vector<std::string> unfinished_files;
  };
  bool list(Report& report, Listing& listing);

  // Rebuilds the archive as the packer does, into `new_archive` (which may
  // be the archive's own path): entries named in `replacements` take those
  // bytes, the others are kept from the archive; the format's layout, the
  // checks and the replacement only once the new archive is whole are the
  // packer's. A later replacement of one entry wins. nullopt on success.
  std::optional<Error> rebuild(std::span<const Replacement> replacements,
                               const std::string& new_archive);

  // rebuild(), stopping when options.stop says so; the other options are
  // not used (nothing is printed).
  std::optional<Error> rebuild(std::span<const Replacement> replacements,
                               const std::string& new_archive,
                               const Options& options);

  // Rebuilds the archive as the packer does from the divider's files under
  // `source_prefix` (glued to each entry's name, as the divider writes
  // them): each entry whose file is there takes its bytes, the others are
  // kept. Fails with kNothingFound when no entry's file is there. Prints on
  // options.report the packer's report from the blank line after the
  // archive's start lines to "complete.", or the message that stops it.
  // Once the new archive is written the archive's file is closed, so that
  // the new archive can replace it: later reads of this Archive fail.
  std::optional<Error> rebuild_from(const std::string& source_prefix,
                                    const std::string& new_archive,
                                    const Options& options);

 private:
  // Made by open() and open_bytes() alone.
  friend struct ArchiveMaker;
  struct State;
  explicit Archive(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace file_divider

#endif  // FILE_DIVIDER_FILE_DIVIDER_H_
