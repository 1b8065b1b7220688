#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/interrupts.h"
#include "common/output_path.h"
#include "common/platform.h"
#include "common/releaser.h"
#include "common/spelling.h"
#include "common/stop_request.h"
#include "common/string_printf.h"
#include "common/text_encoding.h"

namespace common {
namespace {

int fd_of(const File& file) { return static_cast<int>(file.handle()); }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names the directory `dir` holds, or nullopt when it cannot be read.
std::optional<std::vector<std::string>> directory_names(
    const std::string& dir) {
  DIR* const stream = ::opendir(dir.c_str());
  if (stream == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(stream)) {
    names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  return names;
}

// The name under which the directory `dir` holds the entry that `name`
// leads to (stored_spelling), or nullopt when that cannot be told. What the
// directory answers decides: a name that opens something but is none of the
// names the directory holds is another spelling of one of them. The names are
// read only where a lookup of another spelling (other_spellings) leads
// somewhere too: elsewhere the directory tells those spellings apart, and the
// name is held as it is spelled.
std::optional<std::string> held_name(const std::string& dir,
                                     const std::string& name) {
  const std::vector<std::string> others = other_spellings(name);
  struct stat other_st;
  const auto found =
      std::find_if(others.begin(), others.end(), [&](const std::string& other) {
        return ::lstat((dir + "/" + other).c_str(), &other_st) == 0;
      });
  if (found == others.end()) return name;
  // Nothing at `name` itself: the other spelling is another entry of a
  // directory that tells case apart, and `name` would be one of its own.
  struct stat name_st;
  if (::lstat((dir + "/" + name).c_str(), &name_st) != 0) return name;
  const std::optional<std::vector<std::string>> names = directory_names(dir);
  if (!names) return std::nullopt;
  std::optional<std::string> held = stored_spelling(name, *names);
  // No name there is a spelling of it: a short name, or a fold wider than
  // Unicode's. Only where the driver numbers both spellings as one file do
  // the numbers tell what the names cannot; where it numbers each apart,
  // which file it is stays unknown.
  if (!held && same_file(name_st, other_st)) held = name;
  return held;
}

// Where `path` leads, as the file systems hold it: an absolute path through
// the directories it names (links followed, "." and ".." resolved), each
// component spelled as its directory holds it. A file system that ignores
// case and gives each spelling of a file its own inode number (FUSE drivers
// of FAT and exFAT) makes two paths to one file look like two files by
// their numbers; this tells them apart by what the names open instead.
// nullopt when that cannot be told.
std::optional<std::string> held_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string last =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  const std::string directory =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  char* const real = ::realpath(directory.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  const std::string resolved(real);
  ::free(real);
  std::string held;
  std::size_t start = 0;
  while (start < resolved.size()) {
    const std::size_t end =
        std::min(resolved.find('/', start), resolved.size());
    if (end > start) {
      const std::optional<std::string> name = held_name(
          held.empty() ? "/" : held, resolved.substr(start, end - start));
      if (!name) return std::nullopt;
      held += "/" + *name;
    }
    start = end + 1;
  }
  const std::optional<std::string> name =
      held_name(held.empty() ? "/" : held, last);
  if (!name) return std::nullopt;
  return held + "/" + *name;
}

// The path the system keeps for an open file (Linux: /proc), or nullopt.
std::optional<std::string> opened_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target ||
      target[0] != '/') {
    return std::nullopt;
  }
  return std::string(target, static_cast<std::size_t>(n));
}

// Whether two paths lead to one directory entry.
enum class EntryMatch { kDifferent, kSame, kUnknown };

// Whether the paths `a` and `b` lead to one directory entry by their held
// spellings (held_path); kUnknown where either cannot be told. Cheap for
// names that differ other than in case, which cannot be one entry.
EntryMatch same_held_entry(const std::string& a, const std::string& b) {
  const auto last = [](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return std::string_view(path).substr(
        slash == std::string::npos ? 0 : slash + 1);
  };
  if (!equal_ignoring_case(last(a), last(b))) return EntryMatch::kDifferent;
  const std::optional<std::string> held_a = held_path(a);
  const std::optional<std::string> held_b = held_path(b);
  if (!held_a || !held_b) return EntryMatch::kUnknown;
  return *held_a == *held_b ? EntryMatch::kSame : EntryMatch::kDifferent;
}

// Whether `path`, which lstat found as `st`, names the open file `fd`,
// found as `fd_st`: the same inode, or, on the same file system, the same
// directory entry by what the names open; kUnknown for spellings of one name
// whose entries cannot be told.
EntryMatch open_file_match(const std::string& path, const struct stat& st,
                           int fd, const struct stat& fd_st) {
  if (same_file(st, fd_st)) return EntryMatch::kSame;
  if (!S_ISREG(st.st_mode) || !S_ISREG(fd_st.st_mode) ||
      st.st_dev != fd_st.st_dev) {
    return EntryMatch::kDifferent;
  }
  const std::optional<std::string> opened = opened_path(fd);
  return opened ? same_held_entry(path, *opened) : EntryMatch::kDifferent;
}

// True when `path` names the open file `fd` (open_file_match), or may: a
// file that cannot be told from it is taken for it rather than risk it.
bool names_open_file(const std::string& path, const struct stat& st, int fd,
                     const struct stat& fd_st) {
  return open_file_match(path, st, fd, fd_st) != EntryMatch::kDifferent;
}

// Whether `path`, which lstat found as `st`, is a regular file that standard
// output writes into (open_file_match).
EntryMatch report_match(const std::string& path, const struct stat& st) {
  struct stat report;
  if (!S_ISREG(st.st_mode) || ::fstat(STDOUT_FILENO, &report) != 0) {
    return EntryMatch::kDifferent;
  }
  return open_file_match(path, st, STDOUT_FILENO, report);
}

// True when `path`, which lstat found as `st`, is a regular file and
// standard output writes into it, or may (report_match).
bool is_report(const std::string& path, const struct stat& st) {
  return report_match(path, st) != EntryMatch::kDifferent;
}

// Drops O_NONBLOCK, which an open takes so that a pipe's open does not wait
// for a writer, once the file is known to be regular.
bool make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// How an old output is held open until the releaser closes it: without
// asking to read or write it (a read-only output is replaced too) and
// without following a link put in its place.
#ifdef O_PATH
constexpr int kHoldFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kHoldFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
#endif

// The system call that failed last in this thread, with its errno
// (last_failure): each thread's run tells its own failure.
struct Failure {
  const char* call = nullptr;
  int error = 0;
};
thread_local Failure last_failed;

// Notes that `call` just failed, with errno as it left it.
void note_failure(const char* call) { last_failed = {call, errno}; }

// True when a call failed for want of room, of an inode or of a descriptor,
// which the old files still held may be keeping.
bool short_of_room(int error) {
  return error == ENOSPC || error == EDQUOT || error == EMFILE ||
         error == ENFILE;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::close(fd_of(*this));
    handle_ = other.release();
  }
  return *this;
}

