// The divider run in process on a destination that fails (a disk that fills
// up, a read-only file system, no free inode, an I/O error, a device that
// fills), made by the layer that wraps the C library's calls
// (fuzz/fault_injection.h), so that it runs as any user:
// destination_fault_test.cc makes the same faults on small mounts and device
// nodes, which need root.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/divider_run.h"
#include "common/console.h"
#include "divider/extract.h"
#include "fuzz/fault_injection.h"
#include "testing/archive_builder.h"
#include "type1/trncut1_fault_fixture.h"
#include "type1/trncut1_profile.h"

namespace type1 {
namespace {

using testing_support::Bytes;
using testing_support::slice;

class InjectedFaultTest : public DiskFaultTest {
 protected:
  // Divides A.PAK into out/ in the scratch directory, in this process, while
  // the files it writes share `room` bytes.
  testing_support::ProgramResult divide_on_full_disk(std::uint64_t room) {
    const fuzz::FullDisk disk(room);
    return divide();
  }

  // Divides A.PAK into out/ in the scratch directory, in this process.
  testing_support::ProgramResult divide() {
    write_archive();
    std::filesystem::create_directory(scratch_ / "out");
    common::StringConsole console;
    const std::vector<std::string> args = {"A.PAK", "out/"};
    testing_support::ProgramResult r;
    testing_support::in_directory(scratch_.path(), [&] {
      r.status = cli::run_divider(TRNCUT1_PROFILE, args, console);
    });
    r.out = console.text();
    return r;
  }
};

// The part of the entry the disk filled up in is removed, as a packer would
// take it for an edit; the entries before it stay whole and the rest are
// not attempted. The disk stays full when the divider tries the write
// again, once it has closed the old outputs it holds.
TEST_F(InjectedFaultTest, DiskFillingInsideEntryRemovesItsPart) {
  constexpr std::uint64_t kMarked = 2 * divider::COPY_CHUNK_SIZE;
  struct Case {
    const char* label;
    std::uint64_t room;
    std::string report;
    std::map<std::string, Bytes> files;
  };
  for (const Case& c :
       {Case{"InFirst",
             4,
             kHead + kFirst +
                 "error: can't write FIRST\n"
                 "error: write: No space left on device\n"
                 "error: what was written of FIRST is removed\n",
             {}},
        Case{"InBig",
             10 + kMarked + 5,
             kHead + kFirst + ".\n" + kBig + std::string(2, '.') +
                 "error: can't write BIG\n"
                 "error: write: No space left on device\n"
                 "error: what was written of BIG is removed\n",
             {{"out/FIRST", kFirstBytes}}},
        Case{"AtBigsEnd",
             10 + 100000,
             kHead + kFirst + ".\n" + kBig + "....\n" +
                 "0003 : LAST         000186E2-000186E7 (5) "
                 "error: can't write LAST\n"
                 "error: write: No space left on device\n"
                 "error: what was written of LAST is removed\n",
             {{"out/FIRST", kFirstBytes},
              {"out/BIG", slice(kArchive, 66, 100000)}}}}) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(scratch_ / "out");
    const testing_support::ProgramResult r = divide_on_full_disk(c.room);
    EXPECT_EQ(r.out, c.report);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(files_left(), c.files);
  }
}

// A destination that refuses the files or their bytes, each failure as the
// file system gives it every time it is asked, and said on the line after
// the entry's. An old output stays as it was unless the run could put the
// whole entry in its place, or had to write it in place; a new file that
// failed is removed; the entries after it are not attempted.
TEST_F(InjectedFaultTest, FailingDestinationStopsAtTheEntry) {
  const Bytes old = testing_support::pattern_bytes(20, 9);
  const auto cannot_first = [](const std::string& why) {
    return kHead + kFirst + "error: can't write FIRST\nerror: " + why + "\n";
  };
  const auto removed_first = [](const std::string& why) {
    return kHead + kFirst + "error: can't write FIRST\nerror: " + why +
           "\nerror: what was written of FIRST is removed\n";
  };
  // Hidden files of the run, where each entry is written until it is whole.
  const std::string hidden = "out/.TRNCUT-";
  struct Case {
    const char* label;
    std::vector<fuzz::PathFault> faults;
    bool old_outputs;  // FIRST, BIG and LAST are there, 20 bytes each
    bool second_link;  // and FIRST has a second name, KEPT
    std::string report;
    int status;
    std::map<std::string, Bytes> files;
  };
  const std::map<std::string, Bytes> old_files = {
      {"out/FIRST", old}, {"out/BIG", old}, {"out/LAST", old}};
  std::map<std::string, Bytes> old_linked = old_files;
  old_linked["KEPT"] = old;
  for (const Case& c : {
           Case{"ReadOnlyEmpty",
                fuzz::read_only("out/"),
                false,
                false,
                cannot_first("open: Read-only file system"),
                2,
                {}},
           Case{"ReadOnlyOverOldOutputs", fuzz::read_only("out/"), true, false,
                cannot_first("open: Read-only file system"), 2, old_files},
           Case{"NoFreeInodeEmpty",
                fuzz::no_free_inode("out/"),
                false,
                false,
                cannot_first("open: No space left on device"),
                2,
                {}},
           // Each old file, the only name of its inode, takes its entry in
           // place.
           Case{"NoFreeInodeOverOldOutputs", fuzz::no_free_inode("out/"), true,
                false, kWholeReport, 0, kAllOut},
           // Emptying FIRST would change the file under its other name.
           Case{"NoFreeInodeOverALinkedOutput", fuzz::no_free_inode("out/"),
                true, true,
                cannot_first(
                    "its directory takes no new file, and it has other hard "
                    "links"),
                2, old_linked},
           // Each step of writing a new file that fails leaves the old one.
           Case{"IoErrorAtWrite",
                {{fuzz::Step::kWrite, hidden, EIO}},
                true,
                false,
                removed_first("write: Input/output error"),
                2,
                old_files},
           Case{"IoErrorAtFsync",
                {{fuzz::Step::kFsync, hidden, EIO}},
                true,
                false,
                removed_first("fsync: Input/output error"),
                2,
                old_files},
           Case{"IoErrorAtClose",
                {{fuzz::Step::kClose, hidden, EIO}},
                true,
                false,
                removed_first("close: Input/output error"),
                2,
                old_files},
           // Every byte was written: the last mark waits for the rename.
           Case{"IoErrorAtRename",
                {{fuzz::Step::kRename, "out/BIG", EIO}},
                true,
                false,
                kHead + kFirst + ".\n" + kBig +
                    "...error: can't write BIG\n"
                    "error: rename: Input/output error\n"
                    "error: what was written of BIG is removed\n",
                2,
                {{"out/FIRST", kFirstBytes},
                 {"out/BIG", old},
                 {"out/LAST", old}}},
       }) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(scratch_ / "out");
    std::filesystem::remove(scratch_ / "KEPT");
    std::filesystem::create_directory(scratch_ / "out");
    if (c.old_outputs) {
      for (const auto& [name, bytes] : old_files) {
        testing_support::write_file(scratch_ / name, bytes);
      }
    }
    if (c.second_link) {
      std::filesystem::create_hard_link(scratch_ / "out/FIRST",
                                        scratch_ / "KEPT");
    }
    testing_support::ProgramResult r;
    {
      const fuzz::PathFaults faults(c.faults);
      r = divide();
    }
    EXPECT_EQ(r.out, c.report);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(files_left(), c.files);
  }
}

