#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/wide_text.h"

namespace common {

std::wstring to_wide(std::string_view text, UINT code_page, DWORD flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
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
  const DWORD flags = lossy ? WC_NO_BEST_FIT_CHARS : 0;
  const char* fallback = lossy ? "?" : nullptr;
  const int length = ::WideCharToMultiByte(code_page, flags, wide.data(), size,
                                           nullptr, 0, fallback, nullptr);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(),
                        length, fallback, nullptr);
  return text;
}

std::wstring wide_path(const std::string& path) {
  return to_wide(path, CP_UTF8);
}

}  // namespace common
