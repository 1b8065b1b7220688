#ifndef COMMON_INTERRUPTS_H_
#define COMMON_INTERRUPTS_H_

// What the platform files share about interrupts (platform.h:
// remove_on_interrupt): the file code arms the removal of a file it makes
// in the step that makes it, and the standard output tells the handler
// whether the report's last line is open. Not for the programs.

#ifndef _WIN32
#include <signal.h>
#endif

#include <string>
#include <string_view>

#include "common/platform.h"

namespace common {

// Holds interrupts back while it lives; one that arrives meanwhile is
// handled when it ends. POSIX: the signals are blocked; holds nest.
// Windows: a lock the handler waits for, which the standard output takes
// too, so that a notice is the report's last text; holds do not nest.
class InterruptsHeld {
 public:
  InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
  ~InterruptsHeld();

#ifndef _WIN32
 private:
  sigset_t before_;
#endif
};

// remove_on_interrupt, called with interrupts held, so that the handler
// never sees a path or a text half written.
void arm_removal(const std::string& path, const InterruptNotice& notice);

// Called with interrupts held once a new file has its name (rename_over):
// nothing is removed any more, and an interrupt no longer ends the program.
void end_interrupts();

// Whether the last text standard output took left its line open (did not
// end in a line end): the notice then starts on a line of its own.
// Windows: called with interrupts held.
void set_report_line_open(bool open);

#ifdef _WIN32
// `text` with each "\n" made the console's "\r\n" (console_windows.cc).
std::string with_crlf(std::string_view text);

// Writes `text` to standard output as it is; what cannot be delivered is
// dropped (console_windows.cc).
void write_report(std::string_view text);
#endif

}  // namespace common

#endif  // COMMON_INTERRUPTS_H_