// A device that fills is written as far as it takes and stays, never removed
// nor made anew as a file; the entries after it are not attempted.
TEST_F(InjectedFaultTest, FillingDeviceStopsRunAndStays) {
  const Bytes entry = testing_support::pattern_bytes(70000, 1);
  archive_ = testing_support::make_type1_archive(
      {{"full", entry}, {"NEXT", testing_support::pattern_bytes(1, 2)}});
  const std::string line = head("A.PAK", archive_.size(), 2) +
                           "0001 : full         00000028-00011198 (70000) ";
  struct Case {
    const char* label;
    std::uint64_t room;
    std::string report;
  };
  for (const Case& c :
       {Case{"TakesNothing", 0,
             line + "error: can't write full\n"
                    "error: write: No space left on device\n"},
        Case{"FillsInside", 40000,
             line + ".error: can't write full\n"
                    "error: write: No space left on device\n"}}) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(scratch_ / "out");
    std::filesystem::create_directory(scratch_ / "out");
    // Longer than what fits, to show the device is not emptied first.
    testing_support::write_file(scratch_ / "out/full",
                                testing_support::pattern_bytes(50000, 9));
    testing_support::ProgramResult r;
    {
      const fuzz::FillingDevice device("out/full", c.room);
      r = divide();
    }
    EXPECT_EQ(r.out, c.report);
    EXPECT_EQ(r.status, 2);
    Bytes left = testing_support::pattern_bytes(50000, 9);
    std::copy_n(entry.begin(), c.room, left.begin());
    EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"out/full", left}}));
  }
}

}  // namespace
}  // namespace type1
