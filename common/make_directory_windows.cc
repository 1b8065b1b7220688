#include <windows.h>

#include "common/make_directory.h"
#include "common/platform.h"
#include "common/wide_text.h"

namespace common {

DirectoryStep make_directory(const std::string& path, std::string* reason) {
  const std::wstring wide = wide_path(path);
  if (::CreateDirectoryW(wide.c_str(), nullptr)) return DirectoryStep::kMade;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // A junction leads wherever it was pointed, as a symbolic link does.
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return DirectoryStep::kLink;
      }
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return DirectoryStep::kNotDirectory;
      }
      return DirectoryStep::kFound;
    }
  }
  *reason = last_failure();
  return DirectoryStep::kFailed;
}

}  // namespace common
