#ifndef DIVIDER_REPLACED_OUTPUT_H_
#define DIVIDER_REPLACED_OUTPUT_H_

#include <span>
#include <string>

namespace divider {

// A file a run wrote, under the path it was written to, for the entry of
// `ordinal`.
struct WrittenOutput {
  std::string path;
  int ordinal = 0;
};

// The ordinal of the latest of `written` whose file an output at `path`
// would replace, or 0 for none. The same components (path_components) lead
// to the same file; components that differ only in case (folded_case) lead
// to it too where the file system found the one under the other's spelling
// (is_other_spelling), as FAT, exFAT, NTFS and Windows do, and not where it
// holds both. Call it before the output at `path` is made.
int replaced_output(const std::string& path,
                    std::span<const WrittenOutput> written);

}  // namespace divider

#endif  // DIVIDER_REPLACED_OUTPUT_H_
