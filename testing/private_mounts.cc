/*
 * Mounts tmpfs and FUSE file systems on directories and takes them down again. Both mount methods
 * first enter the private namespace, then create the target, mount on it and record it in mounts_
 * only on success; the destructor walks that record backwards. FUSE drivers and fusermount run as
 * child processes through run_logged, which resolves the program with find_program and appends its
 * output to a log.
 */
#include "testing/private_mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// Compares device numbers: a mounted file system has another st_dev than the directory above it.
// False when either stat fails.
bool is_mount_point(const fs::path& dir) {
  struct stat here;
  struct stat parent;
  return ::stat(dir.c_str(), &here) == 0 &&
         ::stat(dir.parent_path().c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

}  // namespace

std::string enter_private_mount_namespace() {
  // The static initialiser runs once, so later calls return the first outcome, a failure included.
  static const std::string failure = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    }
    // A new namespace copies the propagation of the old one; while / stays shared, mounts made
    // here would still spread to the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    return "";
  }();
  return failure;
}

std::string find_program(const std::string& name) {
  std::string dirs = ::getenv("PATH") ? ::getenv("PATH") : "";
  // Appended last, so a program found in the caller's PATH wins.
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

int run_logged(std::vector<std::string> argv, const fs::path& log) {
  // `argv` must hold at least the program's name.
  argv[0] = find_program(argv[0]);
  if (argv[0].empty()) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // A failed redirection ends the child with 126 and a failed execv with 127, so the caller sees
    // those as exit statuses, not as -1. _exit keeps the child from flushing stdio buffers copied
    // from the parent.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(out, 2) < 0) {
      ::_exit(126);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    // execv needs the closing null; the pointers lead into `argv`, which must not change from here
    // on.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string log_text(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  std::string text;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    text += (text.empty() ? "" : "; ") + line;
  }
  return text;
}

ScratchMounts::~ScratchMounts() {
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
    const fs::path& target = it->target;
    if (!it->fuse || run_logged({"fusermount", "-u", target.string()},
                                target.string() + ".log") != 0) {
      ::umount2(target.c_str(), MNT_DETACH);
    }
    // A FUSE driver writes its image back as it leaves; the scratch
    // directory that holds the image goes next.
    for (int i = 0; it->fuse && i < 200 && is_mount_point(target); ++i) {
      // Waits at most 200 times 10 ms, about two seconds, for each FUSE mount.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

std::string ScratchMounts::mount_tmpfs(const fs::path& target,
                                       const std::string& options) {
  const std::string no_namespace = enter_private_mount_namespace();
  if (!no_namespace.empty()) return no_namespace;
  fs::create_directory(target);
  if (::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return "mount -t tmpfs: " + std::string(std::strerror(errno));
  }
  mounts_.push_back({target, false});
  return "";
}

bool ScratchMounts::mount_fuse(const std::vector<std::string>& command,
                               const fs::path& target, const fs::path& log) {
  enter_private_mount_namespace();
  fs::create_directory(target);
  // An exit status of 0 alone is not enough: the target must also have become a mount point.
  if (run_logged(command, log) != 0 || !is_mount_point(target)) return false;
  mounts_.push_back({target, true});
  return true;
}

}  // namespace testing_support
