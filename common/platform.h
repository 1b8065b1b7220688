#ifndef COMMON_PLATFORM_H_
#define COMMON_PLATFORM_H_

// The seam between the programs and the operating system: the file
// operations of a run, process set-up, the command line, the standard output,
// and what the platform does with names and paths. Everything that differs
// between platforms lives behind this header; CMake picks each platform's
// files: file_*.cc (files), interrupts_*.cc (removal on an interrupt),
// releaser_posix.cc (closing old outputs), console_*.cc (process, command
// line, standard output, shown text) and name_rules_*.cc (the host's rules
// of name_rules.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/window.h"

namespace common {

// An open file. Move-only; the destructor closes it and ignores the outcome,
// so a caller that must know whether the close succeeded calls close_file().
class File {
 public:
  File() = default;
  explicit File(intptr_t handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return handle_ != kClosed; }
  intptr_t handle() const { return handle_; }
  intptr_t release() {
    const intptr_t h = handle_;
    handle_ = kClosed;
    return h;
  }

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;
};

// Opens an existing regular file for reading, bytes untranslated. Returns
// nullopt when the path cannot be opened or names anything but a regular file
// (a directory, a device, a pipe). Never blocks on a pipe.
std::optional<File> open_archive(const std::string& path);

// The file's length in bytes: seeks to its end, takes the position and seeks
// back to the start. Returns nullopt when the position cannot be had.
std::optional<uint64_t> measure_file(File& file);

// Positions the file at `offset` bytes from its start.
bool seek_to(File& file, uint64_t offset);

// Reads until `buffer` is full, the file ends or a read fails. Returns the
// number of bytes delivered; bytes past that are left as they were.
std::size_t read_up_to(File& file, std::span<uint8_t> buffer);

// Writes all of `bytes`. Returns false when a write fails or stops short;
// one that finds no room while the blocks of replaced outputs are still being
// freed (POSIX) waits for them first.
bool write_all(File& file, std::span<const uint8_t> bytes);

enum class CreateOutcome { kCreated, kFailed, kIsArchive, kIsReport };

// What an interrupt that removes a file prints on standard output before
// the program ends (remove_on_interrupt): `removed` once the file is gone,
// `kept` when it could not be removed. "\n" line ends. A text that does not
// begin with a line end is put on a line of its own: when the report's last
// line is still open, a line end comes first.
struct InterruptNotice {
  std::string removed;
  std::string kept;
};

// An entry's output while it is written. Where a new name can be made
// beside `path`, the bytes go into a file of its own under a hidden name
// (`temporary`: ".TRNCUT-<process>-<n>.tmp" in the directory of `path`),
// and `path` keeps whatever it held until finish_output puts the whole file
// there; a killed run leaves only such a file behind, never a part under
// `path`. `temporary` is empty where the file is written at `path` itself:
// a device, or an earlier output in a directory that takes no new name.
struct Output {
  File file;
  std::string path;
  std::string temporary;
  // Set before create_output: nothing at `path` is replaced or written in
  // place. create_output fails ("it exists") where anything is there, and
  // finish_output where anything came meanwhile, the new file still armed
  // under its temporary name for the caller to remove.
  bool keep_existing = false;
  // A file is at `path` that finish_output replaces: the new one's bytes
  // go to the disk before its name does.
  bool replaces = false;
};

// Opens an output for `path`, bytes untranslated, with the default
// permissions: a new file beside it when nothing or a regular file (a
// read-only one too) is there, a device as it is. Changes nothing and returns
// kIsArchive when `path` names `archive` (any spelling or hard link; on POSIX
// a symbolic link too), kIsReport when it names the regular file standard
// output writes to, and kFailed for a symbolic link or directory, a pipe or
// socket (POSIX), or a junction or a name not the file's own, such as
// another's short name (Windows). Where the directory takes no new name (no
// permission, no inode left) an earlier output of one link is emptied and
// written in place; one with other hard links is refused (kFailed), as
// emptying it would change them too. On kFailed `*reason` (when given) says
// why where the platform told it: the call and the system's words
// (last_failure), or what the file is. On kCreated `out` holds the file;
// with a `notice`, the file it writes on a disk is armed for removal on an
// interrupt (remove_on_interrupt) in the same step, and finish_output or
// the caller disarms.
CreateOutcome create_output(const std::string& path, const File& archive,
                            Output* out,
                            const InterruptNotice* notice = nullptr,
                            std::string* reason = nullptr);

// Closes the output and, when it was written under a temporary name, puts
// it at its path: where a file is there (`replaces`: an earlier output,
// whose other hard links keep its bytes) the new one's bytes are on the disk
// first, then one rename replaces it, so that `path` names either the
// earlier file or the whole new one at every moment, a power cut too; the
// file is disarmed once it has its name. False when any step fails, `*reason`
// (when given) saying which and why: the temporary file is still armed, for the
// caller to remove (remove_armed_file), and `path` is as it was.
bool finish_output(Output& output, std::string* reason = nullptr);

// The names of the files in `directory` ("" for the current one) that a
// division writes entries under until they are whole (Output::temporary):
// a run going on now, or one killed or cut off by a power cut, left them.
// Sorted; empty when there are none or the directory cannot be read.
std::vector<std::string> unfinished_outputs(const std::string& directory);

// Starts putting the bytes written to `file` so far on the disk, without
// waiting for them (Linux: sync_file_range), so that a later sync_file has
// less to wait for and the disk works while the run goes on. Does nothing
// where the platform has no such call.
void start_writing_back(File& file);

// Closes the file. Returns false when the close reports an error (for
// example data that could not be written back).
bool close_file(File& file);

// What the packers need besides: replacement files to read, and a new
// archive that appears whole under its name or not at all.

enum class SourceOutcome {
  kOpened,
  kMissing,
  kNoDirectory,
  kNotRegular,
  kUnreadable,
  kIsArchive,
  kIsReport,
  kUnsure
};

// Opens the file at `path` for reading, bytes untranslated. kOpened: `*out`
// holds it. kMissing: no file is there, in a directory that is.
// kNoDirectory: the directory it would be in is not there, or is a file.
// kNotRegular: something is there but it is not a regular file (a directory,
// a device, a pipe, a symbolic link, which the divider never writes
// through, or on Windows a junction; a link in the directories before it is
// followed; another reparse point, such as a cloud placeholder, is a regular
// file, as it is to create_output). kUnreadable: a regular file, or something
// that may be one, that cannot be opened. kIsArchive: the file is `archive`
// (any spelling, any link), which a divider never writes over, so it holds no
// divided entry. kIsReport: the file is the one standard output is sent to,
// which is growing with the report. kUnsure (POSIX): a regular file under
// another spelling of the name of `archive` or of the report's file, whose
// directory entry cannot be told (PathLocation::unsure): create_output takes
// it for that file, so it holds no divided entry either, and it is not read.
// Never blocks on a pipe.
SourceOutcome open_source(const std::string& path, const File& archive,
                          File* out);

// What a file's own record says of it: enough to tell that it changed
// between two looks, though its bytes were read in between (a file that is
// truncated and written again, or grows, while it is read).
struct FileState {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // the last change to its bytes
  int64_t changed_ns = 0;   // the last change to its bytes or its record
  // Which file it is (identify_file): a file saved by renaming a new one
  // over it is another.
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileState&) const = default;
};

