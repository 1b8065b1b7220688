// The Windows tests of Japanese names (japanese_names_windows_test.cc), run
// once more in the ANSI code page 932 of the systems the archives come from:
// the names must come out as they do in a Western code page.

#include <gtest/gtest.h>
#include <windows.h>

#include "common/platform.h"

namespace type1 {
namespace {

// Run in another code page, the other tests here would show nothing new.
TEST(Trncut1CodePage932, RunsInCodePage932) { ASSERT_EQ(::GetACP(), 932u); }

// On a console a byte that is part of no character of the code page shows
// as "?", as a control does, and a double-byte character keeps its two
// columns.
TEST(Trncut1CodePage932, ConsoleShowsBytesOfNoCharacterAsQuestionMarks) {
  EXPECT_EQ(common::masked_controls("\xE9.BIN"), "?.BIN");
  EXPECT_EQ(common::masked_controls("AB\x83"), "AB?");
  EXPECT_EQ(common::masked_controls("\x83\x5C.BIN"), "\x83\x5C.BIN");
  EXPECT_EQ(common::shown_columns("\x83\x5C.BIN"), 6u);
}

}  // namespace
}  // namespace type1
