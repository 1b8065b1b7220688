#ifndef DIVIDER_LIST_ARCHIVE_H_
#define DIVIDER_LIST_ARCHIVE_H_

#include <span>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/program.h"

namespace divider {

// True when the words ask for a listing: exactly two, the first "--list",
// and no file of that name exists (an archive called so is divided like any
// other). The second names the archive.
bool is_list_request(std::span<const std::string> args);

// Lists an archive already open (its start lines printed) as a division of
// it into the current directory would go, and writes nothing: a blank line,
// and for each entry its listing line as the division shows it
// (listing_line), ended by "\n" when the entry would be written whole, or by
// what the division would print instead of its last mark: "would end with "
// and the cut-short message (with the bytes the archive holds of it), or
// "would stop with " and the refusal of a name the division cannot write
// (compose_output_path, the empty name included). Then, after a blank line,
// one "subdirectory: " line for each directory the names lead into, in the
// order the names first need them (each is "BG" for "BG\B.BMP"), which must
// exist before dividing; and "listed; nothing was written.".
//
// Returns EXIT_COMPLETE, or EXIT_CUT_SHORT when an entry would be cut short;
// a refused name changes no status.
//
// With `listing`, what the report says is also given as data there.
struct Listing {
  // Per entry, each of its line's notes as printed ("would replace the file
  // of 0001", "would end with error: ..."), without the " and " that joins
  // them or the line end; none for an entry that would be written whole.
  std::vector<std::vector<std::string>> notes;
  std::vector<std::string> directories;  // as "subdirectory: " shows them
  std::vector<std::string> unfinished;   // as "unfinished file: " shows them
};
int list_entries(common::OpenedArchive& archive, common::Console& console,
                 Listing* listing = nullptr);

}  // namespace divider

#endif  // DIVIDER_LIST_ARCHIVE_H_
