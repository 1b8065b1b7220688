// Runs the real TRNPACK2 on archives and replacement files made here and
// checks the whole report, the exit status and every file left behind.

#include <gtest/gtest.h>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"

namespace type2 {
namespace {

using testing_support::Bytes;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;

const std::string kBanner = "VANTORIA Type2 File Packer\n";

// Up to the count line, after which a refused run says why.
std::string head(std::size_t size, int count) {
  // A run that succeeds prints an empty line next, which its case adds itself.
  return testing_support::report_head_to_count(kBanner, "A.DAT", size,
                                               static_cast<std::size_t>(count));
}

const Bytes kSe00 = pattern_bytes(10, 1);
const Bytes kSe01 = pattern_bytes(20, 2);
const Bytes kSe02 = pattern_bytes(5, 3);
// Must stay below the three entries, because constants in one file are built in the order they are
// defined. The archive has 7 + 10 + 20 + 5 = 42 bytes, the size given to head() below.
const Bytes kArchive =
    testing_support::make_type2_archive({kSe00, kSe01, kSe02});

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  const Bytes new_se01 = {'A', 'B', 'C'};
  // SE01 shrinks from 20 bytes to 3 and is marked + as replaced. It still starts at 7 + 10 = 17
  // (0x11), but SE02 moves up from 37 to 20 (0x14), and the archive ends at 25 (0x19).
  cases.push_back({.label = "OneEntryReplaced",
                   .archive = kArchive,
                   .archive_name = "A.DAT",
                   .args = {"A.DAT", "out/", "N.DAT"},
                   .dirs = {"out"},
                   .inputs = {{"out/SE01", new_se01}},
                   .report = head(42, 3) +
                             "\n"
                             "0001 : SE00         00000007-00000011 (10) .\n"
                             "0002 : SE01         00000011-00000014 (3) +\n"
                             "0003 : SE02         00000014-00000019 (5) .\n"
                             "\nnew_filename: N.DAT\nnew_file_size: 25 bytes\n"
                             "\ncomplete.\n",
                   .files = {{"out/SE01", new_se01},
                             {"N.DAT", testing_support::make_type2_archive(
                                           {kSe00, new_se01, kSe02})}}});
  // SE00 itself fits, since it starts at offset 0. SE01 would need the offset 70000, which is
  // 70000 - 65535 = 4465 too many. N.DAT is not among the files expected afterwards.
  cases.push_back({.label = "OffsetsOverflow",
                   .archive = kArchive,
                   .archive_name = "A.DAT",
                   .args = {"A.DAT", "out/", "N.DAT"},
                   .dirs = {"out"},
                   .inputs = {{"out/SE00", pattern_bytes(70000, 4)}},
                   .report = head(42, 3) +
                             "error: SE01 does not fit the 16-bit offsets by "
                             "4465 bytes\n",
                   .status = 2,
                   .files = {{"out/SE00", pattern_bytes(70000, 4)}}});
  // The packer reads the index as the divider does, and refuses what it
  // refuses, before anything is written.
  Bytes falling = kArchive;
  falling[1] = 20;  // SE00 starts at 20, after SE01's start at 10
  // Byte 1 is the low byte of SE00's offset, and its high byte stays 0. With the table's 7 bytes
  // added, SE00 starts at 27 (0x1B) and ends at 17 (0x11).
  cases.push_back({.label = "EndBeforeStartRefused",
                   .archive = falling,
                   .archive_name = "A.DAT",
                   .args = {"A.DAT", "out/", "N.DAT"},
                   .dirs = {"out"},
                   .inputs = {{"out/SE01", new_se01}},
                   .report = head(42, 3) +
                             "error: A.DAT is not a Type2 archive: the end of "
                             "SE00 (00000011) lies before its start "
                             "(0000001B)\n",
                   .status = 2,
                   .files = {{"out/SE01", new_se01}}});
  // A count of 3 needs 7 bytes and only 4 are there. The divider ends with status 1 on such a
  // table, the packer with 2, and the replacement file stays as it was.
  cases.push_back({.label = "TableCutShortRefused",
                   .archive = {0x03, 0x00, 0x00, 0x0A},
                   .archive_name = "A.DAT",
                   .args = {"A.DAT", "out/", "N.DAT"},
                   .dirs = {"out"},
                   .inputs = {{"out/SE01", new_se01}},
                   .report = head(4, 3) +
                             "error: the offset table of A.DAT is cut short "
                             "(4 of 7 bytes)\n",
                   .status = 2,
                   .files = {{"out/SE01", new_se01}}});
  // Too few words stop the run before the archive is reported, so the usage line follows the
  // banner directly.
  cases.push_back({.label = "OneWord",
                   .archive = kArchive,
                   .archive_name = "A.DAT",
                   .args = {"A.DAT"},
                   .report = kBanner + "usage: TRNPACK2 <archive> <source_dir> "
                                       "<new_archive>\n",
                   .status = 2});
  return cases;
}

class Trnpack2Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trnpack2Golden, Report) {
  testing_support::check_golden(TRNPACK2_PATH, GetParam());
}

// The label becomes part of the test's name, so each case needs its own, made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Trnpack2Golden,
                         ::testing::ValuesIn(golden_cases()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace type2
