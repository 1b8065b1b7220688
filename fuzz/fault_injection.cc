#include "fuzz/fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace fuzz {
namespace {

struct State {
  bool armed = false;
  bool created = false;  // a file was created since arming
  bool fired = false;
  bool must_show = false;  // the harm fired, and no run may hide it
  FaultPlan plan;
  uint32_t seen = 0;
};
State state;
// Descriptors open for writing: the outputs and the new archive, whose
// failing close loses what was written, unlike that of a file only read.
std::set<int> writable;
// The programs close files on a thread of their own as well.
std::mutex guard;
// The room a FullDisk leaves in the files in `writable`, while it lives.
bool disk_full = false;
uint64_t room_left = 0;
// The faults of a PathFaults while it lives, and the path each descriptor
// open for writing was opened at, for the faults on a file's descriptor.
std::vector<PathFault> path_faults;
std::map<int, std::string> opened_at;
// The file a FillingDevice makes pass for a device ("": none), and the room
// left in it.
std::string device_path;
uint64_t device_room = 0;

int errno_of(Harm harm) {
  switch (harm) {
    case Harm::kEnospc:
      return ENOSPC;
    case Harm::kEio:
      return EIO;
    case Harm::kEfbig:
      return EFBIG;
    case Harm::kEacces:
      return EACCES;
    case Harm::kEintr:
      return EINTR;
    case Harm::kShort:
      break;
  }
  return 0;
}

bool is_read(Call call) { return call == Call::kRead || call == Call::kPread; }

// True when this call, on `fd` (-1: none), is the one to harm. A failure
// that is harmed into it must show in the run, unless a program may take it
// in its stride: an interrupted call it makes again, a short transfer it
// continues, the close or sync of a file it only read, the open of a
// directory (the packer flushes the new archive's directory after the
// rename, when it can: the rename is done either way) or of an old output
// only held for its close, or a
// copy_file_range that fails for another reason than a full disk or a size
// limit, which it makes by reading and writing instead, or a full disk
// where a write or a create is tried again.
bool strikes(Call call, int fd = -1, bool directory = false) {
  const std::lock_guard<std::mutex> held(guard);
  if (!state.armed || state.fired || call != state.plan.call) return false;
  if (is_read(call) && !state.created) return false;
  if (state.seen++ != state.plan.nth) return false;
  state.fired = true;
  const Harm harm = state.plan.harm;
  state.must_show = harm != Harm::kEintr && harm != Harm::kShort &&
                    !((call == Call::kClose || call == Call::kFsync) &&
                      !writable.count(fd)) &&
                    !(call == Call::kOpen && directory) &&
                    // A full disk may be full of old outputs the divider still
                    // holds open to close them on a thread of its own: it waits
                    // for those and tries once more.
                    !(harm == Harm::kEnospc &&
                      (call == Call::kWrite || call == Call::kOpen)) &&
                    !(call == Call::kCopyFileRange && harm != Harm::kEnospc &&
                      harm != Harm::kEfbig);
  return true;
}

// For a call that moves `count` bytes: nullopt-like -1 when it fails, else
// the count to pass on (part of it for a short one).
ssize_t harmed_count(std::size_t count) {
  if (state.plan.harm == Harm::kShort) {
    return static_cast<ssize_t>(count > 1 ? count / 2 : count);
  }
  errno = errno_of(state.plan.harm);
  return -1;
}

// For a transfer of `count` bytes into `fd`: false, with errno ENOSPC, when
// a FullDisk leaves no room for any of them, else true with `count` cut to
// what fits.
bool fits(int fd, std::size_t& count) {
  const std::lock_guard<std::mutex> held(guard);
  if (!disk_full || !writable.count(fd) || count == 0) return true;
  if (room_left == 0) {
    errno = ENOSPC;
    return false;
  }
  if (count > room_left) count = static_cast<std::size_t>(room_left);
  room_left -= count;
  return true;
}

// The error a PathFault gives `step` on `path`, or 0.
int path_error(Step step, const char* path) {
  if (path == nullptr) return 0;
  const std::lock_guard<std::mutex> held(guard);
  for (const PathFault& fault : path_faults) {
    if (fault.step == step &&
        std::string(path).compare(0, fault.prefix.size(), fault.prefix) == 0) {
      return fault.error;
    }
  }
  return 0;
}

// The error a PathFault gives `step` on the file open for writing at `fd`,
// or 0.
int fd_error(Step step, int fd) {
  std::string path;
  {
    const std::lock_guard<std::mutex> held(guard);
    if (path_faults.empty()) return 0;
    const auto at = opened_at.find(fd);
    if (at == opened_at.end()) return 0;
    path = at->second;
  }
  return path_error(step, path.c_str());
}

// The error a PathFault gives an open of `path` with `flags`, or 0.
int open_error(const char* path, int flags) {
  {
    const std::lock_guard<std::mutex> held(guard);
    if (path_faults.empty()) return 0;
  }
  struct stat st;
  const bool there = ::lstat(path, &st) == 0;
  if ((flags & O_CREAT) && !there) return path_error(Step::kCreate, path);
  // The kernel refuses an exclusive create of a name that is there before
  // it asks whether the file system may be written.
  if ((flags & O_CREAT) && (flags & O_EXCL)) return 0;
  if ((flags & O_ACCMODE) == O_RDONLY) return 0;
  return path_error(Step::kOpenToWrite, path);
}

// True when `fd` is open for writing at the FillingDevice's path.
bool is_device(int fd) {
  const std::lock_guard<std::mutex> held(guard);
  if (device_path.empty()) return false;
  const auto at = opened_at.find(fd);
  return at != opened_at.end() && at->second == device_path;
}

// For a transfer of `count` bytes into `fd`: false, with errno ENOSPC, when
// `fd` is the FillingDevice's and it takes none of them, else true with
// `count` cut to what fits.
bool device_takes(int fd, std::size_t& count) {
  if (count == 0 || !is_device(fd)) return true;
  const std::lock_guard<std::mutex> held(guard);
  if (device_room == 0) {
    errno = ENOSPC;
    return false;
  }
  if (count > device_room) count = static_cast<std::size_t>(device_room);
  device_room -= count;
  return true;
}

// Makes `st` of the file at `path` (nullptr: not known) or `fd` (-1: none)
// that of a device when it is the FillingDevice's.
void pass_for_device(const char* path, int fd, struct stat* st) {
  {
    const std::lock_guard<std::mutex> held(guard);
    if (device_path.empty()) return;
    if (path != nullptr && device_path != path) return;
  }
  if (path == nullptr && !is_device(fd)) return;
  st->st_mode = (st->st_mode & ~static_cast<mode_t>(S_IFMT)) | S_IFCHR;
  st->st_size = 0;
}

// The error a PathFault gives a rename from `from` to `to`, or 0.
int rename_error(const char* from, const char* to) {
  const int error = path_error(Step::kRename, from);
  return error != 0 ? error : path_error(Step::kRename, to);
}

}  // namespace

