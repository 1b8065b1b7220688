#include "common/spelling.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace common {
namespace {

TEST(OtherCase, SwapsAsciiLettersOnly) {
  EXPECT_EQ(other_case("Self.Pak"), "sELF.pAK");
  EXPECT_EQ(other_case("01_\xE8\xA1\xA8.b"), "01_\xE8\xA1\xA8.B");
  EXPECT_EQ(other_case("0001"), "0001");
}

struct SpellingCase {
  const char* label;
  std::string name;
  std::vector<std::string> listing;
  std::optional<std::string> stored;
};

class StoredSpelling : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(StoredSpelling, FindsTheEntryALookupOpened) {
  EXPECT_EQ(stored_spelling(GetParam().name, GetParam().listing),
            GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSpelling,
    ::testing::Values(
        // A directory that keeps case holds both: each is its own file.
        SpellingCase{"ExactAmongFolded", "a.bin", {"A.BIN", "a.bin"}, "a.bin"},
        // One that ignores case found the archive under another spelling.
        SpellingCase{
            "FoldedToTheArchive", "self.pak", {"A", "SELF.PAK"}, "SELF.PAK"},
        SpellingCase{"MixedCase", "Out", {"OUT", "OUTA"}, "OUT"},
        // A short name, or a letter the file system folds outside ASCII:
        // nothing says which entry was opened.
        SpellingCase{"NoneMatches", "SELFPA~1.PAK", {"SELF.PAK"}, std::nullopt},
        SpellingCase{"SeveralMatch", "ab", {"AB", "Ab"}, std::nullopt},
        SpellingCase{"NoLetters", "0001", {"0001"}, "0001"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace common
