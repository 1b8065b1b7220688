#include "common/spelling.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text_encoding.h"

namespace common {
namespace {

// The letters of code page 932 that FAT, exFAT and NTFS fold, in UTF-8:
// full-width A and a, Greek Alpha and alpha, Cyrillic A and a, Roman
// numeral one, capital and small.
constexpr char kWideA[] = "\xEF\xBC\xA1";
constexpr char kWideSmallA[] = "\xEF\xBD\x81";
constexpr char kAlpha[] = "\xCE\x91";
constexpr char kSmallAlpha[] = "\xCE\xB1";
constexpr char kCyrillicA[] = "\xD0\x90";
constexpr char kCyrillicSmallA[] = "\xD0\xB0";
constexpr char kNumeralOne[] = "\xE2\x85\xA0";
constexpr char kSmallNumeralOne[] = "\xE2\x85\xB0";

TEST(Folding, FoldsEveryLetterOfTheCodePageThatHasCase) {
  for (const auto& [upper, lower] : {std::pair{kWideA, kWideSmallA},
                                     {kAlpha, kSmallAlpha},
                                     {kCyrillicA, kCyrillicSmallA},
                                     {kNumeralOne, kSmallNumeralOne},
                                     {"A.PAK", "a.pak"}}) {
    EXPECT_EQ(folded_case(upper), lower);
    EXPECT_EQ(folded_case(lower), lower);
    EXPECT_TRUE(equal_ignoring_case(std::string(upper) + ".PAK",
                                    std::string(lower) + ".pak"));
    EXPECT_EQ(other_case(upper), lower);
    EXPECT_EQ(other_case(lower), upper);
  }
  // Kanji, kana, digits and bytes of no character have no case.
  EXPECT_EQ(folded_case("01_\xE8\xA1\xA8\xE3\x81\x82\x82\xA0"),
            "01_\xE8\xA1\xA8\xE3\x81\x82\x82\xA0");
  EXPECT_FALSE(equal_ignoring_case(kWideA, "A"));
  // The Kelvin sign folds as K does; the letter's other case is the k.
  EXPECT_EQ(folded_case("\xE2\x84\xAA"), "k");
  EXPECT_EQ(other_case("k"), "K");
  EXPECT_EQ(other_case("Self.Pak"), "sELF.pAK");
}

// A directory may fold ASCII letters alone (or the others alone): each part
// of a name is tried in the other case by itself too.
TEST(Folding, OtherSpellingsTryEachKindOfLetterAlone) {
  EXPECT_EQ(other_spellings("0001.\xE8\xA1\xA8"), std::vector<std::string>{});
  EXPECT_EQ(other_spellings("a.b"), std::vector<std::string>{"A.B"});
  EXPECT_EQ(other_spellings(std::string(kWideSmallA) + ".PAK"),
            (std::vector<std::string>{std::string(kWideA) + ".pak",
                                      std::string(kWideSmallA) + ".pak",
                                      std::string(kWideA) + ".PAK"}));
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
        // exFAT found the full-width or Greek name under its capital; a
        // driver that lists names folded (ntfs-3g ignoring case) holds the
        // small one.
        SpellingCase{"FullWidth",
                     std::string(kWideSmallA) + ".PAK",
                     {"B", std::string(kWideA) + ".PAK"},
                     std::string(kWideA) + ".PAK"},
        SpellingCase{"ListedFolded",
                     std::string(kAlpha) + ".PAK",
                     {std::string(kSmallAlpha) + ".pak"},
                     std::string(kSmallAlpha) + ".pak"},
        // Roman numeral one and Latin I are no spellings of each other.
        SpellingCase{"NumeralIsNoLetter", kNumeralOne, {"I"}, std::nullopt},
        SpellingCase{"NoLetters", "0001", {"0001"}, "0001"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace common
