/*
 * Formats twice: once to measure, once to write.
 */
#include "common/string_printf.h"

#include <cstdarg>
#include <cstdio>

namespace common {

std::string string_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up `args`, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    // One more for the terminating NUL, cut off again below.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace common