File::~File() {
  if (is_open()) ::close(fd_of(*this));
}

std::optional<File> open_archive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (!make_blocking(fd)) return std::nullopt;
  return file;
}

std::optional<uint64_t> measure_file(File& file) {
  const off_t end = ::lseek(fd_of(file), 0, SEEK_END);
  if (end < 0) return std::nullopt;
  ::lseek(fd_of(file), 0, SEEK_SET);
  return static_cast<uint64_t>(end);
}

bool seek_to(File& file, uint64_t offset) {
  return ::lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::size_t read_up_to(File& file, std::span<uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n =
        ::read(fd_of(file), buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool write_all(File& file, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  bool waited_for_closes = false;
  while (done < bytes.size()) {
    const ssize_t n =
        ::write(fd_of(file), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && short_of_room(errno) && !waited_for_closes) {
      wait_for_background_closes();
      waited_for_closes = true;
      continue;
    }
    // A write that takes nothing (a file size limit reached with SIGXFSZ
    // ignored reports an error, but be safe) would loop forever.
    if (n <= 0) {
      if (n == 0) errno = 0;
      note_failure("write");
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// The directory part of `path`, with its separator: "" for a bare name.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What the file `st` is, for a refusal's reason.
std::string what_it_is(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (S_ISFIFO(st.st_mode)) return "it is a pipe";
  return "it is a socket";
}

// The last failure noted, as last_failure gives it, into `*reason`.
void give_reason(std::string* reason) {
  if (reason != nullptr) *reason = last_failure();
}

// Opens the existing file at `path` as it is, for writing where it stands:
// a device, or a regular file whose directory takes no new name (then
// emptied). `seen` is what lstat found there; a file that is no longer that
// one, a symbolic link, pipe or socket put there since, is not written
// (kFailed), and neither is a regular file of more than one link.
CreateOutcome open_in_place(const std::string& path, const struct stat& seen,
                            File* out, std::string* reason) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    note_failure("open");
    give_reason(reason);
    return CreateOutcome::kFailed;
  }
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_file(st, seen) ||
      (st.st_mode & S_IFMT) != (seen.st_mode & S_IFMT)) {
    if (reason != nullptr) *reason = "it changed while it was opened";
    return CreateOutcome::kFailed;
  }
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    if (reason != nullptr) {
      *reason = "its directory takes no new file, and it has other hard links";
    }
    return CreateOutcome::kFailed;
  }
  // Devices such as /dev/null cannot be truncated and need not be.
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    note_failure("ftruncate");
    give_reason(reason);
    return CreateOutcome::kFailed;
  }
  *out = std::move(file);
  return CreateOutcome::kCreated;
}

// Makes a new, empty file under a hidden name no file had in `directory`
// (".TRNCUT-<process>-<n>.tmp"), and puts that name in `*name`. -1, with
// errno set, when none can be made.
int create_hidden(const std::string& directory, std::string* name) {
  for (unsigned n = 0;; ++n) {
    *name = directory +
            unfinished_output_name(static_cast<unsigned long>(::getpid()), n);
    // O_EXCL: whatever took the name, a symbolic link included, is neither
    // followed nor opened.
    int fd;
    do {
      fd = ::open(name->c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST || n >= 1000) return fd;
  }
}

// create_output without the arming.
CreateOutcome open_output(const std::string& path, const File& archive,
                          Output* out, std::string* reason) {
  // What is there decides, not whether it may be written: an earlier output
  // made read-only is replaced as any other, as an archiver replaces it.
  // lstat, so that a symbolic link is judged itself: it could lead out of
  // the destination, or make its target anew when dangling.
  out->path = path;
  out->temporary.clear();
  struct stat st;
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && out->keep_existing) {
    if (reason != nullptr) *reason = "it exists";
    return CreateOutcome::kFailed;
  }
  if (exists) {
    struct stat archive_st;
    if (::fstat(fd_of(archive), &archive_st) != 0) {
      note_failure("fstat");
      give_reason(reason);
      return CreateOutcome::kFailed;
    }
    if (names_open_file(path, st, fd_of(archive), archive_st)) {
      return CreateOutcome::kIsArchive;
    }
    // A report sent into the destination: replacing its file would lose the
    // report, which goes on into a file without a name, and writing it would
    // put the report's next lines inside the entry.
    if (is_report(path, st)) return CreateOutcome::kIsReport;
    // A link is not followed; a pipe would take a small entry and lose it,
    // or block the run for good once its buffer is full; a directory is no
    // file.
    if (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
        S_ISDIR(st.st_mode)) {
      if (reason != nullptr) *reason = what_it_is(st);
      return CreateOutcome::kFailed;
    }
    // A device is the user's, written as it is.
    if (!S_ISREG(st.st_mode))
      return open_in_place(path, st, &out->file, reason);
  }
  std::string temporary;
  int fd = create_hidden(directory_of(path), &temporary);
  // A removed file keeps its inode while it is open: on a file system with
  // no inode left (or a user at an inode quota) the new file can be made
  // only once the old outputs are closed.
  if (fd < 0 && short_of_room(errno)) {
    wait_for_background_closes();
    fd = create_hidden(directory_of(path), &temporary);
  }
  if (fd < 0) {
    note_failure("open");
    const int error = errno;
    // A directory that takes no new name (no permission to add one, no
    // inode left), holding an earlier output: that file takes the entry
    // where it stands.
    if (exists && (error == EACCES || error == EPERM || short_of_room(error))) {
      return open_in_place(path, st, &out->file, reason);
    }
    give_reason(reason);
    return CreateOutcome::kFailed;
  }
  out->file = File(fd);
  out->temporary = std::move(temporary);
  out->replaces = exists;
  return CreateOutcome::kCreated;
}

}  // namespace

