/*
 * Converts text to and from UTF-16 and prepares paths for the wide-character calls. Both
 * converters call the system twice, first to measure and then to fill a string of that length.
 * wide_path builds on them, going back through UTF-8 because long_path_form works on that.
 */
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/name_rules.h"
#include "common/wide_text.h"

namespace common {

std::wstring to_wide(std::string_view text, UINT code_page, DWORD flags) {
  // The system call reports a size of 0 as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  // A failed measurement gives 0, hence an empty result. The explicit size means no terminating
  // null is counted.
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(),
                        length);
  return wide;
}

std::string from_wide(std::wstring_view wide, UINT code_page) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Without a best fit, a character the code page lacks shows as "?" rather
  // than as a look-alike, which would show a name the path does not have.
  // UTF-8 lacks nothing and takes neither setting.
  const bool lossy = code_page != CP_UTF8 && ::GetACP() != CP_UTF8;
  // CP_ACP can itself stand for UTF-8, which comparing code_page alone would miss.
  const DWORD flags = lossy ? WC_NO_BEST_FIT_CHARS : 0;
  const char* fallback = lossy ? "?" : nullptr;
  const int length = ::WideCharToMultiByte(code_page, flags, wide.data(), size,
                                           nullptr, 0, fallback, nullptr);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(),
                        length, fallback, nullptr);
  return text;
}

std::wstring wide_text(const std::string& text) {
  return to_wide(text, CP_UTF8);
}

std::wstring wide_path(const std::string& path) {
  std::wstring wide = wide_text(path);
  if (wide.empty()) return wide;
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length =
      ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // The measured size counts the terminating null, the filled length does not: "C:\a" gives 5,
  // then 4. A length not below size means the path outgrew the buffer, as when the current
  // directory changes between the calls.
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.size() < windows_names::kShortPathLimit ||
      full.starts_with(L"\\\\.\\")) {
    return wide;
  }
  return wide_text(windows_names::long_path_form(from_wide(full, CP_UTF8)));
}

}  // namespace common
