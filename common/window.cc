/*
 * Judges a filled-in ConsoleShare, making no system calls itself.
 */
#include "common/window.h"

namespace common {

bool should_hold_window(const ConsoleShare& share) {
  // Exactly 1, since 0 means no console.
  return share.processes == 1 && share.input_is_console &&
         share.output_is_console && share.window_visible;
}

}  // namespace common
