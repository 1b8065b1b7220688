#ifndef COMMON_CASE_FOLDING_TABLE_H_
#define COMMON_CASE_FOLDING_TABLE_H_

// Unicode simple case folding as a table, defined in case_folding_table.cc,
// which tools/make_case_folding.py writes from the Unicode character
// database.

#include <cstddef>

namespace common {

// A character and the one it folds to.
struct CaseFolding {
  char32_t from;
  char32_t to;
};

// Every character that simple case folding changes, ascending by `from`.
extern const CaseFolding CASE_FOLDING[];
extern const std::size_t CASE_FOLDING_COUNT;

}  // namespace common

#endif  // COMMON_CASE_FOLDING_TABLE_H_
