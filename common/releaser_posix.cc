#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "common/releaser.h"

namespace common {
namespace {

// The files handed over, and the thread that closes them in turn. A file
// system that discards freed blocks at once is ext4 mounted with `discard`
// and without a journal.
class Releaser {
 public:
  // Takes `file` to close, once fewer than kMostHeld files (and, besides
  // the first, kMostHeldBytes bytes) wait for their turn. Closes it at once
  // when no thread can be started.
  void close_later(File file, uint64_t size) {
    std::unique_lock lock(mutex_);
    if (!started_ && !start()) {
      lock.unlock();
      close_file(file);
      return;
    }
    changed_.wait(lock, [&] {
      return held_.empty() ||
             (held_.size() < kMostHeld && held_bytes_ + size <= kMostHeldBytes);
    });
    held_.push_back({static_cast<int>(file.release()), size});
    held_bytes_ += size;
    changed_.notify_all();
  }

  // Returns once every file handed over is closed, so that what failed for
  // want of room or of an inode may be tried again. Whether one was still
  // open when the call failed cannot be told here: the thread may have
  // closed it since, freeing the room just too late.
  void wait_until_all_closed() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_.empty(); });
  }

 private:
  static constexpr std::size_t kMostHeld = 8;
  static constexpr uint64_t kMostHeldBytes = uint64_t{64} << 20;

  struct Held {
    int fd;
    uint64_t size;
  };

  // With every signal held back in the thread, so that an interrupt is
  // handled by the run's own thread, which knows what to remove.
  bool start() {
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread([this] { work(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started_;
  }

  // A file stays in `held_` while it is being closed, so that
  // wait_until_all_closed() returns only once its blocks are free.
  [[noreturn]] void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !held_.empty(); });
      const Held next = held_.front();
      lock.unlock();
      ::close(next.fd);
      lock.lock();
      held_.erase(held_.begin());
      held_bytes_ -= next.size;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Held> held_;
  uint64_t held_bytes_ = 0;
  bool started_ = false;
};

// Never destroyed: its thread may be closing a file while the process ends.
Releaser& releaser() {
  static Releaser* const instance = new Releaser;
  return *instance;
}

}  // namespace

void close_in_background(File file, uint64_t size) {
  releaser().close_later(std::move(file), size);
}

void wait_for_background_closes() { releaser().wait_until_all_closed(); }

}  // namespace common