// The state of an open file, or nullopt when it cannot be had.
std::optional<FileState> file_state(const File& file);

// The time now on the clock files' times are told by, in the same units.
int64_t file_clock_now();

// What tells a file apart from every other one, however it is reached
// (another spelling of its path, a linked directory, a hard link): equal for
// two open files exactly when they are the same file.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file, or nullopt when the platform cannot tell it.
std::optional<FileIdentity> identify_file(const File& file);

// How many directory entries (hard links) name the open file, or nullopt
// when the platform cannot tell. A file of one link has one name, however
// many spellings lead to it (a file system that ignores case, a short name
// on Windows).
std::optional<uint64_t> count_links(const File& file);

// Where a path leads: the directory its last component is in (as a file,
// however that directory is reached) and that component as the platform
// compares names (POSIX: as the directory holds it, byte for byte; Windows:
// without regard to case), and (POSIX) the whole path as the file systems
// hold it. Two spellings of one path ("out/A" and "out/./A", or "out/A" and
// "out/a" where the directory ignores case) lead to one place, however the
// file system numbers its files; two hard links to one file are two places.
struct PathLocation {
  FileIdentity directory;
  std::string name;
  // POSIX: an absolute path through the directories, links followed and
  // each component spelled as its directory holds it; empty where that is
  // not told. A FUSE driver of FAT or exFAT gives each spelling of a
  // directory its own number, so that equal places say what `directory`
  // cannot.
  std::string place = {};
  // POSIX: the path leads to a file that its directory holds under no name
  // the path is a spelling of by ASCII case, on a file system that numbers
  // the spellings apart (one that folds other letters too, or knows short
  // names): which file it is cannot be told.
  bool unsure = false;
  bool operator==(const PathLocation& other) const {
    return (directory == other.directory && name == other.name) ||
           (!place.empty() && place == other.place);
  }
};

