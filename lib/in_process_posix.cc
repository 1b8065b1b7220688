/*
 * Puts bytes held in memory behind a file descriptor, so that code reading a File needs no second
 * path, and duplicates descriptors. A HostInterrupts object brackets a call: construction records
 * the signal actions and the interrupt flag, destruction puts both back.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "lib/in_process.h"

namespace file_divider {

using common::File;

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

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
  struct sigaction actions[std::size(kInterrupts)];
  bool to_host_before = false;

  void restore() const {
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
      ::sigaction(kInterrupts[i], &actions[i], nullptr);
    }
  }
};

HostInterrupts::HostInterrupts() : saved_(std::make_unique<Saved>()) {
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    ::sigaction(kInterrupts[i], nullptr, &saved_->actions[i]);
  }
  saved_->to_host_before = common::leave_interrupts_to_host(true);
}

HostInterrupts::~HostInterrupts() {
  // Saved actions go back last, so they stand on return.
  common::leave_interrupts_to_host(saved_->to_host_before);
  saved_->restore();
}

}  // namespace file_divider
