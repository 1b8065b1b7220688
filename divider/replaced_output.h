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
// would replace, or 0 for none: the same components (path_components), or,
// for names that differ only in case (folded_case), the same place
// (locate_path), or a place that cannot be told (PathLocation::unsure). So a
// file system that ignores case (FAT, exFAT, NTFS, Windows) makes "A.BIN"
// and "a.bin", or a full-width letter's two cases, one file, however it
// numbers its files, and one that does not keeps them two. Call it before
// the output at `path` is made. Other spellings are looked up only for such
// names: a FUSE driver of FAT keeps what it found under each spelling
// apart, and a lookup of the new name before its file is made would leave
// it stale.
int replaced_output(const std::string& path,
                    std::span<const WrittenOutput> written);

}  // namespace divider

#endif  // DIVIDER_REPLACED_OUTPUT_H_
