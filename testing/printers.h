/*
 * Prints archive entries and faults in gtest failure messages; gtest finds each PrintTo by
 * argument-dependent lookup, so both must stay in the namespace of the types they print.
 */
#ifndef TESTING_PRINTERS_H_
#define TESTING_PRINTERS_H_

// Readable gtest output for the shared records.

#include <ostream>

#include "common/archive_entry.h"
#include "common/fault.h"

namespace common {

inline void PrintTo(const ArchiveEntry& e, std::ostream* os) {
  *os << "{\"" << e.name << "\", offset " << e.offset << ", size " << e.size
      << "}";
}

inline void PrintTo(const Fault& f, std::ostream* os) {
  *os << "Fault{" << static_cast<int>(f.kind) << ", \"" << f.subject << "\", "
      << f.written << " of " << f.size << "}";
}

}  // namespace common

#endif  // TESTING_PRINTERS_H_
