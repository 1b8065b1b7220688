// Runs the real TRNPACK1 with its system calls traced, to hold it to how
// much it reads: each file once, however many records share an entry.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "packer/packer_fault_fixture.h"
#include "testing/archive_builder.h"
#include "testing/scratch.h"
#include "testing/syscall_trace.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;

// Rebuilds whose system calls are traced, to count the bytes they take in
// from the files they are given.
class PackerTraceTest : public PackerFaultTest {
 protected:
  // The traced run of the packer; `on_exit` sees each call's return.
  void trace(
      const std::vector<std::string>& args,
      const std::function<void(pid_t, const testing_support::SyscallExit&)>&
          on_exit,
      const std::function<void()>& in_child = {}) {
    const testing_support::TraceResult r = testing_support::trace_program(
        TRNPACK1_PATH, args, scratch_.path(), on_exit, in_child);
    if (!r.traced) GTEST_SKIP() << "cannot trace here: " << r.why;
    EXPECT_EQ(r.status, 0);
  }

  static bool is_temporary(const std::string& path) {
    return path.find("/.TRNPACK-") != std::string::npos;
  }

  // Bytes the traced run takes in from the scratch directory's files but
  // the new archive: read, copied out or mapped to be read where they lie
  // in memory.
  uint64_t taken_in(pid_t pid, const testing_support::SyscallExit& call) const {
    long fd = -1;
    uint64_t bytes = 0;
    if ((call.number == SYS_read || call.number == SYS_pread64 ||
         call.number == SYS_copy_file_range) &&
        call.result > 0) {
      fd = call.arg[0];
      bytes = static_cast<uint64_t>(call.result);
    } else if (call.number == SYS_mmap && call.result > 0 &&
               (call.arg[2] & PROT_READ) != 0 &&
               static_cast<int>(call.arg[4]) >= 0) {
      fd = static_cast<int>(call.arg[4]);
      bytes = static_cast<uint64_t>(call.arg[1]);
    }
    if (fd < 0) return 0;
    const std::string path = testing_support::descriptor_target(pid, fd);
    if (path.rfind(fs::canonical(scratch_.path()).string() + "/", 0) != 0 ||
        is_temporary(path)) {
      return 0;
    }
    return bytes;
  }
};

// Records of entries of their own, page-aligned, every file there and each
// edited in its last byte: nothing depends on whether a file holds the
// archive's bytes, so no file is compared, and each is read once, by the
// copy, not also by a comparison before it.
TEST_F(PackerTraceTest, FilesOfRecordsOfTheirOwnAreReadOnlyByTheCopy) {
  constexpr std::size_t kRecords = 16;
  constexpr uint32_t kSize = 65536;
  Bytes archive = testing_support::type1_header(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    archive = testing_support::concat(
        archive, testing_support::type1_record("R" + std::to_string(i), kSize,
                                               (i + 1) * kSize));
  }
  archive.resize(kSize);
  for (std::size_t i = 0; i < kRecords; ++i) {
    Bytes entry = pattern_bytes(kSize, static_cast<uint32_t>(i));
    archive = testing_support::concat(archive, entry);
    entry.back() ^= 1;
    testing_support::write_file(scratch_ / ("out/R" + std::to_string(i)),
                                entry);
  }
  testing_support::write_file(scratch_ / "P.PAK", archive);
  uint64_t taken = 0;
  trace({"P.PAK", "out/", "NEW.PAK"},
        [&](pid_t pid, const testing_support::SyscallExit& call) {
          taken += taken_in(pid, call);
        });
  // The whole of every file, and the archive's head: its index, and the
  // bytes after it up to the first entry, which the rebuild keeps.
  EXPECT_LE(taken, kRecords * kSize + 2 * kSize);
  EXPECT_GE(taken, kRecords * kSize);
  EXPECT_EQ(read_file(scratch_ / "NEW.PAK").size(), archive.size());
}

// Records sharing one entry, each file edited in its last byte: each file is
// compared with the entry's bytes once, not with every record placed before it,
// so the bytes read grow with the records, not with their square.
TEST_F(PackerTraceTest, SharedRecordsAreComparedOnce) {
  constexpr std::size_t kRecords = 64;
  constexpr std::size_t kSize = 65536;
  const Bytes entry = pattern_bytes(kSize, 4);
  Bytes index;
  for (std::size_t i = 0; i < kRecords; ++i) {
    index = testing_support::concat(
        index,
        testing_support::type1_record("R" + std::to_string(i), kSize, 2048));
  }
  Bytes shared =
      testing_support::concat(testing_support::type1_header(kRecords), index);
  shared.resize(2048);
  shared = testing_support::concat(shared, entry);
  testing_support::write_file(scratch_ / "S.PAK", shared);
  for (std::size_t i = 0; i < kRecords; ++i) {
    Bytes edited = entry;
    edited.back() = static_cast<uint8_t>(i);
    testing_support::write_file(scratch_ / ("out/R" + std::to_string(i)),
                                edited);
  }
  uint64_t read = 0;
  trace({"S.PAK", "out/", "NEW.PAK"},
        [&](pid_t pid, const testing_support::SyscallExit& call) {
          read += taken_in(pid, call);
        });
  EXPECT_LE(read, 4 * kRecords * kSize);
  const Bytes rebuilt = read_file(scratch_ / "NEW.PAK");
  EXPECT_EQ(rebuilt.size(), 2048 + kRecords * kSize);
}

}  // namespace
}  // namespace type1
