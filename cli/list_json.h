#ifndef CLI_LIST_JSON_H_
#define CLI_LIST_JSON_H_

#include <span>
#include <string>

#include "common/console.h"
#include "divider/profile.h"

namespace cli {

// True when the words ask for the listing as JSON Lines: exactly three,
// "--list", "--json" and the archive, where no file is named either word.
bool is_json_list_request(std::span<const std::string> args);

// The listing of `archive` for scripts, on `console`, one JSON object a
// line, "\n" ended, with no banner. First the archive's:
//   {"archive": NAME, "format": "type1"|"type2", "size": N, "count": N,
//    "subdirectories": [DIR...], "unfinished_files": [PATH...],
//    "cut_short": BOOL}
// then one per entry in table order:
//   {"index": I (from 0), "ordinal": I + 1, "raw_name": HEX (the stored
//    bytes, two lowercase hex digits each), "name": TEXT (as the report
//    shows it), "offset": N, "size": N, "held": N, "cut_short": BOOL,
//    "path": PATH|null (where a division into the current directory
//    writes it), "notes": [TEXT...]}
// where the notes are what the text listing ends the entry's line with
// ("would replace the file of 0001", "would end with error: ...", ...), and
// the directories and unfinished files are its subdirectory: and
// unfinished file: lines. Text is UTF-8, a byte that is no part of a
// character given as U+FFFD (raw_name keeps every byte). Where the archive
// cannot be opened or read, one line {"error": MESSAGE} alone, the message
// the text listing prints. Returns the text listing's status.
int list_json(const divider::DividerProfile& profile,
              const std::string& archive, common::Console& console);

}  // namespace cli

#endif  // CLI_LIST_JSON_H_
