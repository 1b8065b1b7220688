#ifndef TESTING_FAULT_FIXTURE_H_
#define TESTING_FAULT_FIXTURE_H_

// Linux only: a real program run on an archive in a scratch directory, in
// which a test may mount small or read-only file systems to make writes fail
// in ways root cannot override, and then every file the run left.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/private_mounts.h"
#include "testing/scratch.h"

namespace testing_support {

class ArchiveFaultTest : public ::testing::Test {
 protected:
  ArchiveFaultTest(std::string program, Bytes archive)
      : archive_(std::move(archive)), program_(std::move(program)) {}

  // Once the archive was written, it must have stayed as it was.
  void TearDown() override;

  // Mounts a tmpfs with `options` on the new directory `dir` of the scratch
  // directory. Returns why mounting is not allowed here, or "" on success.
  std::string mount_tmpfs(const std::string& dir, const std::string& options);

  // Writes `archive_` as A.PAK in the scratch directory, in place when a
  // file is there, so that a link to it stays a link.
  void write_archive();

  // Runs `program_` with `args` in the scratch directory; `in_child` as
  // run_program takes it. The archive is written first (write_archive) when
  // it was not yet, or the test has changed `archive_` since.
  ProgramResult run(const std::vector<std::string>& args,
                    const std::function<void()>& in_child = {});

  // Readies runs that drop from root to the user nobody (uid and gid
  // kNobody), made where root would override what a test checks:
  // `program_` becomes a copy of the program that nobody may start, as the
  // build tree may be private. Returns why nobody cannot run it on the
  // scratch directory here, or "" when ready, and when the tests do not
  // run as root (their runs then are an ordinary user's already).
  std::string prepare_runs_as_nobody();

  // For run's `in_child`: drops from root to nobody (kNobody), ending the
  // child with status 126 where that fails; an ordinary user stays who it
  // is. Plain system calls only, as a child after a fork may make.
  static void become_nobody();

  // Every regular file under the scratch directory but the archive, by its
  // path relative to it, with its bytes.
  std::map<std::string, Bytes> files_left() const;

  static constexpr unsigned kNobody = 65534;

  ScratchDir scratch_;
  Bytes archive_;
  std::string program_;
  std::optional<Bytes> written_;            // what write_archive last wrote
  ScratchMounts mounts_;                    // after scratch_: goes first
  std::optional<ScratchDir> program_copy_;  // of prepare_runs_as_nobody
};

}  // namespace testing_support

#endif  // TESTING_FAULT_FIXTURE_H_
