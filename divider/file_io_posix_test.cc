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

// Dots that Windows would drop make ordinary names here, a backslash in the
// prefix is part of a name, and an empty name adds nothing to the prefix:
// none of these paths leaves it.
struct GluedCase {
  const char* label;
  const char* prefix;
  const char* name;
  const char* path;
};

class GluedDots : public ::testing::TestWithParam<GluedCase> {};

TEST_P(GluedDots, MakeNoParent) {
  const GluedCase& c = GetParam();
  EXPECT_EQ(compose_output_path(std::string(c.prefix), c.name), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, GluedDots,
    ::testing::Values(
        GluedCase{"NameDotThenDotBackslash", "x.", ".\\X", "x../X"},
        GluedCase{"NameDotThenDot", "x.", ".", "x.."},
        GluedCase{"ParentThenDotSlash", "..", "./X", ".../X"},
        GluedCase{"ParentThenDot", "..", ".", "..."},
        GluedCase{"ParentDirThenDotBackslash", "../", ".\\X", ".././X"},
        GluedCase{"BackslashInPrefix", "sub\\.", ".\\X", "sub\\../X"},
        GluedCase{"ParentEndsPrefixThenEmptyName", "sub/..", "", "sub/.."}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace divider
