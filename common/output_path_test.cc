#include "common/output_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace common {
namespace {

struct NameCase {
  const char* label;
  const char* name;
  bool refused;
};

class RefusedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RefusedName, Decides) {
  EXPECT_EQ(is_refused_name(GetParam().name), GetParam().refused)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedName,
    ::testing::Values(
        NameCase{"Plain", "A.BIN", false}, NameCase{"Empty", "", false},
        NameCase{"DotsInside", "A..B", false},
        NameCase{"ThreeDots", "...", false}, NameCase{"SingleDot", ".", false},
        NameCase{"InnerBackslash", "BG\\A.BMP", false},
        NameCase{"InnerSlash", "BG/A.BMP", false},
        NameCase{"DotDotPrefix", "..A", false},
        NameCase{"LeadingBackslash", "\\X", true},
        NameCase{"LeadingSlash", "/etc", true}, NameCase{"Colon", "C:X", true},
        NameCase{"ColonLate", "AB:", true},
        NameCase{"ParentBackslash", "..\\X", true},
        NameCase{"ParentSlash", "../X", true},
        NameCase{"ParentAlone", "..", true},
        NameCase{"ParentInside", "A\\..\\B", true},
        NameCase{"ParentLast", "A/..", true}),
    [](const auto& test) { return std::string(test.param.label); });

// A prefix whose last component ends in "." glued to a name that begins
// with "." makes a component that neither word holds alone. These cases
// decide the same on every platform; the ones that differ are with each
// platform's tests.
struct GluedCase {
  const char* label;
  const char* prefix;
  const char* name;
  bool refused;
};

class GluedName : public ::testing::TestWithParam<GluedCase> {};

TEST_P(GluedName, RefusedWhenNameAddsOrCompletesParent) {
  const GluedCase& c = GetParam();
  EXPECT_EQ(!compose_output_path(std::string(c.prefix), c.name), c.refused)
      << c.prefix << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, GluedName,
    ::testing::Values(
        GluedCase{"DotThenDotBackslash", ".", ".\\X", true},
        GluedCase{"DotThenDotSlash", ".", "./X", true},
        GluedCase{"DotThenDot", ".", ".", true},
        GluedCase{"DotThenParent", ".", "..", true},
        GluedCase{"DotThenDotName", ".", ".A", false},
        GluedCase{"DotThenInnerDots", ".", "A..B", false},
        GluedCase{"DotThenDotsBeforeName", ".", "..A", false},
        GluedCase{"SubDotThenDotBackslash", "sub/.", ".\\X", true},
        GluedCase{"SubDotThenDotSlash", "sub/.", "./X", true},
        GluedCase{"SubDotThenDot", "sub/.", ".", true},
        GluedCase{"SubDotThenParent", "sub/.", "..", true},
        GluedCase{"SubDotThenDotName", "sub/.", ".A", false},
        GluedCase{"NameDotThenParent", "x.", "..", true},
        GluedCase{"NameDotThenDotName", "x.", ".A", false},
        GluedCase{"ParentThenParent", "..", "..", true},
        GluedCase{"ParentThenDotName", "..", ".A", false},
        GluedCase{"ParentDirThenParent", "../", "..", true},
        GluedCase{"ParentDirThenDotName", "../", ".A", false},
        GluedCase{"ParentInPrefixThenName", "../out/", "A", false}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(ComposeOutputPath, GluesPrefixWithoutSeparator) {
  EXPECT_EQ(compose_output_path(std::string("out"), "A.BIN"), "outA.BIN");
  EXPECT_EQ(compose_output_path(std::string("out/"), "A.BIN"), "out/A.BIN");
  EXPECT_EQ(compose_output_path(std::nullopt, "A.BIN"), "A.BIN");
}

// An empty name would leave the prefix alone as the path, whatever file or
// directory the prefix names.
TEST(ComposeOutputPath, RefusesEmptyNameWithAnyPrefix) {
  for (const char* prefix : {"B.PAK", "out/", "sub/..", "."}) {
    EXPECT_EQ(compose_output_path(std::string(prefix), ""), std::nullopt)
        << prefix;
  }
  EXPECT_EQ(compose_output_path(std::nullopt, ""), std::nullopt);
}

// The length is the system's to judge: a path is never refused, nor cut,
// for it here.
TEST(ComposeOutputPath, RefusesNameNotLength) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "..\\X"), std::nullopt);
  for (const std::size_t length : {250u, 5000u}) {
    const std::string prefix(length, 'p');
    EXPECT_EQ(compose_output_path(prefix, "ABCDEF"), prefix + "ABCDEF");
  }
}

}  // namespace
}  // namespace common
