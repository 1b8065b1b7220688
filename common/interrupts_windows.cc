#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "common/interrupts.h"
#include "common/platform.h"
#include "common/wide_text.h"

namespace common {
namespace {

// Held while the file to remove changes and while the report is written,
// so that the handler's notice is the report's last text.
std::timed_mutex interrupt_mutex;
std::wstring interrupt_path;
// Set once a rename has put the new file in place: interrupts are ignored.
std::atomic<bool> interrupts_done = false;
std::string interrupt_removed;  // with the console's "\r\n" line ends
std::string interrupt_kept;
bool report_line_open = false;                 // set_report_line_open
std::atomic<bool> interrupts_to_host = false;  // leave_interrupts_to_host

// Runs on a thread of its own when the console is interrupted or closed.
// The file is still open: opened with FILE_SHARE_DELETE it may be deleted,
// and goes once the ending program's handles close. The program ends here,
// with the lock held, so that the main thread neither prints after the
// notice nor makes the next entry's file meanwhile. A report that cannot be
// written (a console whose output is paused) holds the lock in the main
// thread; the interrupt goes ahead after a while all the same.
BOOL WINAPI remove_and_end(DWORD /*event*/) {
  // The host's handlers, installed before this one, come next.
  if (interrupts_to_host) return FALSE;
  const bool locked = interrupt_mutex.try_lock_for(std::chrono::seconds(2));
  // The new file is in place (rename_over): the run ends as complete.
  if (interrupts_done) {
    if (locked) interrupt_mutex.unlock();
    return TRUE;
  }
  if (!interrupt_path.empty()) {
    const bool removed = ::DeleteFileW(interrupt_path.c_str());
    const std::string& notice = removed ? interrupt_removed : interrupt_kept;
    // On a line of its own, unless it begins with its own line end.
    if (report_line_open && !notice.empty() && notice[0] != '\r') {
      write_report("\r\n");
    }
    write_report(notice);
  }
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

InterruptsHeld::InterruptsHeld() { interrupt_mutex.lock(); }

InterruptsHeld::~InterruptsHeld() { interrupt_mutex.unlock(); }

void arm_removal(const std::string& path, const InterruptNotice& notice) {
  static bool installed = false;
  interrupt_path = path.empty() ? std::wstring() : wide_path(path);
  interrupt_removed = with_crlf(notice.removed);
  interrupt_kept = with_crlf(notice.kept);
  if (!installed && !interrupts_to_host) {
    installed = ::SetConsoleCtrlHandler(remove_and_end, TRUE);
  }
}

void remove_on_interrupt(const std::string& path,
                         const InterruptNotice& notice) {
  const InterruptsHeld held;
  arm_removal(path, notice);
}

ArmedRemoval remove_armed_file() {
  const InterruptsHeld held;
  if (interrupt_path.empty()) return ArmedRemoval::kNoneArmed;
  const bool removed = ::DeleteFileW(interrupt_path.c_str());
  interrupt_path.clear();
  return removed ? ArmedRemoval::kRemoved : ArmedRemoval::kKept;
}

void end_interrupts() {
  interrupt_path.clear();
  if (!interrupts_to_host) interrupts_done = true;
}

bool leave_interrupts_to_host(bool host) {
  const InterruptsHeld held;
  const bool before = interrupts_to_host;
  interrupts_to_host = host;
  return before;
}

void set_report_line_open(bool open) { report_line_open = open; }

}  // namespace common
