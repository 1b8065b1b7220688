#ifndef FUZZ_FAULT_INJECTION_H_
#define FUZZ_FAULT_INJECTION_H_

// Makes one system call of a run fail, or the disk it writes to fill up,
// for the harnesses and the tests that check the programs' failure paths.
// What uses it is linked with `-Wl,--wrap=` for each call below (the
// library fault_injection in fuzz/CMakeLists.txt carries the options), so
// that the product's calls into the C library come here first; nothing of
// this is in the programs, and no product code knows of it.

#include <cstdint>
#include <span>
#include <string>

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

}  // namespace fuzz

#endif  // FUZZ_FAULT_INJECTION_H_
