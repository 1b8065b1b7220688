#ifndef COMMON_RELEASER_H_
#define COMMON_RELEASER_H_

// POSIX: old outputs whose names are removed, still open, closed on a
// thread of their own (releaser_posix.cc). Their last close frees their
// blocks, which on a file system that discards freed blocks at once waits
// for the disk; the wait then passes while the next output is written. Not
// for the programs.

#include <cstdint>

#include "common/platform.h"

namespace common {

// Takes `file`, of `size` bytes, to close once only a few files and bytes
// wait before it, so that a rerun holds little more room than one that
// closes each old file at once. Closes it now when no thread can be
// started. Whatever is still held when the process ends, the system
// closes; it has no name left behind.
void close_in_background(File file, uint64_t size);

// Returns once every file handed over is closed, so that what failed for
// want of room or of an inode may be tried again.
void wait_for_background_closes();

}  // namespace common

#endif  // COMMON_RELEASER_H_
