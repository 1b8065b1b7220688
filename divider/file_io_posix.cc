#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "divider/console.h"
#include "divider/file_io.h"

namespace divider {
namespace {

int fd_of(const File& file) { return static_cast<int>(file.handle()); }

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
  // O_NONBLOCK keeps a pipe's open from waiting for a writer; it is dropped
  // once the file is known to be regular, where it has no effect anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::nullopt;
  }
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
  while (done < bytes.size()) {
    const ssize_t n =
        ::write(fd_of(file), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing (a file size limit reached with SIGXFSZ
    // ignored reports an error, but be safe) would loop forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

CreateOutcome create_output(const std::string& path, const File& archive,
                            File* out) {
  // Open without O_TRUNC, so that nothing is lost before the file is known
  // not to be the archive; truncate afterwards.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return CreateOutcome::kFailed;
  File file(fd);
  struct stat st;
  struct stat archive_st;
  if (::fstat(fd, &st) != 0 || ::fstat(fd_of(archive), &archive_st) != 0) {
    return CreateOutcome::kFailed;
  }
  if (st.st_dev == archive_st.st_dev && st.st_ino == archive_st.st_ino) {
    return CreateOutcome::kIsArchive;
  }
  // Devices such as /dev/null cannot be truncated and need not be.
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    return CreateOutcome::kFailed;
  }
  *out = std::move(file);
  return CreateOutcome::kCreated;
}

bool close_file(File& file) {
  if (!file.is_open()) return true;
  // After a failed close the descriptor is gone all the same; never retry.
  return ::close(static_cast<int>(file.release())) == 0;
}

void prepare_process() { ::signal(SIGXFSZ, SIG_IGN); }

std::vector<std::string> argument_words(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string report_text(const std::string& word) { return word; }

std::string native_entry_name(std::string_view name) {
  std::string native(name);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

bool is_altered_by_platform(std::string_view /*path*/,
                            std::size_t /*name_start*/) {
  return false;
}

std::size_t path_length(std::string_view path) { return path.size(); }

namespace {

class StandardOutput final : public Console {
 public:
  void write(std::string_view text) override {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n =
          ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nowhere left to report to
      done += static_cast<std::size_t>(n);
    }
  }
};

}  // namespace

Console& standard_output() {
  static StandardOutput console;
  return console;
}

}  // namespace divider
