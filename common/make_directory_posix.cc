#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "common/make_directory.h"
#include "common/string_printf.h"

namespace common {

DirectoryStep make_directory(const std::string& path, std::string* reason) {
  const char* call = "mkdir";
  if (::mkdir(path.c_str(), 0777) == 0) return DirectoryStep::kMade;
  if (errno == EEXIST) {
    struct stat st;
    call = "lstat";
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return DirectoryStep::kLink;
      if (!S_ISDIR(st.st_mode)) return DirectoryStep::kNotDirectory;
      return DirectoryStep::kFound;
    }
  }
  *reason = string_printf("%s: %s", call, std::strerror(errno));
  return DirectoryStep::kFailed;
}

}  // namespace common
