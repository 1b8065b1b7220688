#ifndef CLI_ARCHIVE_FOLDERS_H_
#define CLI_ARCHIVE_FOLDERS_H_

#include <span>
#include <string>
#include <vector>

namespace cli {

// The folder of each archive of a run of many (--into, --from): its file
// name without the extension ("A" for dir/A.PAK), or the whole file name
// where that leaves nothing (".PAK") or another archive of the run gives
// the same folder, case ignored (A.PAK and a.DAT).
std::vector<std::string> archive_folders(std::span<const std::string> archives);

}  // namespace cli

#endif  // CLI_ARCHIVE_FOLDERS_H_