// Where `path` leads, or nullopt when its directory cannot be looked at.
// Nothing needs to exist at `path` itself.
std::optional<PathLocation> locate_path(const std::string& path);

// A file that a word of the command line names, which no output of the run
// may replace.
struct NamedFile {
  FileIdentity identity;
  std::string word;
};

// The file `word` names (a symbolic link followed), or nullopt when nothing
// is there or it is a directory, which no output replaces.
std::optional<NamedFile> find_named_file(const std::string& word);

// True when something exists at `path` (a symbolic link not followed) and is
// one of `files`: the same file through any spelling or hard link, judged by
// what the names open where the file system numbers each spelling apart (as
// create_output judges the archive).
bool is_named_file(const std::string& path, std::span<const NamedFile> files);

// Where a new file renamed into place stands for `path`, given as a new
// archive: `path` itself when nothing is there or a regular file is; (POSIX)
// the regular file a symbolic link leads to, so that the link stays and
// leads to the new file. `refusal` says why nothing may be renamed there,
// empty otherwise: something other than a regular file is at `path` (a
// directory, a device, a pipe, a socket), which a rename would replace by
// a regular file or which the caller did not mean as a file to write; a link
// leads to such a thing, or to no file; or it is the file standard output is
// sent to.
struct ReplaceTarget {
  std::string path;
  std::string refusal;
};
ReplaceTarget replace_target(const std::string& path);

// True when `path` leads to a directory.
bool is_directory(const std::string& path);

// Creates a new, empty file for reading and writing in the directory of
// `path`, named `prefix`, the process's number, "-", a number no file there
// had, and ".tmp": with a short prefix that begins with a dot, a name that
// fits wherever `path` fits, hidden from shell globs, and one no program takes
// for a file of its kind when a crash leaves it behind. When a regular file
// is at `path`, the new one takes its permission bits in the call that
// creates it, and its owner and group where the system allows (POSIX;
// extended attributes and ACLs are not kept); a file system without
// permissions (FAT, exFAT) refuses them, and the file is made all the same.
// Returns nullopt when none can be created; on success `*temp_path` names the
// file, which the caller renames or removes, and an interrupt removes it and
// prints `notice` (remove_on_interrupt) until the caller says otherwise.
std::optional<File> create_temporary_beside(const std::string& path,
                                            std::string_view prefix,
                                            std::string* temp_path,
                                            const InterruptNotice& notice = {});

// Writes all of `bytes` at `offset`, whatever the file's position. Returns
// false when a write fails or stops short.
bool write_at(File& file, uint64_t offset, std::span<const uint8_t> bytes);

// Reads from `offset` until `buffer` is full, the file ends or a read fails,
// whatever the file's position, which may or may not move. Returns the
// number of bytes delivered.
std::size_t read_at(File& file, uint64_t offset, std::span<uint8_t> buffer);

