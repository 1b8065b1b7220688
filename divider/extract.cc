#include "divider/extract.h"

#include <algorithm>
#include <memory>
#include <span>

#include "common/listing.h"
#include "common/stop_request.h"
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
using common::shown_entry_name;

namespace {

// How many bytes of an output that replaces a file are written between two
// requests that the disk start on them.
inline constexpr uint64_t kWriteBackEvery = 64 * COPY_CHUNK_SIZE;

// Copies the bytes the archive holds of `entry` into `output` in
// COPY_CHUNK_SIZE blocks through one buffer, printing a mark after each full
// block that more bytes follow. The reads are positional, so that other
// threads may read the archive's file meanwhile. Returns the bytes written,
// and whether a write failed or the host asked the run to stop (asked
// before each block).
CopyOutcome copy_entry(File& archive, uint32_t archive_size,
                       const ArchiveEntry& entry, common::Output& output,
                       Console& console) {
  uint32_t remaining = bytes_held(entry, archive_size);
  CopyOutcome outcome;
  if (remaining == 0) return outcome;
  // Not zero-filled: only bytes a read delivered are ever written out, and
  // clearing 32 KiB per entry shows when archives hold many small entries.
  const auto buffer =
      std::make_unique_for_overwrite<uint8_t[]>(COPY_CHUNK_SIZE);
  while (remaining > 0) {
    if (common::stop_requested()) {
      outcome.stopped = true;
      return outcome;
    }
    const std::size_t want = std::min<std::size_t>(remaining, COPY_CHUNK_SIZE);
    const std::span<uint8_t> block(buffer.get(), want);
    const std::size_t got =
        read_at(archive, uint64_t{entry.offset} + outcome.copied, block);
    if (got > 0 && !write_all(output.file, block.first(got))) {
      outcome.write_failed = true;
      return outcome;
    }
    outcome.copied += got;
    // A file that replaces one waits for the disk before its rename: the
    // disk starts on it meanwhile.
    if (output.replaces && outcome.copied % kWriteBackEvery == 0) {
      common::start_writing_back(output.file);
    }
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
                                   int replaces, bool keep_existing) {
  const std::string shown_name = shown_entry_name(entry.name, console);
  console.write(listing_line(entry, shown_name, ordinal, console));
  const Fault cannot_write{Fault::Kind::kCannotWrite, shown_name};

  if (!path) return cannot_write;
  // Said, as no call's failure would say it: past the system's limit every
  // call fails, and a bare "can't write" reads like a missing folder.
  if (common::exceeds_path_limit(*path)) {
    Fault too_long = cannot_write;
    too_long.cause = common::PATH_TOO_LONG;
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
  common::Output output;
  output.keep_existing = keep_existing;
  std::string reason;
  if (create_output(*path, archive, &output, &notice, &reason) !=
      CreateOutcome::kCreated) {
    Fault fault = cannot_write;
    fault.cause = reason;
    return fault;
  }
  if (replaces > 0) {
    console.write(
        common::string_printf("replaces the file of %04d ", replaces));
  }
  // A part of the entry under its name would pass for the whole entry, or
  // for an edit of it: until the file has its name, an interrupt removes it.
  const CopyOutcome copied =
      copy_entry(archive, archive_size, entry, output, console);
  if (copied.write_failed) reason = common::last_failure();
  // A host's stop ends the run as an interrupt ends the program's.
  const bool stopped = copied.stopped;
  if (copied.write_failed || stopped || !finish_output(output, &reason)) {
    output.file = File();
    Fault fault = cannot_write;
    if (!stopped) fault.cause = reason;
    switch (common::remove_armed_file()) {
      case common::ArmedRemoval::kNoneArmed:
        if (stopped) fault.kind = Fault::Kind::kInterruptedKept;
        break;
      case common::ArmedRemoval::kRemoved:
        fault.kind = stopped ? Fault::Kind::kInterrupted
                             : Fault::Kind::kCannotWritePartRemoved;
        break;
      case common::ArmedRemoval::kKept:
        fault.kind = stopped ? Fault::Kind::kInterruptedKept
                             : Fault::Kind::kCannotWritePartKept;
        break;
    }
    return fault;
  }
  // From here the file stays whatever comes: it is whole, or the fault
  // says how far it got.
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
