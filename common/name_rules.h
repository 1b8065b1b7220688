#ifndef COMMON_NAME_RULES_H_
#define COMMON_NAME_RULES_H_

// What each platform does with names and paths, as pure functions, so that
// the rules of both are compiled and tested on every host. The seam
// (platform.h) applies the host's own: ends_path_component,
// is_altered_component, native_separators, is_help_word and, on Windows, the
// long form of a path.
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

// A full path (absolute, normalised, "\" between its components, as
// GetFullPathName gives it) shorter than this many UTF-16 units reaches
// every call as it is: MAX_PATH (260 with the closing 0) less the 12 that a
// directory's path keeps for a file's 8.3 name in it. A longer one reaches
// them only in its long form (long_path_form).
inline constexpr std::size_t kShortPathLimit = 248;

// The most UTF-16 units a path in its long form may hold: the system's
// counted strings are at most 65535 bytes, their closing 0 included.
inline constexpr std::size_t kLongestPath = 32766;

// The long form of `full`, a full path as GetFullPathName gives it, which
// the system takes as it stands, past MAX_PATH: "\\?\" before a drive's path
// ("\\?\C:\Games\A.PAK"), "\\?\UNC\" in place of the two backslashes of a
// share's ("\\?\UNC\server\share\A.PAK"). A path already in that form, or
// a device's ("\\.\NUL"), is given back as it is.
std::string long_path_form(std::string_view full);

}  // namespace windows_names

}  // namespace common

#endif  // COMMON_NAME_RULES_H_