PathFaults::PathFaults(std::vector<PathFault> faults) {
  const std::lock_guard<std::mutex> held(guard);
  path_faults = std::move(faults);
}

PathFaults::~PathFaults() {
  const std::lock_guard<std::mutex> held(guard);
  path_faults.clear();
}

std::vector<PathFault> read_only(const std::string& prefix) {
  return {{Step::kCreate, prefix, EROFS},
          {Step::kOpenToWrite, prefix, EROFS},
          {Step::kRename, prefix, EROFS}};
}

std::vector<PathFault> no_free_inode(const std::string& prefix) {
  return {{Step::kCreate, prefix, ENOSPC}};
}

FillingDevice::FillingDevice(std::string path, uint64_t room) {
  const std::lock_guard<std::mutex> held(guard);
  device_path = std::move(path);
  device_room = room;
}

FillingDevice::~FillingDevice() {
  const std::lock_guard<std::mutex> held(guard);
  device_path.clear();
}

FaultPlan read_fault_plan(uint8_t first, uint8_t second) {
  FaultPlan plan;
  plan.call = static_cast<Call>(first % static_cast<uint8_t>(Call::kCount));
  plan.harm = static_cast<Harm>(first / static_cast<uint8_t>(Call::kCount) % 6);
  plan.nth = second;
  return plan;
}

