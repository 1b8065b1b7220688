// The Windows tests of Japanese names (japanese_names_windows_test.cc), run
// once more in the ANSI code page 932 of the systems the archives come from:
// the names must come out as they do in a Western code page.

#include <gtest/gtest.h>
#include <windows.h>

namespace type1 {
namespace {

// Run in another code page, the other tests here would show nothing new.
TEST(Trncut1CodePage932, RunsInCodePage932) { ASSERT_EQ(::GetACP(), 932u); }

}  // namespace
}  // namespace type1
