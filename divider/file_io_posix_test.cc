// What the POSIX build does that the Windows build does not.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "divider/file_io.h"
#include "divider/output_path.h"
#include "testing/archive_builder.h"
#include "testing/scratch.h"

namespace divider {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;

TEST(ComposeOutputPath, MakesBackslashesNative) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "BG\\A.BMP"),
            "out/BG/A.BMP");
}

// An existing regular file is removed and made anew rather than truncated:
// the name gets a new file with the default permissions, and another hard
// link to the old one keeps its bytes.
TEST(CreateOutput, ReplacesRegularFileWithNewOne) {
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "ARC.PAK", pattern_bytes(10, 1));
  const std::optional<File> archive =
      open_archive((scratch / "ARC.PAK").string());
  ASSERT_TRUE(archive);
  const Bytes old = pattern_bytes(5000, 2);
  testing_support::write_file(scratch / "OLD", old);
  fs::permissions(scratch / "OLD",
                  fs::perms::owner_read | fs::perms::owner_write);
  fs::create_hard_link(scratch / "OLD", scratch / "LINK");
  struct stat before;
  ASSERT_EQ(::lstat((scratch / "OLD").c_str(), &before), 0);

  File out;
  ASSERT_EQ(create_output((scratch / "OLD").string(), *archive, &out),
            CreateOutcome::kCreated);
  const Bytes fresh = {7, 8, 9};
  ASSERT_TRUE(write_all(out, fresh));
  ASSERT_TRUE(close_file(out));

  EXPECT_EQ(read_file(scratch / "OLD"), fresh);
  EXPECT_EQ(read_file(scratch / "LINK"), old);
  struct stat after;
  ASSERT_EQ(::lstat((scratch / "OLD").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(after.st_mode & 07777, 0666 & ~mask);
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
