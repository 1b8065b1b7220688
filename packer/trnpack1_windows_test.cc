// What TRNPACK1 does on Windows beyond what it does everywhere: files with
// Windows' own attributes, as the archive to rebuild and as the divided
// files to pack.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/read_only_windows.h"
#include "testing/scratch.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;

// A read-only archive (attrib +r, or copied from a CD) rebuilt in place
// stays read-only, as on POSIX it keeps its permissions; so does another
// read-only file that the new archive replaces.
TEST(Trnpack1Windows, RebuiltReadOnlyArchiveStaysReadOnly) {
  testing_support::ScratchDir scratch;
  const Bytes archive = testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(9, 1)}, {"B.TXT", pattern_bytes(5, 2)}});
  const Bytes edited = pattern_bytes(6, 3);
  const Bytes rebuilt = testing_support::make_type1_archive(
      {{"A.BIN", pattern_bytes(9, 1)}, {"B.TXT", edited}});
  for (const char* name : {"A.PAK", "N.PAK"}) {
    testing_support::write_file(scratch / name, archive);
    ASSERT_TRUE(testing_support::set_read_only(scratch / name, true));
  }
  fs::create_directory(scratch / "out");
  testing_support::write_file(scratch / "out/B.TXT", edited);

  for (const char* name : {"N.PAK", "A.PAK"}) {
    const auto r = testing_support::run_program(
        TRNPACK1_PATH, {"A.PAK", "out/", name}, scratch.path());
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out;
    EXPECT_EQ(testing_support::read_file(scratch / name), rebuilt) << name;
    EXPECT_TRUE(testing_support::is_read_only(scratch / name)) << name;
  }
  EXPECT_EQ(testing_support::list_files(scratch.path()),
            (std::vector<std::string>{"A.PAK", "N.PAK", "out/B.TXT"}));
  // Read-only files would outlast the scratch directory.
  for (const char* name : {"A.PAK", "N.PAK"}) {
    testing_support::set_read_only(scratch / name, false);
  }
}

}  // namespace
}  // namespace type1
