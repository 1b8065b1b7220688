#ifndef COMMON_WIDE_TEXT_H_
#define COMMON_WIDE_TEXT_H_

// Windows: text between the code pages paths and reports are held in and
// the UTF-16 of the system's wide-character calls (wide_text_windows.cc).
// Not for the programs.

#include <windows.h>

#include <string>
#include <string_view>

namespace common {

// `text`, in `code_page`, as UTF-16. Empty when the text is, or when `flags`
// holds MB_ERR_INVALID_CHARS and the text a sequence that `code_page` does
// not define.
std::wstring to_wide(std::string_view text, UINT code_page, DWORD flags = 0);

// `wide` in `code_page`, with "?" for each character it lacks.
std::string from_wide(std::wstring_view wide, UINT code_page);

// A path, held in UTF-8, as the wide-character calls take it to reach the
// file it names: as it is while its full path is short enough for every call
// (windows_names::kShortPathLimit), otherwise that full path in its long form
// (windows_names::long_path_form), which the system takes as it stands, up to
// kLongestPath. The long form is made here, so that "." and "..", "/" and
// trailing dots and blanks are read as the system reads them in a short path.
// A path that GetFullPathName cannot make full, or that names a device, is
// given as it is.
std::wstring wide_path(const std::string& path);

// Text held in UTF-8 (a name, a word to show) as UTF-16, unchanged: for a
// path that a call is to reach, wide_path.
std::wstring wide_text(const std::string& text);

}  // namespace common

#endif  // COMMON_WIDE_TEXT_H_
