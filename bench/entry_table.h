#ifndef BENCH_ENTRY_TABLE_H_
#define BENCH_ENTRY_TABLE_H_

// The benchmark's baselines divide the same entries as the programs, so they
// take the table from the programs' own readers.

#include <optional>

#include "common/archive_entry.h"
#include "common/platform.h"

namespace bench {

// Reads the index of `archive` as TRNCUT1 (`type` 1) or TRNCUT2 (`type` 2)
// does, printing nothing. Returns nullopt for another type, an archive that
// cannot be measured or one the reader rejects.
std::optional<common::EntryTable> read_entry_table(int type,
                                                   common::File& archive);

}  // namespace bench

#endif  // BENCH_ENTRY_TABLE_H_
