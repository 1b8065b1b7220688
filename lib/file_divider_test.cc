#include "file_divider/file_divider.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
  EXPECT_EQ(division.stop->message,
            "error: can't write BG\\B.BMP\n"
            "error: open: No such file or directory");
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
// a rebuild, which arm files for removal as the programs do, and gets each
// interrupt that comes meanwhile.
volatile sig_atomic_t host_interrupts = 0;
void host_handler(int) { host_interrupts = host_interrupts + 1; }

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

// What a call prints, as a program's console would show it.
class StringReport final : public Report {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

TEST(FileDividerApi, OpenWithAReportPrintsTheStartOfTheFormatItIs) {
  testing_support::ScratchDir scratch;
  const Bytes two = make_type2_archive({pattern_bytes(9, 4)});
  write_file(scratch / "TWO.DAT", two);
  write_file(scratch / "ODD.BIN", Bytes(3, 0xFF));
  const std::string dir = scratch.path().string() + "/";
  const struct {
    std::string path;
    std::optional<Format> format;
    std::string report;
  } cases[] = {
      // Told apart quietly: the lines are those of Type2 alone.
      {dir + "TWO.DAT", std::nullopt,
       "filename: " + dir + "TWO.DAT\nfile_size: " +
           std::to_string(two.size()) + " bytes\nfile_count: 1\n"},
      {dir + "ODD.BIN", std::nullopt,
       "error: " + dir + "ODD.BIN is neither a Type1 nor a Type2 archive\n"},
      {dir + "ODD.BIN", Format::kType1,
       "filename: " + dir + "ODD.BIN\nfile_size: 3 bytes\nnot PACK format.\n"},
      {dir + "NONE", Format::kType2, "error: can't open " + dir + "NONE\n"},
  };
  for (const auto& c : cases) {
    StringReport report;
    Options options;
    options.report = &report;
    const Opened opened = open(c.path, c.format, options);
    EXPECT_EQ(report.text(), c.report) << c.path;
    if (opened.error) {
      EXPECT_TRUE(c.report.ends_with(opened.error->message + "\n"));
    }
  }
}

// A report that interrupts the process as each listing line and the new
// archive's name go out: inside a division, inside a rebuild, and after
// its rename into place.
class InterruptingReport final : public Report {
 public:
  void write(std::string_view text) override {
    if (text.starts_with("0001 : ") || text.starts_with("new_filename: ")) {
      ::raise(SIGINT);
    }
  }
};

TEST(FileDividerApi, InterruptsDuringAHostsCallsReachTheHost) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch / "ONE.PAK";
  write_file(path, make_type1_archive({{"A.TXT", pattern_bytes(7, 5)}}));
  struct sigaction host = {}, before = {};
  host.sa_handler = host_handler;
  ::sigaction(SIGINT, &host, &before);
  host_interrupts = 0;
  InterruptingReport report;
  Options options;
  options.report = &report;
  Opened opened = open(path.string(), Format::kType1, options);
  ASSERT_FALSE(opened.error);
  const std::string dir = scratch.path().string() + "/";
  EXPECT_FALSE(opened.archive->divide(dir, options).stop);
  EXPECT_EQ(read_file(scratch / "A.TXT"), pattern_bytes(7, 5));
  write_file(scratch / "A.TXT", Bytes({'n', 'e', 'w'}));
  EXPECT_FALSE(opened.archive->rebuild_from(dir, path.string(), options));
  ::sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(host_interrupts, 3);
}

TEST(FileDividerApi, ProgramsCallsAsAHostKeepItsInterrupts) {
  testing_support::ScratchDir scratch;
  const fs::path path = scratch / "ONE.PAK";
  write_file(path, make_type1_archive({{"A.TXT", pattern_bytes(7, 5)}}));
  fs::create_directory(scratch / "empty");
  struct sigaction host = {}, before = {}, after = {};
  host.sa_handler = host_handler;
  ::sigaction(SIGINT, &host, &before);
  StringReport report;
  Options options;
  options.report = &report;
  Opened opened = open(path.string(), Format::kType1, options);
  ASSERT_FALSE(opened.error);
  const std::string dir = scratch.path().string() + "/";
  ASSERT_FALSE(opened.archive->divide(dir, options).stop);
  EXPECT_NE(report.text().find("0001 : A.TXT"), std::string::npos);

  const std::optional<Error> nothing =
      opened.archive->rebuild_from(dir + "empty/", path.string(), options);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->kind, Error::Kind::kNothingFound);
  EXPECT_TRUE(report.text().ends_with(nothing->message + "\n"));

  write_file(scratch / "A.TXT", Bytes({'n', 'e', 'w'}));
  ASSERT_FALSE(opened.archive->rebuild_from(dir, path.string(), options));
  EXPECT_TRUE(report.text().ends_with("\ncomplete.\n"));
  ::sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, host_handler);
  // The archive's file was handed over and closed, so that it could be
  // replaced.
  std::vector<uint8_t> read;
  EXPECT_TRUE(opened.archive->read(0, read));
  Opened rebuilt = open(path.string());
  ASSERT_FALSE(rebuilt.error);
  ASSERT_FALSE(rebuilt.archive->read(0, read));
  EXPECT_EQ(read, Bytes({'n', 'e', 'w'}));
}

TEST(FileDividerApi, ExitStatusIsTheDividers) {
  EXPECT_EQ(exit_status({Error::Kind::kTableCutShort, ""}), 1);
  for (const Error::Kind kind :
       {Error::Kind::kCannotOpen, Error::Kind::kNotType2,
        Error::Kind::kCannotWrite, Error::Kind::kNotArchive}) {
    EXPECT_EQ(exit_status({kind, ""}), 2);
  }
}

}  // namespace
}  // namespace file_divider
