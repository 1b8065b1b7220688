#ifndef DIVIDER_MAKE_DIRECTORIES_H_
#define DIVIDER_MAKE_DIRECTORIES_H_

#include <cstddef>
#include <optional>
#include <string>

#include "common/console.h"

namespace divider {

// Makes the directories an output path leads into, as far as the entry's
// name places them: `path` is compose_output_path's, which has applied
// every name rule, and the name begins at `name_start` in it. The
// directories from the component the name begins in on (so "out/x" glued
// to "BG\A" makes "out/xBG") are made in turn, each below the one before,
// and each one made is said on `console` ("subdirectory made: DIR\n"); the
// directory the prefix leads into is the user's and is never made. A
// symbolic link (a junction on Windows) where a directory would be is not
// followed, so nothing is made or written outside the destination through
// it. Returns nullopt when every directory is there; otherwise why not, as
// the cause line of the entry's can't-write message gives it.
std::optional<std::string> make_entry_directories(const std::string& path,
                                                  std::size_t name_start,
                                                  common::Console& console);

}  // namespace divider

#endif  // DIVIDER_MAKE_DIRECTORIES_H_
