#include "testing/fuse_images.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/private_mounts.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// The program `name` in PATH or in the system's sbin directories, where
// formatters live though an ordinary user's PATH lacks them; "" when none.
std::string find_program(const std::string& name) {
  std::string dirs = ::getenv("PATH") ? ::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream parts(dirs);
  std::string dir;
  while (std::getline(parts, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// Runs `argv` with its output in `log` and waits for it; the exit status, or
// -1. A driver that goes into the background keeps no pipe of ours open.
int run_quietly(std::vector<std::string> argv, const fs::path& log) {
  argv[0] = find_program(argv[0]);
  if (argv[0].empty()) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(out, 2) < 0) {
      ::_exit(126);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What a command wrote, on one line, for the reason a mount was not had.
std::string text_of(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  std::string text;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    text += (text.empty() ? "" : "; ") + line;
  }
  return text;
}

bool is_mount_point(const fs::path& dir) {
  struct stat here;
  struct stat parent;
  return ::stat(dir.c_str(), &here) == 0 &&
         ::stat(dir.parent_path().c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

}  // namespace

std::vector<FuseDriver> fuse_drivers() {
  return {
      {"FatThroughFusefat", {"mkfs.vfat"}, {"fusefat", "-o", "rw+"}},
      {"ExfatThroughExfatFuse", {"mkfs.exfat"}, {"mount.exfat-fuse"}},
      {"NtfsIgnoringCase",
       {"mkntfs", "-F", "-Q"},
       {"lowntfs-3g", "-o", "ignore_case"}},
  };
}

FuseImage::~FuseImage() {
  if (target_.empty()) return;
  const fs::path log = target_.string() + ".log";
  if (run_quietly({"fusermount", "-u", target_.string()}, log) != 0) {
    ::umount2(target_.c_str(), MNT_DETACH);
  }
  // The driver writes the image back as it leaves; the scratch directory
  // that holds it goes next.
  for (int i = 0; i < 200 && is_mount_point(target_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string FuseImage::mount(const FuseDriver& driver, const fs::path& image,
                             const fs::path& target) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return "/dev/fuse cannot be opened: " + std::string(std::strerror(errno));
  }
  for (const std::string& program : {driver.format[0], driver.mount[0]}) {
    if (find_program(program).empty()) return program + " is not installed";
  }
  // A private mount namespace, where it can be had, keeps the mount from
  // the rest of the machine; the driver, our child, lives in it too.
  enter_private_mount_namespace();
  {
    std::ofstream made(image, std::ios::binary);
    made.close();
    fs::resize_file(image, 32u << 20);
  }
  const fs::path log = image.string() + ".log";
  std::vector<std::string> format = driver.format;
  format.push_back(image.string());
  if (run_quietly(format, log) != 0) {
    return driver.format[0] + " failed: " + text_of(log);
  }
  fs::create_directory(target);
  std::vector<std::string> mount = driver.mount;
  mount.push_back(image.string());
  mount.push_back(target.string());
  if (run_quietly(mount, log) != 0 || !is_mount_point(target)) {
    return driver.mount[0] +
           " cannot mount an image file here: " + text_of(log);
  }
  target_ = target;
  return "";
}

}  // namespace testing_support