// Whether the `count` bytes of `a` at `a_offset` are those of `b` at
// `b_offset`, compared where the system holds the files in memory, without
// copying them out: false when they differ or either file holds fewer (one
// cut short meanwhile among them); nullopt when the files cannot be compared
// so (Windows), and the caller reads them instead. Neither file's position is
// used.
std::optional<bool> compare_in_memory(const File& a, uint64_t a_offset,
                                      const File& b, uint64_t b_offset,
                                      uint64_t count);

struct CopyOutcome {
  uint64_t copied = 0;        // bytes that reached `to`
  bool write_failed = false;  // true: stopped because `to` took no more
  bool stopped = false;       // true: stopped because the host asked
                              // (stop_request.h), between two pieces
};

// Copies `count` bytes from `from` at `from_offset` to `to` at `to_offset`,
// with the fastest means the platform has (Linux: copy_file_range, which
// lets a file system share the blocks, or, for bytes that move by other than
// whole pages, writes of up to 1 MiB from a mapping of `from`; where neither
// can be had, reads and writes of up to 1 MiB through one buffer). Stops early
// when `from` ends or a read fails (copied < count, write_failed false), when
// a write fails (write_failed true) or when the calling thread's host asks
// the run to stop (stopped true; asked before each piece). Neither file's
// position is used.
CopyOutcome copy_bytes(File& from, uint64_t from_offset, File& to,
                       uint64_t to_offset, uint64_t count);

// Makes the file exactly `size` bytes long; bytes it gains read as 0. Where
// the file system refuses to grow a file by truncation (FUSE drivers of
// FAT), it is grown by writing zeros.
bool set_file_size(File& file, uint64_t size);

// Returns once the file's bytes are on the disk. False when that fails.
bool sync_file(File& file);

// `path` spelled as its directory already holds its last component, for a
// rename onto it: where a file is there under another spelling of that name
// (a directory that ignores case) and the system numbers the two spellings
// as files of their own (POSIX: the FUSE drivers of FAT and exFAT, which
// keep what each spelling showed), `path` with the name as the directory
// holds it, so that the rename replaces that entry and no spelling is left
// showing the old file. Otherwise `path` itself: nothing is there, the name
// is held as spelled, which spelling is held cannot be told, or the system
// keeps one file under every spelling (ext4, tmpfs, ntfs-3g, the kernel's
// drivers; on Windows always).
std::string held_spelling(const std::string& path);

// Gives the file at `from` the name `to`, replacing what `to` named (a
// symbolic link itself, not its target), in one step: `to` names either the
// old file or the new one at every moment. Both are in the same directory.
// Where `to` leads to a file held under another spelling (held_spelling),
// the rename is onto that spelling.
// Returns once the new name is on the disk, as far as the file system
// allows (POSIX: the directory is flushed; Windows: written through). On
// Windows a read-only file at `to` loses the attribute for the rename and the
// new file takes it, as on POSIX it takes the old file's permissions from
// create_temporary_beside. Once the rename is done, `from` is no longer
// removed on an interrupt (remove_on_interrupt), and an interrupt no longer
// ends the program: the new file is in place, and the run ends as it would
// have, its status saying so. An interrupt during a rename that fails still
// removes `from` and ends the program.
bool rename_over(const std::string& from, const std::string& to);

// Removes the file at `path`. False when it could not be removed.
bool remove_file(const std::string& path);

// Why the last of the packers' file operations above that failed
// (create_temporary_beside, write_at, copy_bytes, set_file_size, sync_file,
// close_file, rename_over) did: the system call and the system's words for
// its error, such as "ftruncate: Operation not permitted" (Windows: the
// system's words alone). Empty when none has failed.
std::string last_failure();

// Makes an interrupt (SIGINT, SIGTERM, SIGHUP or SIGQUIT on POSIX, unless
// it was ignored when the program started; Ctrl-C, Ctrl-Break or closing
// the console on Windows) remove the file at `path`, print `notice` on
// standard output (written with async-signal-safe calls; nothing of the
// report follows it) and end the program as the interrupt ends it (the
// signal raised again; on Windows the status STATUS_CONTROL_C_EXIT), so
// that a run stopped midway leaves no half-made file behind; where nothing
// is at `path` any more (a temporary file renamed into place the moment
// before), nothing is printed. One path at a time; an empty path disarms,
// and an interrupt then just ends the program. create_temporary_beside and
// create_output arm it for the file they make, with no moment in between (on
// Windows the file must have been opened by them, so that it can be deleted
// while it is open).
void remove_on_interrupt(const std::string& path,
                         const InterruptNotice& notice = {});

