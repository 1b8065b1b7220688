#ifndef TESTING_PRIVATE_MOUNTS_H_
#define TESTING_PRIVATE_MOUNTS_H_

// Linux only: for tests that mount file systems on directories of their
// scratch directory (small or read-only ones to make writes fail in ways
// root cannot override, images through FUSE drivers), so that no mount
// outlives its test and the rest of the machine never sees one.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Moves this process into a mount namespace of its own, once, so that the
// mounts a test makes vanish with the process even when a test dies midway,
// and the rest of the machine never sees them. Returns why that cannot be
// had here, or "" once it is in place.
std::string enter_private_mount_namespace();

// The program `name` in PATH or in the system's sbin directories, where
// formatters and mount helpers live though an ordinary user's PATH lacks
// them; "" when none.
std::string find_program(const std::string& name);

// Runs `argv`, its program found by find_program, with its output appended
// to `log`, and waits for it. Returns its exit status, or -1 when it could
// not be run or did not exit. A driver that goes into the background keeps
// no pipe of ours open.
int run_logged(std::vector<std::string> argv, const std::filesystem::path& log);

// The lines `log` holds, on one line: what a command said of why it failed.
std::string log_text(const std::filesystem::path& log);

// The mounts of one test, each on a directory it makes in the test's
// scratch directory and unmounted when the object goes, the latest first;
// so declare it after the scratch directory, which can then go too.
class ScratchMounts {
 public:
  ScratchMounts() = default;
  ScratchMounts(const ScratchMounts&) = delete;
  ScratchMounts& operator=(const ScratchMounts&) = delete;
  ~ScratchMounts();

  // Makes the directory `target` and mounts a tmpfs with `options` on it,
  // in the private mount namespace. Returns why that is not allowed here,
  // or "" on success.
  std::string mount_tmpfs(const std::filesystem::path& target,
                          const std::string& options);

  // Makes the directory `target` and runs the FUSE driver `command`, whose
  // last argument is `target`, with its output in `log`. The driver, a
  // child, lives in the private mount namespace where that can be had;
  // elsewhere the mount is an ordinary user's FUSE mount. True once a file
  // system is mounted on `target`; unmounting it waits for the driver to
  // write back what it holds.
  bool mount_fuse(const std::vector<std::string>& command,
                  const std::filesystem::path& target,
                  const std::filesystem::path& log);

 private:
  struct Mount {
    std::filesystem::path target;
    bool fuse = false;
  };
  std::vector<Mount> mounts_;
};

}  // namespace testing_support

#endif  // TESTING_PRIVATE_MOUNTS_H_
