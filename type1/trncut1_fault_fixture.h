#ifndef TYPE1_TRNCUT1_FAULT_FIXTURE_H_
#define TYPE1_TRNCUT1_FAULT_FIXTURE_H_

// The real TRNCUT1 (TRNCUT1_PATH, which the including test defines) run on
// a small archive in a scratch directory, for the tests that make its
// destination, its report or its platform fail.

#include <map>
#include <string>

#include "testing/archive_builder.h"
#include "testing/fault_fixture.h"
#include "type1/trncut1_test_report.h"

namespace type1 {

// FIRST (10 bytes at 56), BIG (100000 bytes at 66, three marks when whole)
// and LAST (5 bytes at 100066): a fault in BIG shows that FIRST stays whole
// and LAST is never attempted.
inline const testing_support::Bytes kArchive =
    testing_support::make_type1_archive(
        {{"FIRST", testing_support::pattern_bytes(10, 1)},
         {"BIG", testing_support::pattern_bytes(100000, 2)},
         {"LAST", testing_support::pattern_bytes(5, 3)}});
inline const std::string kHead = head("A.PAK", kArchive.size(), 3);
inline const std::string kFirst = "0001 : FIRST        00000038-00000042 (10) ";
inline const std::string kBig =
    "0002 : BIG          00000042-000186E2 (100000) ";
inline const std::string kWholeReport =
    kHead + kFirst + ".\n" + kBig + "....\n" +
    "0003 : LAST         000186E2-000186E7 (5) "
    ".\n\ncomplete.\n";
inline const testing_support::Bytes kFirstBytes =
    testing_support::slice(kArchive, 56, 10);
inline const std::map<std::string, testing_support::Bytes> kAllOut = {
    {"out/FIRST", kFirstBytes},
    {"out/BIG", testing_support::slice(kArchive, 66, 100000)},
    {"out/LAST", testing_support::slice(kArchive, 100066, 5)}};

class DiskFaultTest : public testing_support::ArchiveFaultTest {
 protected:
  DiskFaultTest() : ArchiveFaultTest(TRNCUT1_PATH, kArchive) {}
};

}  // namespace type1

#endif  // TYPE1_TRNCUT1_FAULT_FIXTURE_H_
