// The packer run in process where the new archive cannot be written (a disk
// that fills up, or that is full or failing when the new file is flushed,
// closed or renamed, a read-only directory), made by the layer that wraps
// the C library's calls (fuzz/fault_injection.h), so that it runs as any
// user: packer_fault_test.cc makes the full disk and the read-only directory
// on small mounts, which need root.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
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

// Rebuilds A.PAK from out/ into `target` in the scratch directory `dir`, in
// this process; the status, and the report in `report`.
int pack_in(const std::filesystem::path& dir, const std::string& target,
            std::string* report) {
  common::StringConsole console;
  const std::vector<std::string> args = {"A.PAK", "out/", target};
  int status = -1;
  testing_support::in_directory(
      dir, [&] { status = cli::run_packer(TRNPACK1_PROFILE, args, console); });
  *report = console.text();
  return status;
}

// A rebuild into NEW.PAK, which holds the old bytes, stops where the disk
// fills up inside BIG; the old file stays and no temporary file is left.
TEST_F(PackerFaultTest, DiskFillingInProcessLeavesTheOldFile) {
  const Bytes old = {'O', 'L', 'D'};
  testing_support::write_file(scratch_ / "NEW.PAK", old);
  testing_support::write_file(scratch_ / "out/FIRST", kFirst);
  std::string report;
  int status = -1;
  {
    const fuzz::FullDisk disk(50000);
    status = pack_in(scratch_.path(), "NEW.PAK", &report);
  }
  // The call that failed depends on whether the kernel copies between the
  // files itself.
  const std::string before =
      testing_support::report_head_to_count("VANTORIA Type1 File Packer\n",
                                            "A.PAK", kArchive.size(), 3) +
      "\n0001 : FIRST        00000038-00000042 (10) +\n"
      "0002 : BIG          00000042-000186E2 (100000) "
      "error: can't write NEW.PAK: ";
  EXPECT_TRUE(report == before + "pwrite: No space left on device\n" ||
              report == before + "copy_file_range: No space left on device\n")
      << report;
  EXPECT_EQ(status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                              {"NEW.PAK", old}, {"out/FIRST", kFirst}}));
}

// A rebuild into new/NEW.PAK whose new file cannot be made, flushed,
// closed or renamed: the report says which call failed, the old file stays
// under its name and no temporary file is left.
TEST_F(PackerFaultTest, FailingNewFileLeavesTheOldFile) {
  const Bytes old = {'O', 'L', 'D'};
  const std::string head = testing_support::report_head_to_count(
      "VANTORIA Type1 File Packer\n", "A.PAK", kArchive.size(), 3);
  const std::string cannot = "error: can't write new/NEW.PAK: ";
  const std::string listed =
      head + "\n0001 : FIRST        00000038-00000042 (10) +\n" +
      "0002 : BIG          00000042-000186E2 (100000) .\n" +
      "0003 : LAST         000186E2-000186E7 (5) .\n" + cannot;
  struct Case {
    const char* label;
    std::vector<fuzz::PathFault> faults;
    std::string report;
  };
  for (const Case& c : {
           Case{"FullAtFsync",
                {{fuzz::Step::kFsync, "new/", ENOSPC}},
                listed + "fsync: No space left on device\n"},
           Case{"FullAtRename",
                {{fuzz::Step::kRename, "new/", ENOSPC}},
                listed + "rename: No space left on device\n"},
           Case{"IoErrorAtClose",
                {{fuzz::Step::kClose, "new/", EIO}},
                listed + "close: Input/output error\n"},
           Case{"ReadOnlyDirectory", fuzz::read_only("new/"),
                head + cannot +
                    "its directory cannot take the new file (open: "
                    "Read-only file system)\n"},
       }) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(scratch_ / "new");
    std::filesystem::create_directory(scratch_ / "new");
    testing_support::write_file(scratch_ / "new/NEW.PAK", old);
    testing_support::write_file(scratch_ / "out/FIRST", kFirst);
    std::string report;
    int status = -1;
    {
      const fuzz::PathFaults faults(c.faults);
      status = pack_in(scratch_.path(), "new/NEW.PAK", &report);
    }
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                                {"new/NEW.PAK", old}, {"out/FIRST", kFirst}}));
  }
}

}  // namespace
}  // namespace type1
