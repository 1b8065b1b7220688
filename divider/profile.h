#ifndef DIVIDER_PROFILE_H_
#define DIVIDER_PROFILE_H_

#include <string_view>

#include "common/index.h"

namespace divider {

// Everything that tells the two programs apart.
struct DividerProfile {
  std::string_view name;    // the program's, as its manual page is called
  std::string_view banner;  // ends in "\n"
  std::string_view usage;   // ends in "\n"
  common::ReadIndexFn read_index;
};

}  // namespace divider

#endif  // DIVIDER_PROFILE_H_
