#ifndef TESTING_PRIVATE_MOUNTS_H_
#define TESTING_PRIVATE_MOUNTS_H_

// Linux only: for tests that mount small or read-only file systems to make
// writes fail in ways root cannot override.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Moves this process into a mount namespace of its own, once, so that the
// mounts a test makes vanish with the process even when a test dies midway,
// and the rest of the machine never sees them. Returns why that cannot be
// had here, or "" once it is in place.
std::string enter_private_mount_namespace();

// The tmpfs mounts of one test, in the private mount namespace; each is
// detached when the object goes, so declare it after the scratch directory
// the mounts lie in, which can then go too.
class TmpfsMounts {
 public:
  TmpfsMounts() = default;
  TmpfsMounts(const TmpfsMounts&) = delete;
  TmpfsMounts& operator=(const TmpfsMounts&) = delete;
  ~TmpfsMounts();

  // Makes the directory `target` and mounts a tmpfs with `options` on it.
  // Returns why that is not allowed here, or "" on success.
  std::string mount(const std::filesystem::path& target,
                    const std::string& options);

 private:
  std::vector<std::filesystem::path> mounts_;
};

}  // namespace testing_support

#endif  // TESTING_PRIVATE_MOUNTS_H_
