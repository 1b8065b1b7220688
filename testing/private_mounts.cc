#include "testing/private_mounts.h"

#include <errno.h>
#include <sched.h>
#include <sys/mount.h>

#include <cstring>

namespace testing_support {

std::string enter_private_mount_namespace() {
  static const std::string failure = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    return "";
  }();
  return failure;
}

TmpfsMounts::~TmpfsMounts() {
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
    ::umount2(it->c_str(), MNT_DETACH);
  }
}

std::string TmpfsMounts::mount(const std::filesystem::path& target,
                               const std::string& options) {
  const std::string no_namespace = enter_private_mount_namespace();
  if (!no_namespace.empty()) return no_namespace;
  std::filesystem::create_directory(target);
  if (::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return "mount -t tmpfs: " + std::string(std::strerror(errno));
  }
  mounts_.push_back(target);
  return "";
}

}  // namespace testing_support