std::string describe(const FaultPlan& plan) {
  static const char* const calls[] = {
      "open",  "read",      "write",  "pread", "pwrite", "copy_file_range",
      "fsync", "ftruncate", "rename", "close"};
  static const char* const harms[] = {"ENOSPC", "EIO",   "EFBIG",
                                      "EACCES", "EINTR", "a short transfer"};
  return std::string(calls[static_cast<int>(plan.call)]) + " #" +
         std::to_string(plan.nth) + " with " +
         harms[static_cast<int>(plan.harm)];
}

FaultArmed::FaultArmed(const FaultPlan& plan) {
  const std::lock_guard<std::mutex> held(guard);
  state = State();
  state.plan = plan;
  state.armed = true;
}

FaultArmed::~FaultArmed() {
  const std::lock_guard<std::mutex> held(guard);
  state.armed = false;
}

bool FaultArmed::fired() { return state.fired; }

bool FaultArmed::must_show() { return state.must_show; }

FullDisk::FullDisk(uint64_t room) {
  const std::lock_guard<std::mutex> held(guard);
  writable.clear();
  disk_full = true;
  room_left = room;
}

FullDisk::~FullDisk() {
  const std::lock_guard<std::mutex> held(guard);
  disk_full = false;
}

}  // namespace fuzz

// The wrapped calls. __real_X is the C library's X (through the sanitizers'
// interceptors).
using fuzz::Call;

extern "C" {

int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buf, size_t count);
ssize_t __real_write(int fd, const void* buf, size_t count);
ssize_t __real_pread(int fd, void* buf, size_t count, off_t offset);
ssize_t __real_pwrite(int fd, const void* buf, size_t count, off_t offset);
ssize_t __real_copy_file_range(int in, off_t* in_off, int out, off_t* out_off,
                               size_t count, unsigned flags);
int __real_fsync(int fd);
int __real_ftruncate(int fd, off_t length);
int __real_rename(const char* from, const char* to);
int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned flags);
int __real_close(int fd);
int __real_stat(const char* path, struct stat* st);
int __real_lstat(const char* path, struct stat* st);
int __real_fstat(int fd, struct stat* st);

int __wrap_stat(const char* path, struct stat* st) {
  const int result = __real_stat(path, st);
  if (result == 0) fuzz::pass_for_device(path, -1, st);
  return result;
}

int __wrap_lstat(const char* path, struct stat* st) {
  const int result = __real_lstat(path, st);
  if (result == 0) fuzz::pass_for_device(path, -1, st);
  return result;
}

int __wrap_fstat(int fd, struct stat* st) {
  const int result = __real_fstat(fd, st);
  if (result == 0) fuzz::pass_for_device(nullptr, fd, st);
  return result;
}

int __wrap_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  // An old output held open by O_PATH only to be closed on the releaser's
  // thread may fail to open: the divider then just goes on without it.
  if (fuzz::strikes(Call::kOpen, -1, (flags & (O_DIRECTORY | O_PATH)) != 0) &&
      fuzz::state.plan.harm != fuzz::Harm::kShort) {
    errno = fuzz::errno_of(fuzz::state.plan.harm);
    return -1;
  }
  if (const int error = fuzz::open_error(path, flags)) {
    errno = error;
    return -1;
  }
  const int fd = __real_open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT)) {
    const std::lock_guard<std::mutex> held(fuzz::guard);
    fuzz::state.created = true;
  }
  if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
    const std::lock_guard<std::mutex> held(fuzz::guard);
    fuzz::writable.insert(fd);
    fuzz::opened_at[fd] = path;
  }
  return fd;
}

ssize_t __wrap_read(int fd, void* buf, size_t count) {
  if (fuzz::strikes(Call::kRead)) {
    const ssize_t n = fuzz::harmed_count(count);
    if (n < 0) return n;
    count = static_cast<size_t>(n);
  }
  return __real_read(fd, buf, count);
}

