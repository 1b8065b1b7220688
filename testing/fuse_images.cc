/*
 * Puts a file system inside an ordinary file and mounts it through FUSE. The driver table supplies
 * the argument lists, to which mounting appends the paths before it formats the image and then
 * attaches it. The first step that fails returns its reason as text, so an empty string alone
 * means success.
 */
#include "testing/fuse_images.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace testing_support {

namespace fs = std::filesystem;

std::vector<FuseDriver> fuse_drivers() {
  return {
      {"FatThroughFusefat", {"mkfs.vfat"}, {"fusefat", "-o", "rw+"}},
      {"ExfatThroughExfatFuse", {"mkfs.exfat"}, {"mount.exfat-fuse"}},
      {"NtfsIgnoringCase",
       {"mkntfs", "-F", "-Q"},
       {"lowntfs-3g", "-o", "ignore_case"}},
  };
}

std::string FuseImage::mount(const FuseDriver& driver, const fs::path& image,
                             const fs::path& target) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse cannot be opened: " + std::string(std::strerror(errno));
  }
  // Both programs are looked up before the image is created, so a missing one leaves no file
  // behind.
  for (const std::string& program : {driver.format[0], driver.mount[0]}) {
    if (find_program(program).empty()) return program + " is not installed";
  }
  {
    // resize_file needs an existing file, so the stream first creates an empty one; 32u << 20 then
    // extends it to 33554432 bytes.
    std::ofstream made(image, std::ios::binary);
    made.close();
    fs::resize_file(image, 32u << 20);
  }
  const fs::path log = image.string() + ".log";
  std::vector<std::string> format = driver.format;
  format.push_back(image.string());
  if (run_logged(format, log) != 0) {
    return driver.format[0] + " failed: " + log_text(log);
  }
  std::vector<std::string> mount = driver.mount;
  mount.push_back(image.string());
  mount.push_back(target.string());
  if (!mounts_.mount_fuse(mount, target, log)) {
    return driver.mount[0] +
           " cannot mount an image file here: " + log_text(log);
  }
  return "";
}

}  // namespace testing_support
