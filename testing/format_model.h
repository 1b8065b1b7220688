#ifndef TESTING_FORMAT_MODEL_H_
#define TESTING_FORMAT_MODEL_H_

// Both index formats and a whole run, written down a second time without the
// product's readers, decoders or report code: what the sweeps, the fuzz
// harnesses and the end-to-end cases compare a run against. A change to the
// formats, the report or the name rules is made here once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/archive_entry.h"
#include "testing/archive_builder.h"

namespace testing_support {

using ByteView = std::span<const uint8_t>;

// An entry whose end lies before its start, by its name.
struct EndBeforeStart {
  std::string name;
  uint32_t start = 0;
  uint32_t end = 0;
};

// An archive's index as the format defines it, bytes the archive lacks read
// as 0. `rejected` is set only for a Type1 archive without its magic; a
// Type2 table is refused when the archive ends inside it
// (`cut_table_size`: its length, the count's byte included) or when an
// entry but the last ends before it starts (the first such). `entries` is
// empty for every one of them (refuses_archive).
struct ModelIndex {
  bool rejected = false;
  common::EntryTable entries;
  std::optional<std::size_t> cut_table_size;
  std::optional<EndBeforeStart> end_before_start;
};

// True when the index is refused: rejected, or a Type2 table refused.
bool refuses_archive(const ModelIndex& index);

ModelIndex model_type1_index(ByteView archive);
ModelIndex model_type2_index(ByteView archive);
// The index of the format named "type1" or "type2"; any other name is a
// model this file lacks, and ends the process, saying so.
ModelIndex model_index(std::string_view format, ByteView archive);

// The banner, the archive's name and its size: what every run prints first.
std::string report_head_to_size(std::string_view banner,
                                const std::string& filename, std::size_t size);

// The banner and the header lines of a run whose index was read, up to the
// blank line before the listing. `banner` ends in "\n".
std::string report_head(std::string_view banner, const std::string& filename,
                        std::size_t size, std::size_t count);

// report_head up to the count line, without the blank line: where a packer
// that refuses the run after reading the index says why.
std::string report_head_to_count(std::string_view banner,
                                 const std::string& filename, std::size_t size,
                                 std::size_t count);

// The line a Type2 table refusal of `index` prints after the count line,
// the archive named `filename` and `size` bytes long.
std::string table_refusal(const ModelIndex& index, const std::string& filename,
                          std::size_t size);

// An entry name's characters as POSIX names files with them: the stored
// bytes when they are UTF-8 (ASCII included), else their UTF-8 form when
// they are code page 932 text, else the stored bytes.
std::string name_text(const std::string& stored);

// The listing line of `entry`, without a newline: the name's characters
// (name_text) padded with 12 blanks less the stored length, none when that
// is 12 or more; the end is offset + size modulo 2^32.
std::string listing(const common::ArchiveEntry& entry, int ordinal);

// The path a run writes the entry named `stored` to, `prefix` glued to the
// name's characters (name_text) with each of their backslashes made "/";
// nullopt when the name is refused wherever the run writes: it is empty,
// begins with a separator, holds a ":", has ".." as a component or adds one
// to the prefix's tail. A path of any length is given (model_path_too_long).
std::optional<std::string> model_output_path(const std::string& prefix,
                                             const std::string& stored);

// True when no POSIX call takes `path` for its length: 4096 bytes (Linux's
// PATH_MAX) or more. A run stops at such an entry with "can't write" and
// the reason, a packer with "can't read".
bool model_path_too_long(const std::string& path);

// Where a modelled run happens. Every path is relative to the directory the
// run starts in, with "/" between components.
struct RunScene {
  std::string archive = "A.PAK";      // the first word, shown in the report
  std::optional<std::string> prefix;  // the second word, when one is given
  std::set<std::string> dirs;         // every directory there beforehand
};

// What a run must print, return and leave behind.
struct ModelRun {
  std::string report;  // the whole standard output, "\n" line ends
  int status = 0;
  // Every regular file in the scene after the run, the archive included; a
  // scene holds no other file beforehand.
  std::map<std::string, Bytes> files;
  // The file each entry wrote, in table order, for every entry the run got
  // through (its line ends in "." or in "cut short").
  std::vector<std::string> written;
};

// The run of a divider with `banner` on `archive`, whose index is `index`,
// on POSIX: names are split, refused, created and reported by their
// characters (name_text); an entry whose file an earlier entry of the run
// wrote says so ("replaces the file of %04d ") before its marks.
// A prefix that names the archive, the scene's one file, is refused after
// the banner. The status follows from the report alone: 2 when it stops before
// the trailer, else 1 when an entry was cut short, else 0.
ModelRun model_run(std::string_view banner, ByteView archive,
                   const ModelIndex& index, const RunScene& scene);

}  // namespace testing_support

#endif  // TESTING_FORMAT_MODEL_H_
