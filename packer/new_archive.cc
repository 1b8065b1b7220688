#include "packer/new_archive.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/fault.h"
#include "common/listing.h"
#include "common/platform.h"
#include "common/program.h"
#include "common/stop_request.h"
#include "common/string_printf.h"

namespace packer {
namespace {

using common::Console;
using common::Fault;
using common::File;

// The new archive while it is being written: removed when the run leaves
// without renaming it into place, or is interrupted.
class TemporaryFile {
 public:
  TemporaryFile(File file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (path_.empty()) return;
    common::close_file(file_);
    common::remove_file(path_);
    common::remove_on_interrupt("");
  }

  File& file() { return file_; }

  // Closes the file, flushed (sync_file) before, and renames it onto
  // `target`. On failure the file is still removed by the destructor.
  bool commit(const std::string& target) {
    if (!common::close_file(file_) || !common::rename_over(path_, target)) {
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  File file_;
  std::string path_;
};

// Entries, in table order, whose bytes move in one copy: kept entries that
// lie back to back both in the archive and in the new archive, or one entry
// from a file; with the shared entries among them, which copy nothing. Few
// large copies go faster than one for each entry.
struct CopyBatch {
  std::vector<std::size_t> entries;
  bool has_bytes = false;
  EntrySource* file = nullptr;  // the source, or nullptr for the archive
  uint64_t from = 0;            // where the bytes start in the source
  uint64_t to = 0;              // where they go in the new archive
  uint64_t size = 0;
};

// What the packer writes with, and what it shows of it.
struct PackFiles {
  File& archive;
  const std::string& shown_archive;
  File& output;
  const std::string& shown_new;
  const Fault& interrupted;  // what a host's stop ends the run with
};

// The entries' lines of the report, each printed once: a copy made again,
// after a source changed while it was read, goes over lines already printed,
// which must come out the same.
class ReportLines {
 public:
  explicit ReportLines(Console& console) : console_(console) {}

  // Prints entry `i`'s whole `line`, unless it was printed before. False
  // when it was, as another line: the report could no longer tell the truth.
  bool print(std::size_t i, const std::string& line) {
    if (i < printed_.size()) return printed_[i] == line;
    console_.write(line);
    printed_.push_back(line);
    return true;
  }

  // Prints the start of entry `i`'s line that a failure ends.
  void print_start(std::size_t i, const std::string& start) {
    if (i >= printed_.size()) console_.write(start);
  }

 private:
  Console& console_;
  std::vector<std::string> printed_;
};

// Returns once the file of `state`, found empty for an entry of `size`
// bytes, has not changed for a moment. An editor that saves in place empties
// the file before it writes it, and a file caught in between is as it was
// while it is copied; the writing follows in a moment, but where it waits
// (on the disk's journal, which the new archive's flush holds) the whole
// rebuild may pass first. A file with bytes in it, one emptied earlier, or
// one of an empty entry costs no wait.
void wait_until_settled(const common::FileState& state, uint64_t size) {
  constexpr int64_t kSettle = 50'000'000;
  if (state.size > 0 || size == 0) return;
  const int64_t latest = std::max(state.modified_ns, state.changed_ns);
  const int64_t now = common::file_clock_now();
  if (now < latest + kSettle) {
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(std::min(latest + kSettle - now, kSettle)));
  }
}

// How a batch's copy ended: whole, stopped by `fault`, with the file of
// entry `changed` found other than it was measured, or `diverged`: a copy
// made again gives an entry a line other than the one already printed.
struct BatchEnd {
  std::optional<Fault> fault;
  std::optional<std::size_t> changed;
  bool diverged = false;
};

// Copies the batch's bytes, then ends each entry's listing line with its mark
// as far as the copy got. A file is judged by its state before and after
// (file_state): one that changed meanwhile, or gave other than its size,
// ends the batch as `changed`, its line unprinted.
BatchEnd copy_batch(const CopyBatch& batch, const common::EntryTable& table,
                    std::span<EntrySource> sources, const Layout& layout,
                    PackFiles& files, ReportLines& lines, Console& console) {
  if (batch.file) {
    const Reopened reopened = open_again(*batch.file, files.archive);
    if (reopened == Reopened::kChanged) {
      return {std::nullopt, batch.entries.front()};
    }
    if (reopened == Reopened::kUnreadable) {
      const std::size_t i = batch.entries.front();
      const common::ArchiveEntry placed{
          table[i].name, static_cast<uint32_t>(layout.placements[i].offset),
          static_cast<uint32_t>(batch.file->size)};
      lines.print_start(
          i, common::listing_line(placed, static_cast<int>(i) + 1, console));
      Fault fault{Fault::Kind::kCannotRead,
                  common::shown_entry_name(placed.name, console)};
      fault.path = batch.file->path;
      return {fault, std::nullopt};
    }
  }
  common::CopyOutcome copied;
  if (batch.has_bytes) {
    copied = common::copy_bytes(batch.file ? batch.file->file : files.archive,
                                batch.from, files.output, batch.to, batch.size);
  }
  if (batch.file && !copied.write_failed && !copied.stopped) {
    wait_until_settled(batch.file->state, table[batch.entries.front()].size);
    const std::optional<common::FileState> now =
        common::file_state(batch.file->file);
    if (!now || *now != batch.file->state) {
      close_again(*batch.file);
      return {std::nullopt, batch.entries.front()};
    }
  }
  if (batch.file) close_again(*batch.file);
  uint64_t covered = 0;
  for (const std::size_t i : batch.entries) {
    const EntrySource& source = sources[i];
    const common::ArchiveEntry placed{
        table[i].name, static_cast<uint32_t>(layout.placements[i].offset),
        static_cast<uint32_t>(source.size)};
    // Each line goes out whole, with its mark: an interrupt then finds the
    // report at a line's start, and its notice a line of its own.
    std::string line =
        common::listing_line(placed, static_cast<int>(i) + 1, console);
    if (!layout.placements[i].shared) covered += source.size;
    if (covered > copied.copied) {
      lines.print_start(i, line);
      if (copied.stopped) return {files.interrupted, std::nullopt};
      if (copied.write_failed) {
        Fault fault{Fault::Kind::kCannotWrite, files.shown_new};
        fault.reason = common::last_failure();
        return {fault, std::nullopt};
      }
      Fault fault{Fault::Kind::kCannotRead,
                  common::shown_entry_name(placed.name, console)};
      fault.path = batch.file ? batch.file->path : files.shown_archive;
      return {fault, std::nullopt};
    }
    const auto held = [&] {
      return common::string_printf("%lu of %lu bytes",
                                   static_cast<unsigned long>(source.size),
                                   static_cast<unsigned long>(table[i].size));
    };
    if (source.from_file && source.cut_short) {
      // The divider's file of an entry cut short holds the bytes the
      // archive had: a rebuild would pass it off as a whole entry.
      line += "+ the archive held only " + held() + "\n";
    } else if (source.from_file) {
      line += "+\n";
    } else if (source.unsure) {
      line += common::string_printf(
          ". kept: can't tell which entry's file %s is\n", source.path.c_str());
    } else if (source.is_archive) {
      line += common::string_printf(". kept: %s is the archive itself\n",
                                    source.path.c_str());
    } else if (source.cut_short) {
      line += ". cut short (" + held() + ")\n";
    } else {
      line += ".\n";
    }
    if (!lines.print(i, line)) return {std::nullopt, std::nullopt, true};
  }
  return {};
}

// Copies every entry's bytes and the kept bytes into `files.output` as
// `layout` places them, printing each entry's line once it is copied.
BatchEnd copy_entries(const common::EntryTable& table,
                      std::span<EntrySource> sources, const Layout& layout,
                      PackFiles& files, ReportLines& lines, Console& console) {
  CopyBatch batch;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EntrySource& source = sources[i];
    const Placement& placement = layout.placements[i];
    const bool continues =
        !source.from_file && batch.file == nullptr &&
        (!batch.has_bytes || (batch.from + batch.size == source.offset &&
                              batch.to + batch.size == placement.offset));
    if (!placement.shared && !continues) {
      BatchEnd end =
          copy_batch(batch, table, sources, layout, files, lines, console);
      if (end.fault || end.changed || end.diverged) return end;
      batch = CopyBatch();
    }
    batch.entries.push_back(i);
    if (placement.shared) continue;
    if (!batch.has_bytes) {
      batch.has_bytes = true;
      batch.file = source.from_file ? &source : nullptr;
      batch.from = source.from_file ? 0 : source.offset;
      batch.to = placement.offset;
    }
    batch.size += source.size;
  }
  BatchEnd end =
      copy_batch(batch, table, sources, layout, files, lines, console);
  if (end.fault || end.changed || end.diverged) return end;
  for (const KeptBytes& kept : layout.kept) {
    const common::CopyOutcome copied = common::copy_bytes(
        files.archive, kept.from, files.output, kept.to, kept.size);
    if (copied.copied == kept.size) continue;
    if (copied.write_failed) {
      Fault fault{Fault::Kind::kCannotWrite, files.shown_new};
      fault.reason = common::last_failure();
      return {fault, std::nullopt};
    }
    Fault fault{Fault::Kind::kCannotRead, "the bytes no entry holds"};
    fault.path = files.shown_archive;
    return {fault, std::nullopt};
  }
  return {};
}

// The first entry, in table order, whose file is no longer as it was when
// it was measured (`changed`), or the fault of one that cannot be opened
// again. Asked again once the new archive is on the disk, before it is
// renamed into place.
BatchEnd first_changed(const common::EntryTable& table,
                       std::span<EntrySource> sources, const File& archive,
                       const Console& console) {
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EntrySource& source = sources[i];
    if (!source.from_file) continue;
    const Reopened reopened = open_again(source, archive);
    if (reopened == Reopened::kUnreadable) {
      Fault fault{Fault::Kind::kCannotRead,
                  common::shown_entry_name(table[i].name, console)};
      fault.path = source.path;
      return {fault, std::nullopt};
    }
    if (reopened == Reopened::kChanged ||
        common::file_state(source.file) != source.state) {
      return {std::nullopt, i};
    }
    close_again(source);
  }
  return {};
}

// The fault that names the file of `source`, entry `entry`'s, as one that
// changed while it was read.
Fault changed_while_read(const common::ArchiveEntry& entry,
                         const EntrySource& source, const Console& console) {
  Fault changed{Fault::Kind::kSourceChanged,
                common::shown_entry_name(entry.name, console)};
  changed.path = source.path;
  return changed;
}

// Opens the file of `source`, entry `entry`'s, which changed while it was
// read, again by its path and measures it anew; or the fault that stops the
// run: it changed once already, it cannot be opened again so, or it is gone
// or no longer a regular file.
std::optional<Fault> read_again(const common::ArchiveEntry& entry,
                                uint32_t archive_size, const File& archive,
                                EntrySource& source, const Console& console) {
  const Fault changed = changed_while_read(entry, source, console);
  if (source.read_again || source.open_path.empty()) return changed;
  File file;
  const common::SourceOutcome outcome =
      common::open_source(source.open_path, archive, &file);
  if (outcome == common::SourceOutcome::kMissing ||
      outcome == common::SourceOutcome::kNoDirectory) {
    return changed;
  }
  if (outcome != common::SourceOutcome::kOpened) {
    return source_fault(entry, source.path, outcome, console);
  }
  EntrySource again = kept_source(entry, archive_size);
  again.open_path = source.open_path;
  again.as_given = source.as_given;
  again.read_again = true;
  const std::optional<Fault> fault =
      take_file(std::move(file), source.path, entry, console, again);
  if (fault) return fault;
  source = std::move(again);
  return std::nullopt;
}

}  // namespace

