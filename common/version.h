#ifndef COMMON_VERSION_H_
#define COMMON_VERSION_H_

#include <span>
#include <string>
#include <string_view>

namespace common {

// True when the words ask for the version: the one word "--version", and no
// file of that name exists (an archive called so is read like any other).
bool is_version_request(std::span<const std::string> args);

// What --version prints: the program's name, the package's and the
// project's version, the one the packages carry, "\n" ended.
std::string version_line(std::string_view program);

}  // namespace common

#endif  // COMMON_VERSION_H_