CreateOutcome create_output(const std::string& path, const File& archive,
                            Output* out, const InterruptNotice* notice,
                            std::string* reason) {
  if (notice == nullptr) return open_output(path, archive, out, reason);
  // Made and marked for removal in one step: an interrupt in between would
  // leave the file behind.
  const InterruptsHeld held;
  const CreateOutcome outcome = open_output(path, archive, out, reason);
  struct stat st;
  // A device is the user's, never removed.
  if (outcome == CreateOutcome::kCreated &&
      ::fstat(fd_of(out->file), &st) == 0 && S_ISREG(st.st_mode)) {
    arm_removal(out->temporary.empty() ? path : out->temporary, *notice);
  }
  return outcome;
}

namespace {

// rename() that replaces nothing: false, errno EEXIST, when anything is at
// `to`. A file system without the kernel's no-replace rename is given a
// hard link, which fails on an existing name as well; one without links
// either (FAT through FUSE) is looked at first, the one step that another
// program could come between.
bool rename_keeping(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(from, to) == 0) {
    ::unlink(from);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

}  // namespace

bool finish_output(Output& output, std::string* reason) {
  if (output.temporary.empty()) {
    if (!close_file(output.file)) {
      give_reason(reason);
      return false;
    }
    remove_on_interrupt("");
    return true;
  }
  // Where the new file replaces one (an earlier output, an edit), its bytes
  // reach the disk before its name does: renamed first, a power cut or a
  // stick pulled out could leave the name on a file the disk holds only part
  // of, and the earlier file lost. A new name risks nothing that was there,
  // and is not made to wait for the disk.
  if ((output.replaces && !sync_file(output.file)) ||
      !close_file(output.file)) {
    give_reason(reason);
    output.file = File();
    return false;
  }
  // Onto the entry's own spelling, as a new file of that name would be made:
  // a FUSE driver of FAT or exFAT keeps what it showed under each spelling
  // it was asked for, and the division has just asked for this one.
  const std::string& target = output.path;
  // The earlier file, held open across the rename so that the releaser, not
  // the run, frees its blocks; a descriptor that is not a regular file is
  // dropped. A new name has none to hold.
  File old_file;
  if (output.replaces && !output.keep_existing) {
    old_file = File(::open(target.c_str(), kHoldFlags));
  }
  struct stat old_st;
  if (old_file.is_open() &&
      (::fstat(fd_of(old_file), &old_st) != 0 || !S_ISREG(old_st.st_mode))) {
    old_file = File();
  }
  // No hold of the interrupts: one that comes between the rename and the
  // disarming finds the temporary name gone, and removes nothing.
  if (output.keep_existing
          ? !rename_keeping(output.temporary.c_str(), target.c_str())
          : ::rename(output.temporary.c_str(), target.c_str()) != 0) {
    note_failure("rename");
    give_reason(reason);
    return false;
  }
  remove_on_interrupt("");
  if (old_file.is_open()) {
    close_in_background(std::move(old_file),
                        static_cast<uint64_t>(old_st.st_size));
  }
  return true;
}

void start_writing_back(File& file) {
#ifdef __linux__
  // Only a hint: a failure shows in the sync that follows, if at all.
  static_cast<void>(
      ::sync_file_range(fd_of(file), 0, 0, SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(file);
#endif
}

std::vector<std::string> unfinished_outputs(const std::string& directory) {
  std::vector<std::string> found;
  const std::optional<std::vector<std::string>> names =
      directory_names(directory.empty() ? std::string(".") : directory);
  if (!names) return found;
  for (const std::string& name : *names) {
    if (is_unfinished_output_name(name)) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool close_file(File& file) {
  if (!file.is_open()) return true;
  // After a failed close the descriptor is gone all the same; never retry.
  if (::close(static_cast<int>(file.release())) == 0) return true;
  note_failure("close");
  return false;
}

std::optional<FileIdentity> identify_file(const File& file) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino)};
}

int64_t file_clock_now() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<FileState> file_state(const File& file) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0) return std::nullopt;
  const auto nanoseconds = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return FileState{static_cast<uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                   nanoseconds(st.st_ctim), static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino)};
}

