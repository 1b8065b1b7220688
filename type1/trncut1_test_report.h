#ifndef TYPE1_TRNCUT1_TEST_REPORT_H_
#define TYPE1_TRNCUT1_TEST_REPORT_H_

// The fixed lines of TRNCUT1's report, for the end-to-end tests.

#include <cstddef>
#include <string>

#include "testing/format_model.h"

namespace type1 {

inline const std::string kBanner =
    "VANTORIA Type1 File Divider 070718 (c)Quessly\n";

// The banner and the header lines of a run whose index was read, up to the
// blank line before the listing.
inline std::string head(const std::string& filename, std::size_t size,
                        std::size_t count) {
  return testing_support::report_head(kBanner, filename, size, count);
}

}  // namespace type1

#endif  // TYPE1_TRNCUT1_TEST_REPORT_H_
