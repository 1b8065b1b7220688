#include "packer/new_archive.h"

#include <algorithm>
#include <optional>
#include <string>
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

  // Flushes and closes the file. On failure it is still removed by the
  // destructor.
  bool flush() { return common::sync_file(file_) && common::close_file(file_); }

  // Renames the flushed file onto `target`. On failure the file is still
  // removed by the destructor.
  bool commit(const std::string& target) {
    if (!common::rename_over(path_, target)) return false;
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

// Copies the batch's bytes, then ends each entry's listing line with its mark
// as far as the copy got. Returns the fault that ends the line of the first
// entry not copied whole, or nullopt.
std::optional<Fault> copy_batch(const CopyBatch& batch,
                                const common::EntryTable& table,
                                std::span<EntrySource> sources,
                                const Layout& layout, PackFiles& files,
                                Console& console) {
  common::CopyOutcome copied;
  if (batch.has_bytes) {
    copied = common::copy_bytes(batch.file ? batch.file->file : files.archive,
                                batch.from, files.output, batch.to, batch.size);
  }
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
      console.write(line);
      if (copied.stopped) return files.interrupted;
      if (copied.write_failed) {
        Fault fault{Fault::Kind::kCannotWrite, files.shown_new};
        fault.reason = common::last_failure();
        return fault;
      }
      Fault fault{Fault::Kind::kCannotRead,
                  common::shown_entry_name(placed.name, console)};
      fault.path = batch.file ? batch.file->path : files.shown_archive;
      return fault;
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
    } else if (source.cut_short) {
      line += ". cut short (" + held() + ")\n";
    } else {
      line += ".\n";
    }
    console.write(line);
  }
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
  // unchanged copy would pass for a rebuild with the edits in it.
  if (!table.empty() &&
      std::none_of(sources.begin(), sources.end(),
                   [](const EntrySource& s) { return s.from_file; })) {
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
  const LayoutResult planned =
      profile.plan_layout(archive.file, archive.size, table, sources);
  if (planned.fault) return planned.fault;
  const Layout& layout = planned.layout;
  if (layout.size > UINT32_MAX) {
    Fault fault{Fault::Kind::kResultTooLarge, shown_new};
    fault.result_size = layout.size;
    return fault;
  }

  // The call that failed and why, so that a file system that cannot hold
  // the archive is told apart from a full disk or a refused rename.
  const auto cannot_write = [&shown_new](std::string reason) {
    Fault fault{Fault::Kind::kCannotWrite, shown_new};
    fault.reason = std::move(reason);
    return fault;
  };
  // A device or a pipe would be replaced by a regular file: /dev/null
  // among them, when root runs the packer.
  if (!common::is_replaceable(new_archive)) {
    return cannot_write("it is not a regular file");
  }
  // The archives stay as they were: the report ends by saying so, on a
  // line of its own.
  Fault interrupted{Fault::Kind::kPackInterrupted, shown_new};
  interrupted.existed = common::path_exists(new_archive);
  Fault interrupted_kept = interrupted;
  interrupted_kept.kind = Fault::Kind::kPackInterruptedKept;
  const common::InterruptNotice notice{describe(interrupted),
                                       describe(interrupted_kept)};
  std::string temp_path;
  std::optional<File> created = common::create_temporary_beside(
      new_archive, ".TRNPACK-", &temp_path, notice);
  if (!created) {
    Fault fault{Fault::Kind::kNoNewFile, shown_new};
    fault.reason = common::last_failure();
    return fault;
  }
  TemporaryFile output(std::move(*created), temp_path);
  if (!common::write_at(output.file(), 0, layout.head)) {
    return cannot_write(common::last_failure());
  }

  console.write("\n");
  PackFiles files{archive.file, shown_filename, output.file(), shown_new,
                  interrupted};
  CopyBatch batch;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EntrySource& source = sources[i];
    const Placement& placement = layout.placements[i];
    const bool continues =
        !source.from_file && batch.file == nullptr &&
        (!batch.has_bytes || (batch.from + batch.size == source.offset &&
                              batch.to + batch.size == placement.offset));
    if (!placement.shared && !continues) {
      const std::optional<Fault> fault =
          copy_batch(batch, table, sources, layout, files, console);
      if (fault) return fault;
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
  const std::optional<Fault> fault =
      copy_batch(batch, table, sources, layout, files, console);
  if (fault) return fault;

  // Nothing is read any more; a file still open could keep the rename from
  // replacing it on Windows.
  archive.file = File();
  for (EntrySource& source : sources) source.file = File();
  if (!common::set_file_size(output.file(), layout.size) || !output.flush()) {
    return cannot_write(common::last_failure());
  }
  // A host's stop (stop_request.h) that came during the copies or the flush
  // leaves the archives as they were, as an interrupt does a program's.
  if (common::stop_requested()) return interrupted;
  if (!output.commit(new_archive)) return cannot_write(common::last_failure());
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
