/*
 * Keeps the calling thread's stop question and its remembered yes in two thread-local variables,
 * which nested StopQuestion objects save and restore, so they must end in reverse order.
 */
#include "common/stop_request.h"

namespace common {
namespace {

thread_local const std::function<bool()>* question = nullptr;
thread_local bool stopped = false;

}  // namespace

StopQuestion::StopQuestion(const std::function<bool()>* ask)
    : before_(question), stopped_before_(stopped) {
  question = ask != nullptr && *ask ? ask : nullptr;
  stopped = false;
}

StopQuestion::~StopQuestion() {
  question = before_;
  stopped = stopped_before_;
}

bool stop_requested() {
  if (question == nullptr) return false;
  // After a yes the host's function is not called again.
  if (!stopped) stopped = (*question)();
  return stopped;
}

bool stop_asked() { return question != nullptr; }

}  // namespace common
