/*
 * Runs one case in a fresh scratch directory and compares what it printed, returned and left
 * there. The checks are non-fatal, so one run can show several differences together.
 */
#include "testing/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/scratch.h"

namespace testing_support {

void check_golden(const std::string& program, const GoldenCase& c) {
  ScratchDir scratch;
  write_file(scratch / c.archive_name, c.archive);
  for (const std::string& d : c.dirs) {
    std::filesystem::create_directories(scratch / d);
  }
  // Inputs come after the directories, so they can lie inside them. One that the run leaves in
  // place must also be in the case's files, since the name list is compared exactly.
  for (const auto& [name, bytes] : c.inputs) write_file(scratch / name, bytes);
  const ProgramResult run =
      c.on_terminal ? run_program_on_terminal(program, c.args, scratch.path())
                    : run_program(program, c.args, scratch.path());
  EXPECT_EQ(run.out, native_report(c.report));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, c.status);

  std::vector<std::string> expected_names;
  for (const auto& [name, bytes] : c.files) expected_names.push_back(name);
  expected_names.push_back(c.archive_name);
  // The map's names are already in order, but the archive's was appended last: OUT.BIN, A.PAK
  // becomes A.PAK, OUT.BIN.
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(list_files(scratch.path()), expected_names);
  for (const auto& [name, bytes] : c.files) {
    // A missing file has already failed the name comparison, so reading it is skipped.
    if (!std::filesystem::is_regular_file(scratch / name)) continue;
    EXPECT_EQ(read_file(scratch / name), bytes) << name;
  }
  EXPECT_EQ(read_file(scratch / c.archive_name), c.archive);
}

// The range must lie within bytes, as nothing is clamped; offset 4 and size 3 copy bytes 4 to 6.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

}  // namespace testing_support
