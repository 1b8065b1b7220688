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

// A path, held in UTF-8, as the wide-character calls take it.
std::wstring wide_path(const std::string& path);

}  // namespace common

#endif  // COMMON_WIDE_TEXT_H_
