/*
 * Pins down which entry names are refused and how a prefix and a name become an output path. A
 * table of names checks the refusal alone; the composing tests then show that the same refusal,
 * and a length limit, yield no path.
 */
#include "divider/output_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace divider {
namespace {

struct NameCase {
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char* label;
  const char* name;
  bool refused;
};

class RefusedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RefusedName, Decides) {
  EXPECT_EQ(is_refused_name(GetParam().name), GetParam().refused)
      << GetParam().name;
}

// Refused are a leading separator of either kind, a colon anywhere, and ".." as a whole component;
// dots within a longer component, as in "..A", pass.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedName,
    ::testing::Values(NameCase{"Plain", "A.BIN", false},
                      NameCase{"Empty", "", false},
                      NameCase{"DotsInside", "A..B", false},
                      NameCase{"ThreeDots", "...", false},
                      NameCase{"SingleDot", ".", false},
                      NameCase{"InnerBackslash", "BG\\A.BMP", false},
                      NameCase{"InnerSlash", "BG/A.BMP", false},
                      NameCase{"DotDotPrefix", "..A", false},
                      NameCase{"LeadingBackslash", "\\X", true},
                      NameCase{"LeadingSlash", "/etc", true},
                      NameCase{"Colon", "C:X", true},
                      NameCase{"ColonLate", "AB:", true},
                      NameCase{"ParentBackslash", "..\\X", true},
                      NameCase{"ParentSlash", "../X", true},
                      NameCase{"ParentAlone", "..", true},
                      NameCase{"ParentInside", "A\\..\\B", true},
                      NameCase{"ParentLast", "A/..", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ComposeOutputPath, GluesPrefixWithoutSeparator) {
  // The prefix is plain text, so a directory needs its own trailing separator.
  EXPECT_EQ(compose_output_path(std::string("out"), "A.BIN"), "outA.BIN");
  EXPECT_EQ(compose_output_path(std::string("out/"), "A.BIN"), "out/A.BIN");
  EXPECT_EQ(compose_output_path(std::nullopt, "A.BIN"), "A.BIN");
}

TEST(ComposeOutputPath, RefusesNameAndOverlongPath) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "..\\X"), std::nullopt);
  // 250 + 5 = 255 characters still fit; one more gives nullopt, not a shortened path.
  const std::string prefix(250, 'p');
  EXPECT_EQ(compose_output_path(prefix, "ABCDE")->size(), 255u);
  EXPECT_EQ(compose_output_path(prefix, "ABCDEF"), std::nullopt);
}

}  // namespace
}  // namespace divider
