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
};

// fusefat on FAT (case ignored, each spelling numbered apart), exFAT
// through exfat-fuse, and NTFS through lowntfs-3g with case ignored.
std::vector<FuseDriver> fuse_drivers();

// An image mounted on a directory of a scratch directory, unmounted (and
// its driver gone) when the object goes, whatever the test did. Declare it
// after the scratch directory it lies in.
class FuseImage {
 public:
  // Formats an image of 32 MiB at `image` and mounts it on the new
  // directory `target`. Returns why that cannot be had here (a driver or a
  // formatter missing, no FUSE, a driver that wants a block device), or ""
  // once it is mounted.
  std::string mount(const FuseDriver& driver,
                    const std::filesystem::path& image,
                    const std::filesystem::path& target);

 private:
  ScratchMounts mounts_;
};

}  // namespace testing_support

#endif  // TESTING_FUSE_IMAGES_H_
