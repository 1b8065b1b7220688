/*
 * Picks the divider profile for the archive type, measures the open archive and runs that
 * profile's index reader; every failure on the way ends in nullopt.
 */
#include "bench/entry_table.h"

#include "type1/trncut1_profile.h"
#include "type2/trncut2_profile.h"

namespace bench {

std::optional<common::EntryTable> read_entry_table(int type,
                                                   common::File& archive) {
  const divider::DividerProfile* profile = type == 1   ? &type1::TRNCUT1_PROFILE
                                           : type == 2 ? &type2::TRNCUT2_PROFILE
                                                       : nullptr;
  if (profile == nullptr) return std::nullopt;
  const std::optional<uint64_t> size = common::measure_file(archive);
  // The reader takes a 32-bit size, so a longer archive is refused before the cast could wrap it.
  if (!size || *size > UINT32_MAX) return std::nullopt;
  common::IndexResult index =
      profile->read_index(archive, static_cast<uint32_t>(*size));
  if (index.fault) return std::nullopt;
  return std::move(index.table);
}

}  // namespace bench
