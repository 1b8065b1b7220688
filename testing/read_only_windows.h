#ifndef TESTING_READ_ONLY_WINDOWS_H_
#define TESTING_READ_ONLY_WINDOWS_H_

// The read-only attribute of a file on Windows, as attrib +r or a file's
// Properties set it and as files copied from a CD keep it. Hard links to
// one file share it. Windows builds only.

#include <windows.h>

#include <filesystem>

namespace testing_support {

// Sets or clears the attribute, keeping the others. False when the file's
// attributes cannot be read or set.
inline bool set_read_only(const std::filesystem::path& path, bool read_only) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                                 : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  // No attribute at all is spelled FILE_ATTRIBUTE_NORMAL.
  return ::SetFileAttributesW(path.c_str(),
                              wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted);
}

inline bool is_read_only(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace testing_support

#endif  // TESTING_READ_ONLY_WINDOWS_H_