std::optional<Fault> rebuild_from_files(const PackerProfile& profile,
                                        common::OpenedArchive& archive,
                                        const std::string& source_dir,
                                        const std::string& filename,
                                        const std::string& new_archive,
                                        Console& console) {
  const common::EntryTable& table = archive.table;
  SourcesResult found =
      find_sources(table, archive.size, source_dir, archive.file, console);
  if (found.fault) return found.fault;
  std::vector<EntrySource>& sources = found.sources;
  // A forgotten separator or a mistyped prefix finds nothing, and an
  // unchanged copy would pass for a rebuild with the edits in it. A file
  // that is found but kept says so on its line.
  if (!table.empty() &&
      std::none_of(sources.begin(), sources.end(), [](const EntrySource& s) {
        return s.from_file || s.unsure || s.is_archive;
      })) {
    const std::string shown_prefix = common::shown_word(source_dir, console);
    Fault fault{Fault::Kind::kNothingFound, shown_prefix};
    if (!source_dir.empty() &&
        !common::ends_path_component(source_dir.back()) &&
        common::is_directory(source_dir)) {
      // The platform's own separator: "/" on POSIX, "\\" on Windows.
      fault.path = shown_prefix + common::native_separators("\\");
    }
    return fault;
  }
  return write_new_archive(profile, archive, sources, filename, new_archive,
                           console);
}

