#ifndef COMMON_NAME_RULES_H_
#define COMMON_NAME_RULES_H_

// What each platform does with names and paths, as pure functions, so that
// the rules of both are compiled and tested on every host. The seam
// (platform.h) applies the host's own: ends_path_component,
// is_altered_component, native_separators, is_help_word and path_length.
// Paths are held as the seam holds them: bytes on POSIX, UTF-8 on Windows.

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

namespace posix_names {

// "/" only: a backslash is a character of a name.
bool ends_component(char c);

// Each backslash, the separator of the stored entry names, made "/".
std::string native_separators(std::string text);

// "--help" or "-h".
bool is_help_word(std::string_view word);

}  // namespace posix_names

namespace windows_names {

// "\", "/" and the ":" that ends a drive ("C:").
bool ends_component(char c);

// Where the last component of `path` begins: after its last separator
// (ends_component), or at 0.
std::size_t last_component_start(std::string_view path);

// True for a name Windows keeps for a device in every directory: CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, COM and LPT followed by a superscript 1,
// 2 or 3, and the console's CONIN$ and CONOUT$; in any case, with or without
// an extension, blanks before the extension ignored.
bool is_device_name(std::string_view component);

// True when Windows would not put a file whose path has `component` (not
// empty) where that name says, or cannot name a file so: a device name, a
// name that ends in a dot or a blank, which Windows drops, or one holding a
// character no Windows file name may hold (the controls 01-1F and < > " | ? *).
bool is_altered_component(std::string_view component);

// "--help", "-h" or "/?".
bool is_help_word(std::string_view word);

// The Unicode characters of `path`, UTF-8: the length Windows counts.
std::size_t path_length(std::string_view path);

}  // namespace windows_names

}  // namespace common

#endif  // COMMON_NAME_RULES_H_
