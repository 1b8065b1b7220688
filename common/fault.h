#ifndef COMMON_FAULT_H_
#define COMMON_FAULT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

struct Fault;

// A way a format's reader rejects an archive, which that format alone knows:
// defined in the format's folder beside its reader, so that a new format
// adds its own kinds without a line here. The run sets the fault's `path`
// to the archive's name as messages show it.
struct FormatFaultKind {
  // The kind's name as the library's Error and the Python module's
  // exception give it ("not_pack" is NotPackError).
  std::string_view name;
  std::string_view summary;  // one sentence, for the exception's doc
  std::string (*describe)(const Fault& fault);  // ends in "\n"
  // A divider's exit status when it stops the run.
  int divider_status;
};

// Something that stopped a run or marred one entry. Each kind becomes one
// message and one exit status, in fault.cc and nowhere else; a format's own
// kinds (kFormat) in their FormatFaultKind.
struct Fault {
  enum class Kind {
    kCannotOpen,  // the archive: missing, unreadable, not a regular file
    kTooLarge,    // the archive is 4 GiB or larger
    kFormat,      // the format's reader rejects the archive: `format_kind`
    kListWords,   // "--list" without exactly one archive; subject: program
    // Options that cannot make a run (one without the word it takes, one
    // that does not go with the others); subject: program, reason: why.
    kOptionWords,
    kCannotWrite,  // an output that cannot be created, written or closed
    // Two words whose second, the destination, names a file that is no
    // directory: glued to it, the names would make files beside it.
    kDestinationIsFile,
    // A destination (subject) that holds a quote, which no name can: cmd's
    // quoting left it there ("out\\" gives out").
    kDestinationQuote,
    kCutShort,  // an entry reaching past the archive's end; not fatal
    // An output that failed midway, whose part the run removed, or could
    // not remove, so that it holds only a part:
    kCannotWritePartRemoved,
    kCannotWritePartKept,
    // An interrupt while the entry's file was being written, which is
    // removed, or could not be removed and holds only a part:
    kInterrupted,
    kInterruptedKept,
    // The packers':
    kSourceNotRegular,  // a replacement that is not a regular file
    kCannotRead,        // a replacement or the archive that cannot be read
    kSourceIsReport,    // a replacement that standard output is sent to
    kSourceChanged,     // a replacement that changed while it was read, twice
    kOffsetOverflow,    // a Type2 entry that starts past 16-bit offsets
    kResultTooLarge,    // the new archive would be 4 GiB or larger
    kNothingFound,      // no entry's file under the prefix: nothing to take
    kNoNewFile,         // the new archive's directory takes no new file
    // An interrupt while the new archive (subject) was being made, whose
    // temporary file is removed, or could not be removed:
    kPackInterrupted,
    kPackInterruptedKept,
  };
  Kind kind;
  std::string subject;       // the archive's word or the entry's name
  uint32_t written = 0;      // kCutShort: bytes written
  uint32_t size = 0;         // kCutShort: the entry's size
  std::string path = {};     // kSource*, kCannotRead: the file read;
                             // kNothingFound: the prefix with a separator,
                             // when it names a directory without one
  uint64_t excess = 0;       // kOffsetOverflow: the bytes too many
  uint64_t result_size = 0;  // kResultTooLarge: the size it would have
  uint32_t start = 0;        // kFormat: where the format's kind says
  uint32_t end = 0;          // kFormat: where the format's kind says
  bool existed = false;      // kPackInterrupted*: a file was at the new
                             // archive's path, and stays as it was
  // kCannotWrite, kNoNewFile: why, when the program knows: the call that
  // failed and the system's reason (last_failure), or what the file is.
  std::string reason = {};
  // kCannotWrite and kCannotWritePart* of an entry's output: why, when the
  // platform told it, said on a line of its own after the message's first,
  // so that the line naming the entry stays as scripts know it.
  std::string cause = {};
  // kFormat: which of the format's kinds; never null for kFormat.
  const FormatFaultKind* format_kind = nullptr;
};

// The reason of a kCannotWrite whose path is longer than the system lets
// any path be (exceeds_path_limit).
inline constexpr const char* PATH_TOO_LONG =
    "its path is longer than the system allows";

// The message for `fault`, ending in "\n".
std::string describe(const Fault& fault);

// True when the run stops at `fault`; a cut-short entry lets it go on.
bool is_fatal(const Fault& fault);

// The status a divider ends with when `fault` stops its run: a format's own
// kind's status (EXIT_CUT_SHORT for a table cut short, a damaged archive of
// which nothing could be written); EXIT_STOPPED for every other. A packer stops
// with EXIT_STOPPED whatever the fault.
int divider_status(const Fault& fault);

// Exit statuses: every entry written whole; the run went through every entry
// but at least one was cut short; the run stopped (usage printed, archive
// unusable, an output that cannot be created or written).
inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_CUT_SHORT = 1;
inline constexpr int EXIT_STOPPED = 2;

}  // namespace common

#endif  // COMMON_FAULT_H_
