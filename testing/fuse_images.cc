#include "testing/fuse_images.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// A loop device attached to an image file for as long as the object lives
// or anything holds the device open: it is attached with autoclear, so the
// system detaches it at its last close, which a test that dies midway
// makes too.
class LoopDevice {
 public:
  LoopDevice() = default;
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Attaches `image`. Returns why it cannot be, or "". Another test may
  // take the free device first: then the next free one is tried.
  std::string attach(const fs::path& image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
      return "/dev/loop-control cannot be opened: " +
             std::string(std::strerror(errno));
    }
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    std::string why = image.string() + " cannot be opened";
    for (int attempt = 0; backing >= 0 && attempt < 20; ++attempt) {
      const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) {
        why = "no free loop device: " + std::string(std::strerror(errno));
        break;
      }
      char name[32];
      std::snprintf(name, sizeof name, "/dev/loop%d", number);
      const int fd = ::open(name, O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        why = std::string(name) + " cannot be opened: " + std::strerror(errno);
        break;
      }
      loop_config config = {};
      config.fd = static_cast<uint32_t>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
        fd_ = fd;
        path_ = name;
        why.clear();
        break;
      }
      const int error = errno;
      why = std::string("LOOP_CONFIGURE on ") + name + ": " +
            std::strerror(error);
      ::close(fd);
      if (error != EBUSY) break;
    }
    if (backing >= 0) ::close(backing);
    ::close(control);
    return why;
  }

  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

std::vector<FuseDriver> fuse_drivers() {
  return {
      {"FatThroughFusefat", {"mkfs.vfat"}, {"fusefat", "-o", "rw+"}},
      {"ExfatThroughExfatFuse", {"mkfs.exfat"}, {"mount.exfat-fuse"}, true},
      {"NtfsIgnoringCase",
       {"mkntfs", "-F", "-Q"},
       {"lowntfs-3g", "-o", "ignore_case"}},
      {"NtfsTellingCaseApart",
       {"mkntfs", "-F", "-Q"},
       {"ntfs-3g"},
       false,
       false},
  };
}

std::string FuseImage::mount(const FuseDriver& driver, const fs::path& image,
                             const fs::path& target) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse cannot be opened: " + std::string(std::strerror(errno));
  }
  for (const std::string& program : {driver.format[0], driver.mount[0]}) {
    if (find_program(program).empty()) return program + " is not installed";
  }
  {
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
  // The driver holds the device open while it runs; ours closes as the
  // function returns, after which the device goes with the driver.
  LoopDevice loop;
  if (driver.block_device) {
    const std::string why = loop.attach(image);
    if (!why.empty()) {
      return driver.mount[0] + " needs a loop device: " + why;
    }
  }
  std::vector<std::string> mount = driver.mount;
  mount.push_back(driver.block_device ? loop.path() : image.string());
  mount.push_back(target.string());
  if (!mounts_.mount_fuse(mount, target, log)) {
    return driver.mount[0] +
           " cannot mount an image file here: " + log_text(log);
  }
  return "";
}

}  // namespace testing_support
