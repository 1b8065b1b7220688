#include "divider/extract.h"

#include <algorithm>
#include <memory>
#include <span>

#include "common/listing.h"
#include "common/output_path.h"

namespace divider {

using common::ArchiveEntry;
using common::compose_output_path;
using common::Console;
using common::CreateOutcome;
using common::Fault;
using common::File;
using common::shown_entry_name;

std::optional<Fault> extract_entry(File& archive, uint32_t archive_size,
                                   const ArchiveEntry& entry, int ordinal,
                                   const std::optional<std::string>& prefix,
                                   Console& console) {
  const std::string shown_name = shown_entry_name(entry.name);
  console.write(listing_line(entry, shown_name, ordinal));
  const Fault cannot_write{Fault::Kind::kCannotWrite, shown_name};

  const std::optional<std::string> path =
      compose_output_path(prefix, entry.name);
  if (!path) return cannot_write;
  File output;
  if (create_output(*path, archive, &output) != CreateOutcome::kCreated) {
    return cannot_write;
  }

  uint32_t remaining = bytes_held(entry, archive_size);
  uint32_t written = 0;
  if (remaining > 0 && seek_to(archive, entry.offset)) {
    // Not zero-filled: only bytes a read delivered are ever written out, and
    // clearing 32 KiB per entry shows when archives hold many small entries.
    const auto buffer =
        std::make_unique_for_overwrite<uint8_t[]>(COPY_CHUNK_SIZE);
    while (remaining > 0) {
      const std::size_t want =
          std::min<std::size_t>(remaining, COPY_CHUNK_SIZE);
      const std::span<uint8_t> block(buffer.get(), want);
      const std::size_t got = read_up_to(archive, block);
      if (got > 0 && !write_all(output, block.first(got))) {
        return cannot_write;
      }
      written += static_cast<uint32_t>(got);
      remaining -= static_cast<uint32_t>(got);
      if (got < want) break;  // the archive gave less than it should hold
      if (remaining > 0) console.write(".");
    }
  }
  if (!close_file(output)) return cannot_write;

  // An entry placed past the end is reported even when it is empty: its
  // index record points outside the archive.
  if (written < entry.size || is_cut_short(entry, archive_size)) {
    return Fault{Fault::Kind::kCutShort, shown_name, written, entry.size};
  }
  console.write(".\n");
  return std::nullopt;
}

}  // namespace divider
