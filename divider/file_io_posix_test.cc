// What the POSIX build does that the Windows build does not.

#include <gtest/gtest.h>

#include <string>

#include "divider/output_path.h"

namespace divider {
namespace {

TEST(ComposeOutputPath, MakesBackslashesNative) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "BG\\A.BMP"),
            "out/BG/A.BMP");
}

}  // namespace
}  // namespace divider
