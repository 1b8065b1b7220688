#ifndef FUZZ_FAULT_INJECTION_H_
#define FUZZ_FAULT_INJECTION_H_

// Makes one system call of a run fail, the disk it writes to fill up, a
// file system refuse what it is asked, or a file pass for a device that
// fills, for the harnesses and the tests that check the programs' failure
// paths. What uses it is linked with `-Wl,--wrap=` for each call below (the
// library fault_injection in fuzz/CMakeLists.txt carries the options), so
// that the product's calls into the C library come here first; nothing of
// this is in the programs, and no product code knows of it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

enum class Call : uint8_t {
  kOpen,
  kRead,
  kWrite,
  kPread,
  kPwrite,
  kCopyFileRange,
  kFsync,
  kFtruncate,
  kRename,
  kClose,
  kCount
};

// What to do to the call: fail it with an errno, or let it move only part
// of the bytes it was asked to (a short read or write, which is no error).
enum class Harm : uint8_t { kEnospc, kEio, kEfbig, kEacces, kEintr, kShort };

struct FaultPlan {
  Call call = Call::kWrite;
  uint32_t nth = 0;  // which call of that kind, from 0
  Harm harm = Harm::kEio;
};

// Reads a plan from 2 bytes: the call and the harm from the first, which
// call from the second.
FaultPlan read_fault_plan(uint8_t first, uint8_t second);

std::string describe(const FaultPlan& plan);

// While a FaultArmed lives, the plan's call is harmed once. Reads (read and
// pread) are counted only once a file has been created (an open with
// O_CREAT): what the programs read before they write anything is the
// archive's index and the bytes of sources they compare, and a failed read
// there is not a failure path but other input.
class FaultArmed {
 public:
  explicit FaultArmed(const FaultPlan& plan);
  ~FaultArmed();
  FaultArmed(const FaultArmed&) = delete;
  FaultArmed& operator=(const FaultArmed&) = delete;

  // True once the call was harmed.
  static bool fired();
  // True once the call was harmed in a way that no run may hide: a run that
  // is then reported as the model's success has lost the failure.
  static bool must_show();
};

// While a FullDisk lives, the files opened for writing since it was made
// share `room` bytes, as on a disk that fills up: a write, pwrite or
// copy_file_range into one of them moves what still fits, and once nothing
// fits fails with ENOSPC. Space is never given back, by a removal or
// otherwise, so that a full disk stays full however often a run tries again.
class FullDisk {
 public:
  explicit FullDisk(uint64_t room);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
};

// A step on a file that a PathFault fails, on a path the program names.
enum class Step : uint8_t {
  kCreate,       // an open that would make the file (O_CREAT, none there)
  kOpenToWrite,  // an open for writing of a file that is there
  kWrite,        // write, pwrite or copy_file_range into a file opened there
  kFsync,        // fsync of a file opened there for writing
  kClose,        // close of a file opened there for writing (closed anyway)
  kRename        // rename or renameat2 from or to there
};

// Fails `step` with `error` on the paths that begin with `prefix`, as the
// program spells them (relative to its working directory): "out/" for a
// destination, "" for every path.
struct PathFault {
  Step step;
  std::string prefix;
  int error;
};

// While a PathFaults lives, each of its faults fails every call it names,
// so that a file system that refuses something stays refusing however often
// a run tries again.
class PathFaults {
 public:
  explicit PathFaults(std::vector<PathFault> faults);
  ~PathFaults();
  PathFaults(const PathFaults&) = delete;
  PathFaults& operator=(const PathFaults&) = delete;
};

// A file system mounted read-only under `prefix`: nothing there is made,
// opened for writing or renamed (EROFS), while it may be read. An exclusive
// create of a name that is there still fails with EEXIST, which the kernel
// checks first.
std::vector<PathFault> read_only(const std::string& prefix);

// A file system under `prefix` whose inode table is full: no file is made
// there (ENOSPC), while the files that are there may be written.
std::vector<PathFault> no_free_inode(const std::string& prefix);

// While a FillingDevice lives, the regular file at `path` (as the program
// spells it) stands in for a character device that takes `room` bytes: stat,
// lstat and fstat report it as one, of no size, a write or pwrite into it
// moves what still fits, and once nothing fits fails with ENOSPC, as a
// device that fills does; copy_file_range into it fails with EINVAL, as
// into any device. What fits lands in the file, so that a test can see how
// far the device was written.
class FillingDevice {
 public:
  FillingDevice(std::string path, uint64_t room);
  ~FillingDevice();
  FillingDevice(const FillingDevice&) = delete;
  FillingDevice& operator=(const FillingDevice&) = delete;
};

}  // namespace fuzz

#endif  // FUZZ_FAULT_INJECTION_H_
