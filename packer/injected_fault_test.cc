// The packer run in process on a disk that fills up, made by the layer that
// wraps the C library's calls (fuzz/fault_injection.h), so that it runs as
// any user: packer_fault_test.cc makes the same fault on a small mount,
// which needs root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/packer_run.h"
#include "common/console.h"
#include "fuzz/fault_injection.h"
#include "packer/packer_fault_fixture.h"
#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/scratch.h"
#include "type1/trnpack1_profile.h"

namespace type1 {
namespace {

using testing_support::Bytes;

// A rebuild into NEW.PAK, which holds the old bytes, stops where the disk
// fills up inside BIG; the old file stays and no temporary file is left.
TEST_F(PackerFaultTest, DiskFillingInProcessLeavesTheOldFile) {
  const Bytes old = {'O', 'L', 'D'};
  testing_support::write_file(scratch_ / "NEW.PAK", old);
  testing_support::write_file(scratch_ / "out/FIRST", kFirst);
  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(home, 0);
  ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);
  common::StringConsole console;
  const std::vector<std::string> args = {"A.PAK", "out/", "NEW.PAK"};
  int status = -1;
  {
    const fuzz::FullDisk disk(50000);
    status = cli::run_packer(TRNPACK1_PROFILE, args, console);
  }
  ASSERT_EQ(::fchdir(home), 0);
  ::close(home);
  // The call that failed depends on whether the kernel copies between the
  // files itself.
  const std::string before =
      testing_support::report_head_to_count("VANTORIA Type1 File Packer\n",
                                            "A.PAK", kArchive.size(), 3) +
      "\n0001 : FIRST        00000038-00000042 (10) +\n"
      "0002 : BIG          00000042-000186E2 (100000) "
      "error: can't write NEW.PAK: ";
  EXPECT_TRUE(console.text() == before + "pwrite: No space left on device\n" ||
              console.text() ==
                  before + "copy_file_range: No space left on device\n")
      << console.text();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                              {"NEW.PAK", old}, {"out/FIRST", kFirst}}));
}

}  // namespace
}  // namespace type1
