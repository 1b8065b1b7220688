#include "common/listing.h"

#include <algorithm>

#include "common/console.h"
#include "common/platform.h"

namespace common {

std::string listing_line(const ArchiveEntry& entry, int ordinal,
                         const Console& console) {
  return listing_line(entry, shown_entry_name(entry.name, console), ordinal);
}

std::string listing_line(const ArchiveEntry& entry,
                         const std::string& shown_name, int ordinal) {
  const uint32_t end = entry.offset + entry.size;  // wraps modulo 2^32
  // Padded as the stored bytes would be: on a code page 932 console each
  // double-byte character takes two bytes and two columns, and on a UTF-8
  // terminal its three bytes take two columns too, so the columns line up
  // on both.
  const int pad =
      entry.name.size() < 12 ? 12 - static_cast<int>(entry.name.size()) : 0;
  return format("%04d : %s%*s %08lX-%08lX (%lu) ", ordinal, shown_name.c_str(),
                pad, "", static_cast<unsigned long>(entry.offset),
                static_cast<unsigned long>(end),
                static_cast<unsigned long>(entry.size));
}

uint32_t bytes_held(const ArchiveEntry& entry, uint32_t archive_size) {
  if (entry.offset >= archive_size) return 0;
  const uint64_t end = uint64_t{entry.offset} + entry.size;
  return static_cast<uint32_t>(std::min<uint64_t>(end, archive_size) -
                               entry.offset);
}

bool is_cut_short(const ArchiveEntry& entry, uint32_t archive_size) {
  return uint64_t{entry.offset} + entry.size > archive_size;
}

}  // namespace common