std::optional<uint64_t> count_links(const File& file) {
  struct stat st;
  if (::fstat(fd_of(file), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_nlink);
}

SourceOutcome open_source(const std::string& path, const File& archive,
                          File* out) {
  // O_NOFOLLOW: the divider never writes through a symbolic link, so a link
  // where an entry's file belongs is none of its files, whatever it leads
  // to.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) return SourceOutcome::kNotRegular;
    if (errno == ENOTDIR) return SourceOutcome::kNoDirectory;
    if (errno != ENOENT) return SourceOutcome::kUnreadable;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return SourceOutcome::kMissing;
    struct stat dir;
    const std::string parent = path.substr(0, slash + 1);
    return ::stat(parent.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode)
               ? SourceOutcome::kMissing
               : SourceOutcome::kNoDirectory;
  }
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return SourceOutcome::kUnreadable;
  if (!S_ISREG(st.st_mode)) return SourceOutcome::kNotRegular;
  struct stat archive_st;
  const EntryMatch as_archive =
      ::fstat(fd_of(archive), &archive_st) == 0
          ? open_file_match(path, st, fd_of(archive), archive_st)
          : EntryMatch::kDifferent;
  if (as_archive == EntryMatch::kSame) return SourceOutcome::kIsArchive;
  const EntryMatch as_report = report_match(path, st);
  if (as_report == EntryMatch::kSame) return SourceOutcome::kIsReport;
  if (as_archive == EntryMatch::kUnknown || as_report == EntryMatch::kUnknown) {
    return SourceOutcome::kUnsure;
  }
  if (!make_blocking(fd)) return SourceOutcome::kUnreadable;
  *out = std::move(file);
  return SourceOutcome::kOpened;
}