std::optional<Fault> write_new_archive(const PackerProfile& profile,
                                       common::OpenedArchive& archive,
                                       std::vector<EntrySource>& sources,
                                       const std::string& filename,
                                       const std::string& new_archive,
                                       Console& console) {
  const common::EntryTable& table = archive.table;
  const std::string shown_filename = common::shown_word(filename, console);
  const std::string shown_new = common::shown_word(new_archive, console);

  // The call that failed and why, so that a file system that cannot hold
  // the archive is told apart from a full disk or a refused rename.
  const auto cannot_write = [&shown_new](std::string reason) {
    Fault fault{Fault::Kind::kCannotWrite, shown_new};
    fault.reason = std::move(reason);
    return fault;
  };
  // A device, a pipe or a link to one would be replaced by a regular file:
  // /dev/null or /dev/stdout among them, when root runs the packer. A link
  // to a regular file stays, and leads to the new archive.
  const common::ReplaceTarget target = common::replace_target(new_archive);
  if (!target.refusal.empty()) return cannot_write(target.refusal);

  // The archives stay as they were: the report ends by saying so, on a line
  // of its own.
  Fault interrupted{Fault::Kind::kPackInterrupted, shown_new};
  interrupted.existed = common::path_exists(target.path);
  std::optional<TemporaryFile> output;
  ReportLines lines(console);
  std::optional<std::size_t> read_anew;  // the entry whose file read_again took
  Layout layout;
  // A source that changed while it was read is read once more, and the
  // whole new archive made again from the start: its size may move every
  // entry after it.
  for (;;) {
    LayoutResult planned =
        profile.plan_layout(archive.file, archive.size, table, sources);
    if (planned.fault) return planned.fault;
    layout = std::move(planned.layout);
    if (layout.size > UINT32_MAX) {
      Fault fault{Fault::Kind::kResultTooLarge, shown_new};
      fault.result_size = layout.size;
      return fault;
    }
    if (!output) {
      Fault interrupted_kept = interrupted;
      interrupted_kept.kind = Fault::Kind::kPackInterruptedKept;
      const common::InterruptNotice notice{describe(interrupted),
                                           describe(interrupted_kept)};
      std::string temp_path;
      std::optional<File> created = common::create_temporary_beside(
          target.path, ".TRNPACK-", &temp_path, notice);
      if (!created) {
        Fault fault{Fault::Kind::kNoNewFile, shown_new};
        fault.reason = common::last_failure();
        return fault;
      }
      output.emplace(std::move(*created), temp_path);
      if (!common::write_at(output->file(), 0, layout.head)) {
        return cannot_write(common::last_failure());
      }
      console.write("\n");
    } else if (!common::set_file_size(output->file(), 0)) {
      // What the first copy put where nothing goes now is cleared.
      return cannot_write(common::last_failure());
    } else if (!common::write_at(output->file(), 0, layout.head)) {
      return cannot_write(common::last_failure());
    }
    PackFiles pack{archive.file, shown_filename, output->file(), shown_new,
                   interrupted};
    const BatchEnd end =
        copy_entries(table, sources, layout, pack, lines, console);
    if (end.fault) return end.fault;
    // The file read again moved a line already printed (its new size, or
    // its bytes no longer those of another entry's): the report could no
    // longer tell the truth.
    if (end.diverged && read_anew) {
      return changed_while_read(table[*read_anew], sources[*read_anew],
                                console);
    }
    std::optional<std::size_t> changed = end.changed;
    if (!changed) {
      if (!common::set_file_size(output->file(), layout.size) ||
          !common::sync_file(output->file())) {
        return cannot_write(common::last_failure());
      }
      const BatchEnd last =
          first_changed(table, sources, archive.file, console);
      if (last.fault) return last.fault;
      changed = last.changed;
      if (!changed) break;
    }
    const std::optional<Fault> fault =
        read_again(table[*changed], archive.size, archive.file,
                   sources[*changed], console);
    if (fault) return fault;
    read_anew = changed;
  }

  // Nothing is read any more; a file still open could keep the rename from
  // replacing it on Windows.
  archive.file = File();
  for (EntrySource& source : sources) source.file = File();
  // A host's stop (stop_request.h) that came during the copies or the flush
  // leaves the archives as they were, as an interrupt does a program's.
  if (common::stop_requested()) return interrupted;
  if (!output->commit(target.path)) {
    return cannot_write(common::last_failure());
  }
  console.write("\n");
  console.write(common::string_printf("new_filename: %s\n", shown_new.c_str()));
  console.write(
      common::string_printf("new_file_size: %llu bytes\n",
                            static_cast<unsigned long long>(layout.size)));
  console.write("\n");
  console.write("complete.\n");
  return std::nullopt;
}

}  // namespace packer
