#ifndef COMMON_WINDOW_H_
#define COMMON_WINDOW_H_

namespace common {

// What a program can see of the console it was started in.
struct ConsoleShare {
  // Processes attached to the console, this one included; 0 when there is
  // no console (Windows' GetConsoleProcessList, which fails then) or the
  // platform has no such notion.
  unsigned processes = 0;
  bool input_is_console = false;   // standard input is the console itself
  bool output_is_console = false;  // standard output is the console itself
  // The console has a window that can be seen: false for one made without
  // a window (CREATE_NO_WINDOW) or whose window is hidden, which no one can
  // read or type into.
  bool window_visible = false;
};

// True when the window would close with the report unread: the console is
// the program's own alone (Windows made it for a double-click or a drop on
// the program), it has a window on the screen, and standard input and
// output are that console. Anything that runs the programs unattended (a
// script, a shell, a redirection, a program that starts them with a hidden
// console, wine without a console) fails one of these, so it never waits.
bool should_hold_window(const ConsoleShare& share);

// The line printed before waiting, "\n" ended.
inline constexpr char HOLD_WINDOW_LINE[] =
    "Press any key to close this window.\n";

}  // namespace common

#endif  // COMMON_WINDOW_H_
