#include "common/listing.h"

#include <algorithm>

#include "common/console.h"
#include "common/platform.h"
#include "common/string_printf.h"

namespace common {

std::string listing_line(const ArchiveEntry& entry, int ordinal,
                         const Console& console) {
  return listing_line(entry, shown_entry_name(entry.name, console), ordinal,
                      console);
}

std::string listing_line(const ArchiveEntry& entry,
                         const std::string& shown_name, int ordinal,
                         const Console& console) {
  const uint32_t end = entry.offset + entry.size;  // wraps modulo 2^32
  // On a terminal the columns are what is seen: a masked control takes one
  // whatever its stored bytes, a kanji two. A file or a pipe keeps the
  // stored bytes' count, which a code page 932 console shows alike: each
  // double-byte character there is two bytes and two columns.
  const std::size_t width =
      console.is_terminal() ? shown_columns(shown_name) : entry.name.size();
  const int pad = width < 12 ? 12 - static_cast<int>(width) : 0;
  return string_printf(
      "%04d : %s%*s %08lX-%08lX (%lu) ", ordinal, shown_name.c_str(), pad, "",
      static_cast<unsigned long>(entry.offset), static_cast<unsigned long>(end),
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
