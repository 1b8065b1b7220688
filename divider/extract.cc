#include "divider/extract.h"

#include <algorithm>
#include <memory>
#include <span>

#include "common/listing.h"
#include "common/string_printf.h"

namespace divider {

using common::ArchiveEntry;
using common::Console;
using common::CopyOutcome;
using common::CreateOutcome;
using common::describe;
using common::Fault;
using common::File;
using common::InterruptNotice;
using common::remove_on_interrupt;
using common::shown_entry_name;

namespace {

// Copies the bytes the archive holds of `entry` into `output` after a single
// seek, in COPY_CHUNK_SIZE blocks through one buffer, printing a mark after
// each full block that more bytes follow. Returns the bytes written, and
// whether a write failed.
CopyOutcome copy_entry(File& archive, uint32_t archive_size,
                       const ArchiveEntry& entry, File& output,
                       Console& console) {
  uint32_t remaining = bytes_held(entry, archive_size);
  CopyOutcome outcome;
  if (remaining == 0 || !seek_to(archive, entry.offset)) return outcome;
  // Not zero-filled: only bytes a read delivered are ever written out, and
  // clearing 32 KiB per entry shows when archives hold many small entries.
  const auto buffer =
      std::make_unique_for_overwrite<uint8_t[]>(COPY_CHUNK_SIZE);
  while (remaining > 0) {
    const std::size_t want = std::min<std::size_t>(remaining, COPY_CHUNK_SIZE);
    const std::span<uint8_t> block(buffer.get(), want);
    const std::size_t got = read_up_to(archive, block);
    if (got > 0 && !write_all(output, block.first(got))) {
      outcome.write_failed = true;
      return outcome;
    }
    outcome.copied += got;
    remaining -= static_cast<uint32_t>(got);
    if (got < want) break;  // the archive gave less than it should hold
    if (remaining > 0) console.write(".");
  }
  return outcome;
}

}  // namespace

std::optional<Fault> extract_entry(File& archive, uint32_t archive_size,
                                   const ArchiveEntry& entry, int ordinal,
                                   const std::optional<std::string>& path,
                                   Console& console,
                                   std::span<const common::NamedFile> kept,
                                   int replaces) {
  const std::string shown_name = shown_entry_name(entry.name, console);
  console.write(listing_line(entry, shown_name, ordinal, console));
  const Fault cannot_write{Fault::Kind::kCannotWrite, shown_name};

  if (!path) return cannot_write;
  // Said, as no call's failure would say it: past the system's limit every
  // call fails, and a bare "can't write" reads like a missing folder.
  if (common::exceeds_path_limit(*path)) {
    Fault too_long = cannot_write;
    too_long.reason = common::PATH_TOO_LONG;
    return too_long;
  }
  // Another archive of a glob (`*.PAK` over an archive holding an entry of
  // its name), or any other file the user named, is input, not an output.
  if (common::is_named_file(*path, kept)) return cannot_write;
  // The line of marks is ended and the interrupt said, so that the
  // report's last line tells what became of the entry.
  const auto on_new_line = [&shown_name](Fault::Kind kind) {
    std::string line = "\n";
    line += describe({kind, shown_name});
    return line;
  };
  const InterruptNotice notice{on_new_line(Fault::Kind::kInterrupted),
                               on_new_line(Fault::Kind::kInterruptedKept)};
  File output;
  if (create_output(*path, archive, &output, &notice) !=
      CreateOutcome::kCreated) {
    return cannot_write;
  }
  if (replaces > 0) {
    console.write(
        common::string_printf("replaces the file of %04d ", replaces));
  }
  // A part of the entry under its name would pass for the whole entry, or
  // for an edit of it: until the file is closed, an interrupt removes it.
  const CopyOutcome copied =
      copy_entry(archive, archive_size, entry, output, console);
  const bool closed = close_file(output);
  if (copied.write_failed || !closed) {
    switch (common::remove_armed_file()) {
      case common::ArmedRemoval::kNoneArmed:
        return cannot_write;
      case common::ArmedRemoval::kRemoved:
        return Fault{Fault::Kind::kCannotWritePartRemoved, shown_name};
      case common::ArmedRemoval::kKept:
        return Fault{Fault::Kind::kCannotWritePartKept, shown_name};
    }
  }
  // From here the file stays whatever comes: it is whole, or the fault
  // says how far it got.
  remove_on_interrupt("");
  const auto written = static_cast<uint32_t>(copied.copied);

  // An entry placed past the end is reported even when it is empty: its
  // index record points outside the archive.
  if (written < entry.size || is_cut_short(entry, archive_size)) {
    return Fault{Fault::Kind::kCutShort, shown_name, written, entry.size};
  }
  console.write(".\n");
  return std::nullopt;
}

}  // namespace divider