ssize_t __wrap_write(int fd, const void* buf, size_t count) {
  if (fuzz::strikes(Call::kWrite)) {
    const ssize_t n = fuzz::harmed_count(count);
    if (n < 0) return n;
    count = static_cast<size_t>(n);
  }
  if (const int error = fuzz::fd_error(fuzz::Step::kWrite, fd)) {
    errno = error;
    return -1;
  }
  if (!fuzz::device_takes(fd, count)) return -1;
  if (!fuzz::fits(fd, count)) return -1;
  return __real_write(fd, buf, count);
}

ssize_t __wrap_pread(int fd, void* buf, size_t count, off_t offset) {
  if (fuzz::strikes(Call::kPread)) {
    const ssize_t n = fuzz::harmed_count(count);
    if (n < 0) return n;
    count = static_cast<size_t>(n);
  }
  return __real_pread(fd, buf, count, offset);
}

ssize_t __wrap_pwrite(int fd, const void* buf, size_t count, off_t offset) {
  if (fuzz::strikes(Call::kPwrite)) {
    const ssize_t n = fuzz::harmed_count(count);
    if (n < 0) return n;
    count = static_cast<size_t>(n);
  }
  if (const int error = fuzz::fd_error(fuzz::Step::kWrite, fd)) {
    errno = error;
    return -1;
  }
  if (!fuzz::device_takes(fd, count)) return -1;
  if (!fuzz::fits(fd, count)) return -1;
  return __real_pwrite(fd, buf, count, offset);
}

ssize_t __wrap_copy_file_range(int in, off_t* in_off, int out, off_t* out_off,
                               size_t count, unsigned flags) {
  if (fuzz::strikes(Call::kCopyFileRange)) {
    const ssize_t n = fuzz::harmed_count(count);
    if (n < 0) return n;
    count = static_cast<size_t>(n);
  }
  if (const int error = fuzz::fd_error(fuzz::Step::kWrite, out)) {
    errno = error;
    return -1;
  }
  if (fuzz::is_device(out)) {
    errno = EINVAL;
    return -1;
  }
  if (!fuzz::fits(out, count)) return -1;
  return __real_copy_file_range(in, in_off, out, out_off, count, flags);
}

int __wrap_fsync(int fd) {
  if (fuzz::strikes(Call::kFsync, fd) &&
      fuzz::state.plan.harm != fuzz::Harm::kShort) {
    errno = fuzz::errno_of(fuzz::state.plan.harm);
    return -1;
  }
  if (const int error = fuzz::fd_error(fuzz::Step::kFsync, fd)) {
    errno = error;
    return -1;
  }
  return __real_fsync(fd);
}

int __wrap_ftruncate(int fd, off_t length) {
  if (fuzz::strikes(Call::kFtruncate) &&
      fuzz::state.plan.harm != fuzz::Harm::kShort) {
    errno = fuzz::errno_of(fuzz::state.plan.harm);
    return -1;
  }
  return __real_ftruncate(fd, length);
}

int __wrap_rename(const char* from, const char* to) {
  if (fuzz::strikes(Call::kRename) &&
      fuzz::state.plan.harm != fuzz::Harm::kShort) {
    errno = fuzz::errno_of(fuzz::state.plan.harm);
    return -1;
  }
  if (const int error = fuzz::rename_error(from, to)) {
    errno = error;
    return -1;
  }
  return __real_rename(from, to);
}

int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                     unsigned flags) {
  if (const int error = fuzz::rename_error(from, to)) {
    errno = error;
    return -1;
  }
  return __real_renameat2(from_dir, from, to_dir, to, flags);
}

// A close that reports an error has closed the descriptor all the same, as
// Linux does.
int __wrap_close(int fd) {
  const bool harm = fuzz::strikes(Call::kClose, fd) &&
                    fuzz::state.plan.harm != fuzz::Harm::kShort;
  const int path_error = fuzz::fd_error(fuzz::Step::kClose, fd);
  {
    const std::lock_guard<std::mutex> held(fuzz::guard);
    fuzz::writable.erase(fd);
    fuzz::opened_at.erase(fd);
  }
  const int result = __real_close(fd);
  if (path_error != 0) {
    errno = path_error;
    return -1;
  }
  if (!harm) return result;
  errno = fuzz::errno_of(fuzz::state.plan.harm);
  return -1;
}

}  // extern "C"
