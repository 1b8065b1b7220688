#ifndef TESTING_FUSE_IMAGES_H_
#define TESTING_FUSE_IMAGES_H_

// Linux only: file systems that users divide onto from USB sticks and
// Windows partitions (FAT, exFAT, NTFS), made as image files in a test's
// scratch directory and mounted there through the FUSE drivers that Debian
// ships, so that no device is ever touched.

#include <filesystem>
#include <string>
#include <vector>

#include "testing/private_mounts.h"

namespace testing_support {

// How one kind of image is made and mounted: the command that formats the
// image (its path appended) and the one that mounts it (the image's path
// and the mount point appended).
struct FuseDriver {
  std::string label;
  std::vector<std::string> format;
  std::vector<std::string> mount;
  // The driver mounts a block device only: the image is attached to a loop
  // device first (root only).
  bool block_device = false;
  // Two names that differ only in case are one file.
  bool ignores_case = true;
};

// fusefat on FAT (case ignored, each spelling numbered apart), exFAT
// through exfat-fuse on a loop device (each spelling numbered apart too),
// NTFS through lowntfs-3g with case ignored, and through ntfs-3g as it is,
// which tells case apart.
std::vector<FuseDriver> fuse_drivers();

// An image mounted on a directory of a scratch directory, unmounted (and
// its driver gone) when the object goes, whatever the test did. Declare it
// after the scratch directory it lies in.
class FuseImage {
 public:
  // Formats an image of 32 MiB at `image` and mounts it on the new
  // directory `target`, through a loop device where the driver needs a
  // block device; the loop device is detached once the driver lets it go,
  // whatever the test does. Returns why that cannot be had here (a driver
  // or a formatter missing, no FUSE, no loop device), or "" once it is
  // mounted.
  std::string mount(const FuseDriver& driver,
                    const std::filesystem::path& image,
                    const std::filesystem::path& target);

 private:
  ScratchMounts mounts_;
};

}  // namespace testing_support

#endif  // TESTING_FUSE_IMAGES_H_