std::optional<PathLocation> locate_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return std::nullopt;
  const std::string last =
      slash == std::string::npos ? path : path.substr(slash + 1);
  // The held path ends in the name as the directory holds it; only where
  // the path cannot be resolved is the directory asked on its own. Where
  // neither can say, the name as spelled, and the place unknown.
  const std::optional<std::string> place = held_path(path);
  const std::optional<std::string> held =
      place ? place->substr(place->rfind('/') + 1) : held_name(directory, last);
  PathLocation location{
      {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
      held.value_or(last),
      place.value_or("")};
  location.unsure = !held;
  return location;
}

std::optional<NamedFile> find_named_file(const std::string& word) {
  struct stat st;
  if (word.empty() || ::stat(word.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return NamedFile{
      {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
      word};
}

bool is_named_file(const std::string& path, std::span<const NamedFile> files) {
  struct stat st;
  if (files.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  const FileIdentity found{static_cast<uint64_t>(st.st_dev),
                           static_cast<uint64_t>(st.st_ino)};
  return std::any_of(files.begin(), files.end(), [&](const NamedFile& file) {
    return file.identity == found ||
           (file.identity.volume == found.volume && S_ISREG(st.st_mode) &&
            same_held_entry(path, file.word) != EntryMatch::kDifferent);
  });
}

ReplaceTarget replace_target(const std::string& path) {
  struct stat st;
  // Whatever keeps the path from being looked at keeps the new file from
  // being made there too, and the creation says why.
  if (::lstat(path.c_str(), &st) != 0) return {path, ""};
  std::string target = path;
  if (S_ISLNK(st.st_mode)) {
    // The link stays a link: an archive kept under another name, or on
    // another disk, is the one rebuilt. What the link leads to is judged as
    // the path itself would be: /dev/stdout leads to a terminal or a pipe.
    if (::stat(path.c_str(), &st) != 0) {
      return {"", "it is a symbolic link that leads to no file"};
    }
    if (!S_ISREG(st.st_mode)) {
      return {"", "it leads to something other than a regular file"};
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    struct stat at;
    if (resolved == nullptr || ::stat(resolved, &at) != 0 ||
        !same_file(at, st)) {
      std::free(resolved);
      return {"", "it is a symbolic link that leads to no file"};
    }
    target = resolved;
    std::free(resolved);
  } else if (!S_ISREG(st.st_mode)) {
    return {"", "it is not a regular file"};
  }
  // The report would go on into a file no name leads to any more.
  if (is_report(target, st)) return {"", "it is the file the report goes to"};
  return {target, ""};
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<File> create_temporary_beside(const std::string& path,
                                            std::string_view prefix,
                                            std::string* temp_path,
                                            const InterruptNotice& notice) {
  // The file that the new one replaces keeps who may read it, and whose it
  // is: an archive kept private stays private after an in-place rebuild,
  // and root rebuilding another user's archive leaves it that user's.
  struct stat st;
  const bool replaces = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // Created with no more permission than it ends with: narrowed after the
  // open, it could be opened by others in between, and read through that
  // descriptor for good. The umask may narrow it further; fchmod widens it
  // again to the replaced file's bits, which is safe once the owner is set.
  const mode_t mode = replaces ? (st.st_mode & 0777) : 0666;
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Made and marked for removal in one step: an interrupt in between would
  // leave the file behind.
  const InterruptsHeld held;
  for (unsigned n = 0; n < 100; ++n) {
    const std::string name =
        directory + std::string(prefix) +
        string_printf("%lu-%u.tmp", static_cast<unsigned long>(::getpid()), n);
    const int fd =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      note_failure("open");
      return std::nullopt;
    }
    File file(fd);
    if (replaces) {
      // Where the system refuses the owner (an ordinary user rebuilding
      // another's archive), the group alone may still be allowed; neither
      // is needed for the new archive to be right.
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), st.st_gid));
      }
      // A file system without permissions (FAT through FUSE: ENOSYS; exFAT:
      // EPERM, though the file is ours) has nothing to keep: the file is as
      // private as the mount makes every file.
      if (::fchmod(fd, mode) != 0 && errno != ENOSYS && errno != EPERM &&
          errno != EOPNOTSUPP) {
        note_failure("fchmod");
        file = File();
        ::unlink(name.c_str());
        return std::nullopt;
      }
    }
    remove_on_interrupt(name, notice);
    *temp_path = name;
    return file;
  }
  return std::nullopt;
}

namespace {

// Writes `bytes` at `offset`. Returns how many were written: all of them,
// or those before a write failed.
std::size_t pwrite_all(int fd, uint64_t offset,
                       std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      note_failure("pwrite");
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

inline constexpr std::size_t kLargeCopyBlock = std::size_t{1} << 20;

#ifdef __linux__
// Where copy_file_range calls start (see copy_bytes), and the most one
// call is asked for: a multiple of the boundary, so later calls stay on one.
inline constexpr uint64_t kCopyBoundary = uint64_t{1} << 21;
inline constexpr uint64_t kLargestCopyCall = uint64_t{1} << 30;
// The most one call is asked for when the host may ask the run to stop
// (stop_asked): a few milliseconds of copying, so that it is asked often.
inline constexpr uint64_t kLargestAskedCopyCall = kCopyBoundary * 8;
#endif

// Through one buffer: for file systems and kernels that cannot copy
// between the two files themselves. The reads end on 1 MiB boundaries of
// `from`, so that all but the first start on a page of it.
CopyOutcome copy_through_buffer(int from, uint64_t from_offset, int to,
                                uint64_t to_offset, uint64_t count) {
  CopyOutcome outcome;
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(
      static_cast<std::size_t>(std::min<uint64_t>(count, kLargeCopyBlock)));
  while (outcome.copied < count) {
    if (stop_requested()) {
      outcome.stopped = true;
      break;
    }
    const uint64_t at = from_offset + outcome.copied;
    const auto want = static_cast<std::size_t>(std::min<uint64_t>(
        count - outcome.copied, kLargeCopyBlock - at % kLargeCopyBlock));
    const ssize_t got =
        ::pread(from, buffer.get(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t put =
        pwrite_all(to, to_offset + outcome.copied,
                   {buffer.get(), static_cast<std::size_t>(got)});
    outcome.copied += put;
    if (put < static_cast<std::size_t>(got)) {
      outcome.write_failed = true;
      break;
    }
  }
  return outcome;
}

}  // namespace

bool write_at(File& file, uint64_t offset, std::span<const uint8_t> bytes) {
  return pwrite_all(fd_of(file), offset, bytes) == bytes.size();
}

std::size_t read_at(File& file, uint64_t offset, std::span<uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n =
        ::pread(fd_of(file), buffer.data() + done, buffer.size() - done,
                static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

namespace {

// Where this thread's read of a mapped file that faults (SIGBUS: the file
// was cut short after it was measured) jumps back to, or nullptr.
thread_local sigjmp_buf* volatile mapped_read_jump = nullptr;

// The handler is the process's while any thread compares: installed by the
// first, the action before it put back by the last.
std::mutex mapped_read_mutex;
unsigned mapped_readers = 0;
struct sigaction before_mapped_reads;

void on_mapped_read_fault(int signal, siginfo_t* info, void* context) {
  if (mapped_read_jump != nullptr) ::siglongjmp(*mapped_read_jump, 1);
  // Another thread's fault, not a compare's: what the process did before.
  const struct sigaction& before = before_mapped_reads;
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  } else {
    // The fault comes again as the handler returns, and ends the process.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    ::sigaction(signal, &default_action, nullptr);
  }
}

// Installs on_mapped_read_fault while it lives.
class MappedReadHandler {
 public:
  MappedReadHandler() {
    const std::lock_guard lock(mapped_read_mutex);
    if (mapped_readers == 0) {
      struct sigaction action = {};
      action.sa_sigaction = on_mapped_read_fault;
      action.sa_flags = SA_SIGINFO;
      ::sigemptyset(&action.sa_mask);
      if (::sigaction(SIGBUS, &action, &before_mapped_reads) != 0) return;
    }
    ++mapped_readers;
    installed_ = true;
  }
  MappedReadHandler(const MappedReadHandler&) = delete;
  MappedReadHandler& operator=(const MappedReadHandler&) = delete;
  ~MappedReadHandler() {
    if (!installed_) return;
    const std::lock_guard lock(mapped_read_mutex);
    if (--mapped_readers == 0) {
      ::sigaction(SIGBUS, &before_mapped_reads, nullptr);
    }
  }
  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

// `count` bytes of a file at `offset`, mapped for reading.
class Mapped {
 public:
  Mapped(int fd, uint64_t offset, uint64_t count, int protection) {
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    skip_ = offset % page;
    length_ = static_cast<std::size_t>(skip_ + count);
    at_ = ::mmap(nullptr, length_, protection, MAP_SHARED, fd,
                 static_cast<off_t>(offset - skip_));
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  ~Mapped() {
    if (at_ != MAP_FAILED) ::munmap(at_, length_);
  }

  bool ok() const { return at_ != MAP_FAILED; }
  const uint8_t* bytes() const { return static_cast<uint8_t*>(at_) + skip_; }
  void* start() const { return at_; }
  std::size_t length() const { return length_; }

 private:
  void* at_ = MAP_FAILED;
  uint64_t skip_ = 0;
  std::size_t length_ = 0;
};

// True when `file` holds at least `offset` + `count` bytes.
bool holds(const File& file, uint64_t offset, uint64_t count) {
  struct stat st;
  return ::fstat(fd_of(file), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) >= offset + count;
}

}  // namespace

std::optional<bool> compare_in_memory(const File& a, uint64_t a_offset,
                                      const File& b, uint64_t b_offset,
                                      uint64_t count) {
  if (count == 0) return true;
  if (count > SIZE_MAX / 2) return std::nullopt;
  if (!holds(a, a_offset, count) || !holds(b, b_offset, count)) return false;
  const Mapped a_bytes(fd_of(a), a_offset, count, PROT_READ);
  const Mapped b_bytes(fd_of(b), b_offset, count, PROT_READ);
  if (!a_bytes.ok() || !b_bytes.ok()) return std::nullopt;
  // A file cut short since it was measured faults where its bytes end; that
  // part is not there to compare.
  const MappedReadHandler handler;
  if (!handler.installed()) return std::nullopt;
  volatile bool same = false;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) == 0) {
    mapped_read_jump = &jump;
    same = std::memcmp(a_bytes.bytes(), b_bytes.bytes(),
                       static_cast<std::size_t>(count)) == 0;
  }
  mapped_read_jump = nullptr;
  return same;
}

namespace {

// Copies from a mapping of `from`, in writes of up to 1 MiB: one copy of
// each byte, where a buffer takes two. nullopt when `from` cannot be mapped.
std::optional<CopyOutcome> copy_from_mapping(int from, uint64_t from_offset,
                                             int to, uint64_t to_offset,
                                             uint64_t count) {
  struct stat st;
  if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  CopyOutcome outcome;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (from_offset >= size) return outcome;
  // Past the end of `from` nothing is mapped: the copy ends there, as a
  // read there would.
  const uint64_t held = std::min(count, size - from_offset);
  const Mapped source(from, from_offset, held, PROT_READ);
  if (!source.ok()) return std::nullopt;
  while (outcome.copied < held) {
    if (stop_requested()) {
      outcome.stopped = true;
      break;
    }
    const auto want = static_cast<std::size_t>(
        std::min<uint64_t>(held - outcome.copied, kLargeCopyBlock));
    const std::size_t put = pwrite_all(to, to_offset + outcome.copied,
                                       {source.bytes() + outcome.copied, want});
    outcome.copied += put;
    if (put < want) {
      // A fault in the mapping (`from` cut short meanwhile) is a read that
      // failed, not a write.
      outcome.write_failed = errno != EFAULT;
      break;
    }
  }
  return outcome;
}

}  // namespace

CopyOutcome copy_bytes(File& from, uint64_t from_offset, File& to,
                       uint64_t to_offset, uint64_t count) {
  CopyOutcome outcome;
#ifdef __linux__
  // Bytes that move by other than whole pages (a file's bytes, which start
  // on a page of it, put where an entry starts off a page's start; or kept
  // bytes after an entry that grew by an odd amount) make copy_file_range
  // split every page it moves over two: those are written from a mapping
  // of the source instead, which costs less system time than either that
  // or a buffer, which copies each byte twice (bench/NOTES.md).
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  if ((from_offset - to_offset) % page != 0) {
    const std::optional<CopyOutcome> mapped = copy_from_mapping(
        fd_of(from), from_offset, fd_of(to), to_offset, count);
    if (mapped) return *mapped;
  }
  const uint64_t largest_call =
      stop_asked() ? kLargestAskedCopyCall : kLargestCopyCall;
  while (outcome.copied < count) {
    if (stop_requested()) {
      outcome.stopped = true;
      return outcome;
    }
    auto in = static_cast<off_t>(from_offset + outcome.copied);
    auto out = static_cast<off_t>(to_offset + outcome.copied);
    // A call that starts off a 2 MiB boundary of `to` copies and flushes
    // slower than one that starts on it (bench/NOTES.md), so the first call
    // of a copy that starts off a boundary only reaches the next one.
    const uint64_t off_boundary = static_cast<uint64_t>(out) % kCopyBoundary;
    const uint64_t piece =
        off_boundary != 0 ? kCopyBoundary - off_boundary : largest_call;
    const ssize_t n =
        ::copy_file_range(fd_of(from), &in, fd_of(to), &out,
                          static_cast<std::size_t>(std::min<uint64_t>(
                              count - outcome.copied, piece)),
                          0);
    if (n > 0) {
      outcome.copied += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return outcome;  // `from` ends here
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) {
      note_failure("copy_file_range");
      outcome.write_failed = true;
      return outcome;
    }
    break;  // not to be had between these files: copy the rest by hand
  }
#endif
  if (outcome.copied == count) return outcome;
  const CopyOutcome rest =
      copy_through_buffer(fd_of(from), from_offset + outcome.copied, fd_of(to),
                          to_offset + outcome.copied, count - outcome.copied);
  outcome.copied += rest.copied;
  outcome.write_failed = rest.write_failed;
  return outcome;
}

bool set_file_size(File& file, uint64_t size) {
  struct stat st;
  if (::fstat(fd_of(file), &st) == 0 && st.st_size >= 0 &&
      static_cast<uint64_t>(st.st_size) == size) {
    return true;
  }
  if (::ftruncate(fd_of(file), static_cast<off_t>(size)) == 0) return true;
  note_failure("ftruncate");
  // A FUSE driver of FAT refuses to grow a file so, and even to leave its
  // size as it is (EPERM); writing the zeros grows it as well. Any other
  // failure (EIO, EFBIG, ENOSPC) is the disk's, and stands.
  if ((last_failed.error != EPERM && last_failed.error != EOPNOTSUPP) ||
      ::fstat(fd_of(file), &st) != 0 || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) >= size) {
    return false;
  }
  const Failure refused = last_failed;
  const std::vector<uint8_t> zeros(static_cast<std::size_t>(std::min<uint64_t>(
      size - static_cast<uint64_t>(st.st_size), kLargeCopyBlock)));
  for (auto at = static_cast<uint64_t>(st.st_size); at < size;) {
    const auto piece =
        static_cast<std::size_t>(std::min<uint64_t>(size - at, zeros.size()));
    if (pwrite_all(fd_of(file), at, {zeros.data(), piece}) != piece) {
      return false;
    }
    at += piece;
  }
  last_failed = refused;
  return true;
}

bool sync_file(File& file) {
  if (::fsync(fd_of(file)) == 0) return true;
  note_failure("fsync");
  return false;
}

std::string last_failure() {
  if (last_failed.call == nullptr) return {};
  if (last_failed.error == 0) {
    return string_printf("%s: took no more bytes", last_failed.call);
  }
  return string_printf("%s: %s", last_failed.call,
                       std::strerror(last_failed.error));
}

std::string held_spelling(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string last =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return path;
  const std::optional<std::string> held = held_name(directory, last);
  if (!held || *held == last) return path;
  struct stat as_given;
  struct stat as_held;
  if (::lstat(path.c_str(), &as_given) != 0 ||
      ::lstat((directory + "/" + *held).c_str(), &as_held) != 0 ||
      same_file(as_given, as_held)) {
    return path;
  }
  return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + *held;
}

bool rename_over(const std::string& from, const std::string& to_as_given) {
  // Onto the entry as the directory holds it: a rename onto another
  // spelling would leave the directory listing that spelling while the one
  // it held still shows the old file (exFAT through FUSE).
  const std::string to = held_spelling(to_as_given);
  {
    // An interrupt in the rename's moment is held back: before it, it still
    // removes the file and ends the run with nothing changed; once the new
    // file has its name it would end the run as failed though the work is
    // done, so it is dropped, and so are any that follow.
    const InterruptsHeld held;
    if (::rename(from.c_str(), to.c_str()) != 0) {
      note_failure("rename");
      return false;
    }
    end_interrupts();
  }
  // The new name lives in the directory: until that is on the disk, a power
  // cut may bring the old file back. A file system that cannot flush a
  // directory (EINVAL) keeps names its own way; the rename is done either
  // way, so a failure here cannot undo it and is not reported.
  const std::size_t slash = to.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool is_report_file(const std::string& path) {
  struct stat file;
  return ::stat(path.c_str(), &file) == 0 && is_report(path, file);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace common
