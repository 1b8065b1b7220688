#include "fuzz/fault_injection.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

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

}  // namespace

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
int __real_close(int fd);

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
  const int fd = __real_open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT)) {
    const std::lock_guard<std::mutex> held(fuzz::guard);
    fuzz::state.created = true;
  }
  if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
    const std::lock_guard<std::mutex> held(fuzz::guard);
    fuzz::writable.insert(fd);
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
  if (!fuzz::fits(out, count)) return -1;
  return __real_copy_file_range(in, in_off, out, out_off, count, flags);
}

int __wrap_fsync(int fd) {
  if (fuzz::strikes(Call::kFsync, fd) &&
      fuzz::state.plan.harm != fuzz::Harm::kShort) {
    errno = fuzz::errno_of(fuzz::state.plan.harm);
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
  return __real_rename(from, to);
}

// A close that reports an error has closed the descriptor all the same, as
// Linux does.
int __wrap_close(int fd) {
  const bool harm = fuzz::strikes(Call::kClose, fd) &&
                    fuzz::state.plan.harm != fuzz::Harm::kShort;
  {
    const std::lock_guard<std::mutex> held(fuzz::guard);
    fuzz::writable.erase(fd);
  }
  const int result = __real_close(fd);
  if (!harm) return result;
  errno = fuzz::errno_of(fuzz::state.plan.harm);
  return -1;
}

}  // extern "C"