// Makes the interrupts the host's (true) or the program's (false, as a
// process starts); gives the setting it replaces. While they are the
// host's, a file armed for removal (remove_on_interrupt) is only recorded,
// for remove_armed_file, no handler is installed, and a rename into place
// (rename_over) leaves the interrupts' actions as they are: an interrupt
// does what the host makes it do, and none is lost. For a library's host.
bool leave_interrupts_to_host(bool host);

// What remove_armed_file did.
enum class ArmedRemoval { kNoneArmed, kRemoved, kKept };

// Removes the file armed for removal on an interrupt (remove_on_interrupt)
// now, as an interrupt would, and disarms: for a file the run made and could
// not finish, whose part would pass for the whole. kKept: its name could not
// be removed (it was emptied in place, or another program holds it).
ArmedRemoval remove_armed_file();

// Paths are held as the platform spells them in bytes: on POSIX the bytes
// of the command line and of the entry names; on Windows UTF-8, turned into
// UTF-16 at the system's wide-character calls.

// Sets the process up for a run; program_main calls it first. POSIX:
// SIGXFSZ is ignored, so that a write past the file size limit fails with
// EFBIG and is reported like any failing write, instead of the signal ending
// the process in the middle of a line; SIGPIPE is ignored, so that a report
// whose reader went away fails to be written while the division goes on;
// and a closed standard input, output or error is opened on /dev/null, or,
// where that cannot be opened (no /dev), on the root directory read-only,
// so that no file of the run takes its place. Returns false when a closed
// standard descriptor cannot be filled either way: the run must then end at
// once, before it opens anything. Windows: nothing to do; returns true.
bool prepare_process();

// True when standard output is sent to the file at `path` (any spelling,
// any link): a program given that file as its archive would write its report
// into the archive, so it must end before it writes anything. False when
// either is not a file on a disk or `path` cannot be looked at.
bool is_report_file(const std::string& path);

// The words that follow the program's name on the command line, as paths in
// the form above. On Windows they come from the wide command line (argc and
// argv are ignored there), so a path holds whatever characters it was given.
std::vector<std::string> argument_words(int argc, char** argv);

// How the help speaks of the platform: the separator a user ends a
// directory with ("out/"; Windows "out\"), and where `program`'s manual is
// (POSIX: "man PROGRAM; on Windows PROGRAM.txt, beside the program", as the
// same words come with the Windows programs; Windows: "PROGRAM.txt, beside
// the program").
char shown_separator();
std::string manual_place(std::string_view program);

// A command-line word as a report on `console` shows it: in the same
// encoding as the entry names (shown_entry_name), and on a terminal with its
// control characters masked as theirs are. POSIX: unchanged. Windows: in
// the ANSI code page, with "?" for each character it lacks.
std::string shown_word(const std::string& word, const Console& console);

// Text made of entry names' characters, in the encoding paths are held in
// (the directories a listing finds the names leading into), as a report on
// `console` shows the names themselves (shown_entry_name). POSIX: as
// shown_word. Windows: in code page 932, the names' own encoding, whatever
// the ANSI code page, on a terminal with its control characters masked.
std::string shown_name_text(const std::string& text, const Console& console);

// An entry name's characters, in the encoding paths are held in, with its
// separators as stored: what the refusals judge and the report shows.
// POSIX: a name that is ASCII or valid UTF-8 stays as stored; otherwise one
// that is valid code page 932 becomes its UTF-8 form, so that a 0x5C trail
// byte stays inside its character and the file gets a name every tool
// shows; any other name stays as stored, each byte a character. Windows:
// the name read as code page 932, as UTF-8, whatever the system's ANSI code
// page is, so that a 0x5C trail byte never splits a name there either;
// nullopt when it is not code page 932 text (code_page_932_to_utf8), since
// any reading of such a name would lose, merge or invent characters.
std::optional<std::string> decode_entry_name(std::string_view name);

