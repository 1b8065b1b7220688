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

  // Attaches `image`. Returns why it cannot be, or "".
  std::string attach(const fs::path& image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
      return "/dev/loop-control cannot be opened: " +
             std::string(std::strerror(errno));
    }
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    const int error = errno;
    ::close(control);
    if (number < 0) {
      return "no free loop device: " + std::string(std::strerror(error));
    }
    char name[32];
    std::snprintf(name, sizeof name, "/dev/loop%d", number);
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    fd_ = ::open(name, O_RDWR | O_CLOEXEC);
    if (backing < 0 || fd_ < 0) {
      if (backing >= 0) ::close(backing);
      return std::string(name) + " cannot be opened: " + std::strerror(errno);
    }
    loop_config config = {};
    config.fd = static_cast<uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    const int configured = ::ioctl(fd_, LOOP_CONFIGURE, &config);
    const int configure_error = errno;
    ::close(backing);
    if (configured != 0) {
      return std::string("LOOP_CONFIGURE on ") + name + ": " +
             std::strerror(configure_error);
    }
    path_ = name;
    return "";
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
