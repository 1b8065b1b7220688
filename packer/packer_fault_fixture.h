#ifndef PACKER_PACKER_FAULT_FIXTURE_H_
#define PACKER_PACKER_FAULT_FIXTURE_H_

// The real TRNPACK1 (TRNPACK1_PATH, which the including test defines)
// rebuilding a small archive in a scratch directory from the files in its
// out/, for the tests that make the rebuild fail or watch its system calls.

#include <filesystem>

#include "testing/archive_builder.h"
#include "testing/fault_fixture.h"

namespace type1 {

// FIRST (10 bytes at 56), BIG (100000 bytes at 66) and LAST (5 bytes).
inline const testing_support::Bytes kFirst =
    testing_support::pattern_bytes(10, 1);
inline const testing_support::Bytes kArchive =
    testing_support::make_type1_archive(
        {{"FIRST", kFirst},
         {"BIG", testing_support::pattern_bytes(100000, 2)},
         {"LAST", testing_support::pattern_bytes(5, 3)}});

class PackerFaultTest : public testing_support::ArchiveFaultTest {
 protected:
  PackerFaultTest() : ArchiveFaultTest(TRNPACK1_PATH, kArchive) {}

  void SetUp() override {
    write_archive();
    std::filesystem::create_directory(scratch_ / "out");
  }
};

}  // namespace type1

#endif  // PACKER_PACKER_FAULT_FIXTURE_H_
