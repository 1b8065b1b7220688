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

// Keeps the host's actions for the interrupts while it lives, and puts
// them back: the programs' runs set their own (the first file armed for
// removal installs handlers that end the process; a rename into place
// ignores interrupts from there on), which are a program's choices, not a
// host's. On Windows, where the library serves the programs alone, it
// keeps nothing.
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
