#ifndef COMMON_STOP_REQUEST_H_
#define COMMON_STOP_REQUEST_H_

// How a library's host stops a division or a rebuild it called, without a
// signal handler of the programs': the copies ask between their pieces
// whether the calling thread's host wants the run to stop. The programs set
// no question, and their runs never stop so.

#include <functional>

namespace common {

// Sets `ask` as the calling thread's question while it lives (nullptr or an
// empty function: none), and puts back the one before it.
class StopQuestion {
 public:
  explicit StopQuestion(const std::function<bool()>* ask);
  StopQuestion(const StopQuestion&) = delete;
  StopQuestion& operator=(const StopQuestion&) = delete;
  ~StopQuestion();

 private:
  const std::function<bool()>* before_;
  bool stopped_before_;
};

// Whether the calling thread's host asks its run to stop: false without a
// question. Once the answer is yes it stays yes while the question is set,
// so that every later step of the run sees the stop too.
bool stop_requested();

// Whether the calling thread has a question: a copy then moves its bytes in
// pieces short enough that the question is asked often.
bool stop_asked();

}  // namespace common

#endif  // COMMON_STOP_REQUEST_H_
