#ifndef TESTING_GOLDEN_H_
#define TESTING_GOLDEN_H_

// End-to-end cases: run a real divider on an archive in a scratch directory
// and compare the whole report, the exit status and every file left behind.

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "testing/archive_builder.h"

namespace testing_support {

struct GoldenCase {
  // Every field has an initializer, so that a case names only those it sets.
  std::string label = {};
  Bytes archive = {};  // written to the scratch directory
  std::string archive_name = "A.PAK";
  std::vector<std::string> args = {};  // run with the scratch dir as cwd
  std::vector<std::string> dirs = {};  // made in the scratch dir beforehand
  std::map<std::string, Bytes> inputs = {};  // written there beforehand
  std::string report = {};  // the whole standard output, "\n" ends
  int status = 0;
  std::map<std::string, Bytes> files = {};  // every file but the archive, after
  // Standard output a terminal (run_program_on_terminal), not a file.
  bool on_terminal = false;
};

// Keeps gtest from printing a case's bytes.
inline void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.label; }

// Runs `program` on the case and checks, with gtest assertions: the report
// byte for byte (with the platform's line ends), nothing on standard error, the
// exit status, exactly the expected files with their bytes, and the archive
// unchanged.
void check_golden(const std::string& program, const GoldenCase& c);

// The slice [offset, offset + size) of `bytes`.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size);

}  // namespace testing_support

#endif  // TESTING_GOLDEN_H_
