#include "common/version.h"

#include "common/platform.h"

// Set by the build from the project's version, so that no release can show
// another one than its packages.
#ifndef DIVIDER_VERSION
#error "DIVIDER_VERSION must be defined by the build"
#endif
#ifndef DIVIDER_PACKAGE_NAME
#error "DIVIDER_PACKAGE_NAME must be defined by the build"
#endif

namespace common {

bool is_version_request(std::span<const std::string> args) {
  return args.size() == 1 && args[0] == "--version" && !path_exists(args[0]);
}

std::string version_line(std::string_view program) {
  return std::string(program) + " (" DIVIDER_PACKAGE_NAME ") " DIVIDER_VERSION
                                "\n";
}

}  // namespace common
