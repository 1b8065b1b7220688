// The divider run in process on a disk that fills up, made by the layer
// that wraps the C library's calls (fuzz/fault_injection.h), so that it runs
// as any user: destination_fault_test.cc makes the same faults on small
// mounts, which need root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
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
    write_archive();
    std::filesystem::create_directory(scratch_ / "out");
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(home, 0);
    EXPECT_EQ(::chdir(scratch_.path().c_str()), 0);
    common::StringConsole console;
    const std::vector<std::string> args = {"A.PAK", "out/"};
    testing_support::ProgramResult r;
    {
      const fuzz::FullDisk disk(room);
      r.status = cli::run_divider(TRNCUT1_PROFILE, args, console);
    }
    EXPECT_EQ(::fchdir(home), 0);
    ::close(home);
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
                 "error: what was written of FIRST is removed\n",
             {}},
        Case{"InBig",
             10 + kMarked + 5,
             kHead + kFirst + ".\n" + kBig + std::string(2, '.') +
                 "error: can't write BIG\n"
                 "error: what was written of BIG is removed\n",
             {{"out/FIRST", kFirstBytes}}},
        Case{"AtBigsEnd",
             10 + 100000,
             kHead + kFirst + ".\n" + kBig + "....\n" +
                 "0003 : LAST         000186E2-000186E7 (5) "
                 "error: can't write LAST\n"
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

}  // namespace
}  // namespace type1
