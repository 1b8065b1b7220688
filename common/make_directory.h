#ifndef COMMON_MAKE_DIRECTORY_H_
#define COMMON_MAKE_DIRECTORY_H_

#include <string>

namespace common {

// What make_directory found or did at a path.
enum class DirectoryStep {
  kMade,          // there was nothing; now a directory is
  kFound,         // a directory was there, and not through a link
  kLink,          // a symbolic link (POSIX) or any reparse point (Windows),
                  // which is not followed, wherever it leads
  kNotDirectory,  // a file or anything else but a directory
  kFailed,        // it could not be made or looked at
};

// Makes a directory at `path`, with the default permissions, when nothing
// is there; otherwise says what is. The directories before it are taken as
// they are: the caller has looked at each. On kFailed `*reason` gets the
// call that failed and the system's words, as last_failure gives them.
DirectoryStep make_directory(const std::string& path, std::string* reason);

}  // namespace common

#endif  // COMMON_MAKE_DIRECTORY_H_
