/*
 * Turns a Fault into the text a user reads and into an exit status. `describe` picks the wording
 * by the fault's kind, and the same fields serve different roles from kind to kind: `subject` may
 * be a file, a directory or a program's name. For kFormat faults, both the text and the status
 * come from the object `format_kind` points to, so such a fault must carry one. The functions only
 * read the fault and print nothing.
 */
#include "common/fault.h"

#include <algorithm>

#include "common/console.h"
#include "common/string_printf.h"

namespace common {
namespace {

// The line that says why an entry's output failed, or "" when nothing says.
std::string cause_line(const Fault& fault) {
  // Returns a whole line with its own line end, so that it can be spliced between two others and
  // leaves no blank line when empty. With the cause "disk full", a removed A.BIN gives three
  // lines: can't write A.BIN, disk full, what was written of A.BIN is removed.
  return fault.cause.empty() ? std::string() : "error: " + fault.cause + "\n";
}

}  // namespace

std::string describe(const Fault& fault) {
  // Borrowed from `fault`, so it is valid only while the fault is alive and unchanged.
  const char* subject = fault.subject.c_str();
  switch (fault.kind) {
    case Fault::Kind::kCannotOpen:
      return string_printf("error: can't open %s\n", subject);
    case Fault::Kind::kTooLarge:
      return string_printf("error: %s is 4 GiB or larger\n", subject);
    case Fault::Kind::kFormat:
      return fault.format_kind->describe(fault);
    case Fault::Kind::kListWords:
      return string_printf(
          "error: --list takes one archive: %s --list <filename>\n", subject);
    // Here `subject` is the program's name, since it is shown as the command to run with --help,
    // and `reason` is the complaint itself.
    case Fault::Kind::kOptionWords:
      return string_printf("error: %s (%s --help lists the options)\n",
                           fault.reason.c_str(), subject);
    case Fault::Kind::kCannotWrite:
      // A reason goes on the same line and takes precedence: `cause` is then not shown.
      if (!fault.reason.empty()) {
        return string_printf("error: can't write %s: %s\n", subject,
                             fault.reason.c_str());
      }
      return string_printf("error: can't write %s\n%s", subject,
                           cause_line(fault).c_str());
    case Fault::Kind::kCannotWritePartRemoved:
      return string_printf(
          "error: can't write %s\n%serror: what was written of %s is "
          "removed\n",
          subject, cause_line(fault).c_str(), subject);
    case Fault::Kind::kCannotWritePartKept:
      return string_printf(
          "error: can't write %s\n%serror: what was written of %s could not "
          "be removed and is incomplete\n",
          subject, cause_line(fault).c_str(), subject);
    case Fault::Kind::kDestinationIsFile:
      return string_printf(
          "error: the destination %s is a file, not a directory\n", subject);
    // For example, "C:\out\" A.PAK arrives as the single word C:\out" A.PAK. Cutting at the first
    // quote gives C:\out, and the advice then offers "C:\out\\" or "C:/out/". Without a quote in
    // the subject, the whole of it would be used.
    case Fault::Kind::kDestinationQuote: {
      // What the quote was meant to close, ended as cmd lets it be ended.
      const std::string meant =
          fault.subject.substr(0, fault.subject.find('"'));
      // A separate copy, because the first suggestion keeps the backslashes and only the second is
      // written with slashes throughout.
      std::string slashed = meant;
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      return string_printf(
          "error: the destination %s holds a quote, which no Windows name "
          "can: a \\ right before a closing quote keeps the quote\n"
          "error: end it with \\\\ or / inside quotes: \"%s\\\\\" or \"%s/\"\n",
          subject, meant.c_str(), slashed.c_str());
    }
    case Fault::Kind::kCutShort:
      // The casts give %lu the exact type it reads, whatever type the fields have.
      return string_printf("error: %s is cut short (%lu of %lu bytes)\n",
                           subject, static_cast<unsigned long>(fault.written),
                           static_cast<unsigned long>(fault.size));
    case Fault::Kind::kInterrupted:
      return string_printf(
          "error: interrupted while writing %s, which is removed\n", subject);
    case Fault::Kind::kInterruptedKept:
      return string_printf(
          "error: interrupted while writing %s, which could not be removed "
          "and is incomplete\n",
          subject);
    case Fault::Kind::kSourceNotRegular:
      return string_printf("error: %s for %s is not a regular file\n",
                           fault.path.c_str(), subject);
    case Fault::Kind::kSourceIsReport:
      return string_printf("error: %s for %s is the file the report goes to\n",
                           fault.path.c_str(), subject);
    case Fault::Kind::kSourceChanged:
      return string_printf("error: %s for %s changed while being read\n",
                           fault.path.c_str(), subject);
    case Fault::Kind::kCannotRead:
      return string_printf("error: can't read %s for %s\n", fault.path.c_str(),
                           subject);
    case Fault::Kind::kOffsetOverflow:
      return string_printf(
          "error: %s does not fit the 16-bit offsets by %llu bytes\n", subject,
          static_cast<unsigned long long>(fault.excess));
    // Needs %llu: 4 GiB is 4294967296, one more than a 32-bit unsigned long can hold, and that is
    // its width on Windows.
    case Fault::Kind::kResultTooLarge:
      return string_printf("error: %s would be %llu bytes, 4 GiB or larger\n",
                           subject,
                           static_cast<unsigned long long>(fault.result_size));
    case Fault::Kind::kNothingFound:
      // `path` is no source file here but another way to write the prefix, offered as a hint when
      // set: with the subject out and the path out/, the message says that out/ reads from the
      // directory out.
      if (fault.path.empty()) {
        return string_printf("error: no file for any entry under %s\n",
                             subject);
      }
      return string_printf(
          "error: no file for any entry under %s (%s reads from the "
          "directory %s)\n",
          subject, fault.path.c_str(), subject);
    case Fault::Kind::kPackInterrupted:
    case Fault::Kind::kPackInterruptedKept: {
      // `existed` tells whether a file was already at the target, which decides between "is
      // unchanged" and "was not made". The two kinds differ only in whether the temporary file is
      // left behind.
      const char* outcome = fault.existed ? "is unchanged" : "was not made";
      if (fault.kind == Fault::Kind::kPackInterrupted) {
        return string_printf("error: interrupted; %s %s\n", subject, outcome);
      }
      return string_printf(
          "error: interrupted; %s %s, but the unfinished new archive beside "
          "it (.TRNPACK-*.tmp) could not be removed\n",
          subject, outcome);
    }
    case Fault::Kind::kNoNewFile:
      if (fault.reason.empty()) {
        return string_printf(
            "error: can't write %s: its directory cannot take the new file\n",
            subject);
      }
      return string_printf(
          "error: can't write %s: its directory cannot take the new file "
          "(%s)\n",
          subject, fault.reason.c_str());
  }
  // Reached only by a kind that has no case above; the caller then gets an empty text.
  return {};
}

// Defined by its one exception, so a kind added later is fatal unless it is named here.
bool is_fatal(const Fault& fault) {
  return fault.kind != Fault::Kind::kCutShort;
}

// Does not consult is_fatal: kCutShort gives EXIT_STOPPED here as well, although it is not fatal.
int divider_status(const Fault& fault) {
  return fault.kind == Fault::Kind::kFormat ? fault.format_kind->divider_status
                                            : EXIT_STOPPED;
}

}  // namespace common
