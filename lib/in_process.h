#ifndef LIB_IN_PROCESS_H_
#define LIB_IN_PROCESS_H_

// What the library needs of the system beyond the programs' platform layer:
// files with no name, a second handle on an open file, and the host's
// interrupt handling kept as it was.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/platform.h"

namespace file_divider {

// A file that holds `bytes`, positioned at its start, with no name anyone
// else sees; gone once closed. nullopt when none can be made.
std::optional<common::File> memory_file(std::span<const uint8_t> bytes);

// Another handle on the same open file (sharing its position), for a run
// that closes what it is given.
std::optional<common::File> duplicate(const common::File& file);

// Leaves the interrupts to the host in the calling thread while it lives
// (leave_interrupts_to_host): no handler of the programs' is installed, a
// rename into place ignores none and a file armed for removal is the
// thread's own, so an interrupt does what the host makes it do, whenever it
// comes, and calls in other threads are not touched.
class HostInterrupts {
 public:
  HostInterrupts();
  ~HostInterrupts();
  HostInterrupts(const HostInterrupts&) = delete;
  HostInterrupts& operator=(const HostInterrupts&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace file_divider

#endif  // LIB_IN_PROCESS_H_
