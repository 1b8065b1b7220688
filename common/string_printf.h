#ifndef COMMON_STRING_PRINTF_H_
#define COMMON_STRING_PRINTF_H_

#include <string>

namespace common {

// What printf would print for `fmt` and its arguments, as a string.
std::string string_printf(const char* fmt, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace common

#endif  // COMMON_STRING_PRINTF_H_
