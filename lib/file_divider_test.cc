#include "file_divider/file_divider.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/scratch.h"

namespace file_divider {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::concat;
using testing_support::make_type1_archive;
using testing_support::make_type2_archive;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::write_file;

// Two whole entries, one in a subdirectory, and the last cut short by 4 of
// its 10 bytes.
Bytes damaged_type1() {
  Bytes whole = make_type1_archive({{"A.BIN", pattern_bytes(40000, 1)},
                                    {"BG\\B.BMP", pattern_bytes(5, 2)},
                                    {"C.TXT", pattern_bytes(10, 3)}});
  whole.resize(whole.size() - 4);
  return whole;
}

TEST(FileDividerApi, ListsAndReadsWhatTheArchiveHolds) {
  const Bytes bytes = damaged_type1();
  Opened opened = open_bytes(bytes);
  ASSERT_FALSE(opened.error) << opened.error->message;
  Archive& archive = *opened.archive;
  EXPECT_EQ(archive.format(), Format::kType1);
  ASSERT_EQ(archive.entries().size(), 3u);
  const Entry& last = archive.entries()[2];
  EXPECT_EQ(last.name, "C.TXT");
  EXPECT_EQ(last.size, 10u);
  EXPECT_EQ(last.held, 6u);
  EXPECT_TRUE(last.cut_short);
  EXPECT_EQ(archive.entries()[1].output_path, "BG/B.BMP");
  std::vector<uint8_t> read;
  ASSERT_FALSE(archive.read(2, read));
  EXPECT_EQ(read, Bytes(bytes.end() - 6, bytes.end()));
  ASSERT_FALSE(archive.read(0, read));
  EXPECT_EQ(read, pattern_bytes(40000, 1));
  EXPECT_EQ(archive.read(3, read)->kind, Error::Kind::kNoSuchEntry);
}

TEST(FileDividerApi, IdentifiesAndFailsWithTheProgramsMessages) {
  testing_support::ScratchDir scratch;
  write_file(scratch / "ONE.PAK", damaged_type1());
  write_file(scratch / "TWO.DAT", make_type2_archive({pattern_bytes(9, 4)}));
  EXPECT_EQ(identify((scratch / "ONE.PAK").string()).format, Format::kType1);
  EXPECT_EQ(identify((scratch / "TWO.DAT").string()).format, Format::kType2);
  const std::string missing = (scratch / "NONE").string();
  const Identified none = identify(missing);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->kind, Error::Kind::kCannotOpen);
  EXPECT_EQ(none.error->message, "error: can't open " + missing);
  const Opened not_pack = open((scratch / "TWO.DAT").string(), Format::kType1);
  ASSERT_TRUE(not_pack.error);
  EXPECT_EQ(not_pack.error->kind, Error::Kind::kNotPack);
  EXPECT_EQ(not_pack.error->message, "not PACK format.");
}

TEST(FileDividerApi, DivisionStopsWhereTheDividerStops) {
  testing_support::ScratchDir scratch;
  Opened opened = open_bytes(damaged_type1());
  ASSERT_FALSE(opened.error);
  const std::string out = scratch.path().string() + "/";
  // Without BG the second entry cannot be written, and the third is never
  // reached.
  Division division = opened.archive->divide(out);
  ASSERT_EQ(division.outcomes.size(), 3u);
  EXPECT_EQ(division.outcomes[0].status, Outcome::Status::kWritten);
  EXPECT_EQ(division.outcomes[1].status, Outcome::Status::kStopped);
  EXPECT_EQ(division.outcomes[2].status, Outcome::Status::kNotReached);
  ASSERT_TRUE(division.stop);
  EXPECT_EQ(division.stop->message, "error: can't write BG\\B.BMP");
  EXPECT_EQ(read_file(scratch / "A.BIN"), pattern_bytes(40000, 1));

  fs::create_directory(scratch / "BG");
  division = opened.archive->divide(out);
  EXPECT_FALSE(division.stop);
  EXPECT_EQ(division.outcomes[2].status, Outcome::Status::kCutShort);
  EXPECT_EQ(division.outcomes[2].error->message,
            "error: C.TXT is cut short (6 of 10 bytes)");
  EXPECT_EQ(division.outcomes[2].path, out + "C.TXT");
}

// The host's handler of an interrupt is still its own after a division and
// a rebuild, which arm files for removal as the programs do.
void host_handler(int) {}

TEST(FileDividerApi, RebuildsInPlaceAndLeavesTheHostsInterrupts) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch / "ONE.PAK";
  write_file(path, make_type1_archive({{"A.TXT", pattern_bytes(7, 5)},
                                       {"B.TXT", pattern_bytes(9, 6)}}));
  struct sigaction host = {}, before = {}, after = {};
  host.sa_handler = host_handler;
  ::sigaction(SIGINT, &host, &before);
  Opened opened = open(path.string());
  ASSERT_FALSE(opened.error);
  ASSERT_FALSE(opened.archive->divide(scratch.path().string() + "/").stop);
  const std::vector<Replacement> replacements = {
      {0, {'n', 'e', 'w'}, ""}, {1, {}, (scratch / "A.TXT").string()}};
  ASSERT_FALSE(opened.archive->rebuild(replacements, path.string()));
  ::sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, host_handler);

  Opened rebuilt = open(path.string());
  ASSERT_FALSE(rebuilt.error);
  std::vector<uint8_t> read;
  ASSERT_FALSE(rebuilt.archive->read(0, read));
  EXPECT_EQ(read, Bytes({'n', 'e', 'w'}));
  ASSERT_FALSE(rebuilt.archive->read(1, read));
  EXPECT_EQ(read, pattern_bytes(7, 5));
  // The old archive stays readable through the object that opened it.
  ASSERT_FALSE(opened.archive->read(1, read));
  EXPECT_EQ(read, pattern_bytes(9, 6));

  const std::vector<Replacement> missing = {
      {0, {}, (scratch / "NONE").string()}};
  const std::optional<Error> error =
      rebuilt.archive->rebuild(missing, path.string());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message,
            "error: can't read " + (scratch / "NONE").string() + " for A.TXT");
}

}  // namespace
}  // namespace file_divider
