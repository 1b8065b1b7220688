#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lib/in_process.h"

namespace file_divider {

using common::File;

std::optional<File> memory_file(std::span<const uint8_t> bytes) {
  int fd = -1;
#ifdef __linux__
  fd = ::memfd_create("file_divider", MFD_CLOEXEC);
#endif
  if (fd < 0) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/file_divider.XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a mutable buffer. With the name
    // unlinked at once, the file lasts only as long as its descriptors.
    fd = ::mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    ::unlink(path.c_str());
  }
  File file(fd);
  if (!common::write_all(file, bytes) || !common::seek_to(file, 0)) {
    return std::nullopt;
  }
  return file;
}

std::optional<File> duplicate(const File& file) {
  // The duplicate shares its file position with the original, so seeking one moves both.
  const int fd = ::fcntl(static_cast<int>(file.handle()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return File(fd);
}

struct HostInterrupts::Saved {
  bool to_host_before = false;
};

// The setting is the calling thread's, and while it is the host's nothing
// of the programs' touches the interrupts' actions: a host that changes
// them meanwhile in another thread keeps its change.
HostInterrupts::HostInterrupts() : saved_(std::make_unique<Saved>()) {
  saved_->to_host_before = common::leave_interrupts_to_host(true);
}

HostInterrupts::~HostInterrupts() {
  common::leave_interrupts_to_host(saved_->to_host_before);
}

}  // namespace file_divider