// An entry name as a report on `console` shows it, in the listing and in
// every message about the entry, the divider's and the packers' alike.
// POSIX: its text (decode_entry_name), so that a code page 932 name shows on a
// UTF-8 terminal as the file is named. Windows: as stored, which a console
// in code page 932 shows as the file is named. When `console` is a
// terminal, each control character, and each byte that is part of no
// character, is shown as "?" (masked_controls), so that a name cannot move
// the cursor, erase lines, set the window's title or split the report, nor
// look like another name or like none; elsewhere (a file, a pipe) the bytes
// are exact.
std::string shown_entry_name(std::string_view name, const Console& console);

// `shown`, text in the encoding a report shows names in, with each control
// character (is_control_character), and each byte that is part of no
// character, replaced by one "?". POSIX: the text is read as UTF-8
// (masked_controls_utf8). Windows: in the ANSI code page.
std::string masked_controls(std::string_view shown);

// The columns a terminal (a console on Windows) takes to show `shown`,
// text in the encoding a report shows names in, with its controls masked.
// POSIX: read as UTF-8 (utf8_columns), so that a kanji or a kana takes two
// and a character of two bytes but one column takes one. Windows: one for
// each byte in the ANSI code page, where a double-byte character takes two
// columns on the console; read as UTF-8 when that is the code page.
std::size_t shown_columns(std::string_view shown);

// The rules below are the host's own of those in name_rules.h, where both
// platforms' are described.

// An entry name's text as it goes into an output path: its separators made
// the platform's own. POSIX: each backslash becomes "/". Windows: unchanged,
// as "\" and "/" are both separators.
std::string native_separators(std::string text);

// True when `c` ends a component of an output path. POSIX: "/" only, so a
// backslash that the user wrote in the prefix is part of a name there.
// Windows: "\", "/" and the ":" that ends a drive ("C:").
bool ends_path_component(char c);

// True when the platform would not put a file whose path has `component`
// (not empty) where that name says, or cannot name a file so. POSIX: never.
// Windows: a device name, a name ending in a dot or a blank, or one holding a
// character no Windows file name may hold.
bool is_altered_component(std::string_view component);

// True when `word` asks for help: "--help" or "-h", and on Windows also
// "/?".
bool is_help_word(std::string_view word);

// True when `word` holds a quote, which no name on the platform can hold
// but the command line's quoting can leave in a word. POSIX: never, as a
// name may hold one. Windows: cmd keeps the closing quote of "out\" (a
// backslash before a quote escapes it), giving out".
bool holds_stray_quote(std::string_view word);

// True when something of that name exists at `path`, whatever it is (a
// dangling symbolic link too).
bool path_exists(const std::string& path);

// True when `path` is longer than the system lets any path be, so that no
// call can reach a file by it. POSIX: PATH_MAX bytes or more, which every
// call refuses (ENAMETOOLONG). Windows: its long form (wide_path) over
// windows_names::kLongestPath UTF-16 units; a path under that is reached
// however long, past MAX_PATH too.
bool exceeds_path_limit(const std::string& path);

// The console the process runs in, as should_hold_window judges it. POSIX:
// no processes, so a run never waits. Windows: GetConsoleProcessList's
// count, whether standard input and output are console handles, and whether
// the console's window (GetConsoleWindow) is there and visible.
ConsoleShare console_share();

// Returns once a key is pressed on the console standard input reads (a key
// already waiting counts only when pressed after the call). POSIX: returns
// at once.
void wait_for_key();

// The process's standard output, unbuffered. A write waits while a
// non-blocking pipe is full. When the text cannot be delivered (the reader
// went away, the disk under a redirected report is full) the rest of it is
// dropped and the caller is not told: the report never stops a run.
Console& standard_output();

}  // namespace common

#endif  // COMMON_PLATFORM_H_
