#ifndef TYPE1_TRNCUT1_TEST_REPORT_H_
#define TYPE1_TRNCUT1_TEST_REPORT_H_

// The fixed lines of TRNCUT1's report, for the end-to-end tests.

#include <cstddef>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"

namespace type1 {

inline const std::string kBanner =
    "VANTORIA Type1 File Divider 070718 (c)Quessly\n";

// The banner and the header lines of a run whose index was read, up to the
// blank line before the listing.
inline std::string head(const std::string& filename, std::size_t size,
                        std::size_t count) {
  return testing_support::report_head(kBanner, filename, size, count);
}

// A run that divides an archive of one 3-byte entry, stored as `stored`,
// into out/, with `dirs` made beforehand besides out. `column` is the
// listing's text from the name up to the entry's offset. `created` is the
// file the entry lands in; when it is empty the name is refused, and the
// line ends in "error: can't write" with `column` less its blanks.
inline testing_support::GoldenCase one_name_case(
    const std::string& label, const std::string& stored,
    const std::string& column, const std::string& created,
    std::vector<std::string> dirs = {}, const std::string& why = "") {
  const testing_support::Bytes a = testing_support::make_type1_archive(
      {{stored, testing_support::pattern_bytes(3, 1)}});
  dirs.push_back("out");
  testing_support::GoldenCase c{.label = label,
                                .archive = a,
                                .args = {"A.PAK", "out/"},
                                .dirs = dirs,
                                .report = head("A.PAK", a.size(), 1) +
                                          "0001 : " + column +
                                          "00000018-0000001B (3) "};
  if (created.empty()) {
    c.report += "error: can't write " +
                column.substr(0, column.find_last_not_of(' ') + 1) + "\n";
    if (!why.empty()) c.report += "error: " + why + "\n";
    c.status = 2;
  } else {
    c.report += ".\n\ncomplete.\n";
    c.files = {{created, testing_support::slice(a, 24, 3)}};
  }
  return c;
}

}  // namespace type1

#endif  // TYPE1_TRNCUT1_TEST_REPORT_H_
