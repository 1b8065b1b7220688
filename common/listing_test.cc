#include "common/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "common/console.h"

namespace common {
namespace {

TEST(ListingLine, FormatsColumnsAndWrapsEnd) {
  const StringConsole file;
  EXPECT_EQ(listing_line({"A.BIN", 256, 4096}, 3, file),
            "0003 : A.BIN        00000100-00001100 (4096) ");
  EXPECT_EQ(listing_line({"X", 0xFFFFFFF0u, 32}, 255, file),
            "0255 : X            FFFFFFF0-00000010 (32) ");
  EXPECT_EQ(listing_line({"", 0, 0}, 1, file),
            "0001 :              00000000-00000000 (0) ");
}

// On a terminal the controls of a name are masked and the column stays
// where the stored name puts it; elsewhere the bytes go out as stored.
TEST(ListingLine, MasksControlsOnlyOnATerminal) {
  const ArchiveEntry erase_above{"\x1B[A\x1B[2K\r", 0, 1};
  EXPECT_EQ(listing_line(erase_above, 1, StringConsole(true)),
            "0001 : ?[A?[2K?     00000000-00000001 (1) ");
  EXPECT_EQ(listing_line(erase_above, 1, StringConsole()),
            "0001 : \x1B[A\x1B[2K\r     00000000-00000001 (1) ");
}

// On a terminal the column is padded by what it shows: a masked control of
// two stored bytes takes one column, a kanji of three takes two, a byte of
// no character shows as one "?". A file keeps the stored bytes' count.
TEST(ListingLine, PadsByTheColumnsShownOnATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "names show in the ANSI code page on Windows, one column "
                  "a byte";
#endif
  struct Case {
    std::string stored;
    std::string on_terminal;  // name and blanks
    std::string in_file;
  };
  for (const Case& c : {
           Case{"\xC2\x9B"
                "2J",
                "?2J         ",
                "\xC2\x9B"
                "2J        "},
           Case{"\x95\x5C.TXT", "\xE8\xA1\xA8.TXT      ",
                "\xE8\xA1\xA8.TXT      "},
           Case{"\xE9.BIN", "?.BIN       ", "\xE9.BIN       "},
       }) {
    const ArchiveEntry entry{c.stored, 0, 1};
    EXPECT_EQ(listing_line(entry, 1, StringConsole(true)),
              "0001 : " + c.on_terminal + " 00000000-00000001 (1) ");
    EXPECT_EQ(listing_line(entry, 1, StringConsole()),
              "0001 : " + c.in_file + " 00000000-00000001 (1) ");
  }
}

}  // namespace
}  // namespace common
