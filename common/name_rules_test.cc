// The name rules of both platforms, on every host.

#include "common/name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// Calls the pure rule functions of both namespaces directly, so neither set depends on the
// platform the test runs on. Table rows pair a path component with the expected verdict and go
// through one parameterized test of is_altered_component; plain tests then cover separators,
// character counts and help words. The cases share no state, so their order is free. A row must
// not hold an empty component, since is_altered_component reads its last character.
struct ComponentCase {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* label;
  const char* component;
  bool altered;
};

class WindowsComponent : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(WindowsComponent, IsAlteredWhenWindowsWouldChangeIt) {
  EXPECT_EQ(windows_names::is_altered_component(GetParam().component),
            GetParam().altered)
      << GetParam().component;
}

// The base name ends at the first dot and then loses its trailing blanks: "NUL .TXT" becomes "NUL
// " and then "NUL", a device. "..." leaves an empty base, so only the check for a final dot
// refuses it. COM10 stays allowed because its unit, "10", is two bytes and no superscript.
INSTANTIATE_TEST_SUITE_P(
    Names, WindowsComponent,
    ::testing::Values(ComponentCase{"Con", "CON", true},
                      ComponentCase{"LowerCase", "con", true},
                      ComponentCase{"MixedCaseWithExtension", "Prn.TXT", true},
                      ComponentCase{"TwoExtensions", "AUX.TAR.GZ", true},
                      ComponentCase{"BlankBeforeExtension", "NUL .TXT", true},
                      ComponentCase{"Com1", "COM1", true},
                      ComponentCase{"Com9WithExtension", "com9.bin", true},
                      ComponentCase{"Lpt1", "LPT1", true},
                      ComponentCase{"Lpt9", "LPT9.X", true},
                      ComponentCase{"ComSuperscript1", "COM\xC2\xB9.X", true},
                      ComponentCase{"LptSuperscript2", "lpt\xC2\xB2.BIN", true},
                      ComponentCase{"LptSuperscript3", "LPT\xC2\xB3", true},
                      ComponentCase{"ConsoleOutput", "conout$", true},
                      ComponentCase{"ConsoleInput", "CONIN$.X", true},
                      ComponentCase{"TrailingDot", "A.", true},
                      ComponentCase{"TrailingBlank", "A ", true},
                      ComponentCase{"OnlyDots", "...", true},
                      ComponentCase{"Control", "A\x01.BIN", true},
                      ComponentCase{"Wildcard", "A*.BIN", true},
                      ComponentCase{"Question", "A?", true},
                      ComponentCase{"Angles", "<A>", true},
                      ComponentCase{"Quote", "\"A\"", true},
                      ComponentCase{"Pipe", "A|B", true},
                      ComponentCase{"LongerName", "CONX", false},
                      ComponentCase{"DeviceInside", "ACON.BIN", false},
                      ComponentCase{"NullWord", "NULL.BIN", false},
                      ComponentCase{"Com0", "COM0", false},
                      ComponentCase{"Com10", "COM10", false},
                      ComponentCase{"ComAlone", "COM", false},
                      ComponentCase{"ComSuperscriptAndMore", "COM\xC2\xB9X",
                                    false},
                      ComponentCase{"ComOtherTwoBytes", "COM\xC2\xBA", false},
                      ComponentCase{"DotInside", "A.B", false},
                      ComponentCase{"LeadingDot", ".A", false},
                      ComponentCase{"LeadingBlank", " A", false},
                      ComponentCase{"Kanji", "\xE8\xA1\xA8.TXT", false}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(WindowsNames, SeparatorsEndComponents) {
  for (const char c : {'\\', '/', ':'}) {
    EXPECT_TRUE(windows_names::ends_component(c)) << c;
  }
  EXPECT_FALSE(windows_names::ends_component('.'));
  // The last separator is the slash at index 6, so the component starts at 7; with no separator
  // the reverse search runs out and gives 0.
  EXPECT_EQ(windows_names::last_component_start("out\\BG/A.BMP"), 7u);
  EXPECT_EQ(windows_names::last_component_start("C:NUL"), 2u);
  EXPECT_EQ(windows_names::last_component_start("A.BMP"), 0u);
}

TEST(WindowsNames, LongPathForm) {
  const struct {
    const char* full;
    const char* long_form;
  } cases[] = {
      {"C:\\Games\\A.PAK", "\\\\?\\C:\\Games\\A.PAK"},
      {"\\\\server\\share\\A.PAK", "\\\\?\\UNC\\server\\share\\A.PAK"},
      {"\\\\?\\C:\\A.PAK", "\\\\?\\C:\\A.PAK"},
      {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\.\\NUL", "\\\\.\\NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_names::long_path_form(c.full), c.long_form) << c.full;
  }
}

TEST(PosixNames, OnlySlashSeparates) {
  EXPECT_TRUE(posix_names::ends_component('/'));
  EXPECT_FALSE(posix_names::ends_component('\\'));
  EXPECT_FALSE(posix_names::ends_component(':'));
  EXPECT_EQ(posix_names::native_separators("BG\\A\\B.BMP"), "BG/A/B.BMP");
}

TEST(Names, HelpWords) {
  for (const char* word : {"--help", "-h"}) {
    EXPECT_TRUE(posix_names::is_help_word(word)) << word;
    // The Windows rule asks the POSIX one first, so a word added there is accepted by both.
    EXPECT_TRUE(windows_names::is_help_word(word)) << word;
  }
  EXPECT_TRUE(windows_names::is_help_word("/?"));
  EXPECT_FALSE(posix_names::is_help_word("/?"));
  // Words are compared whole, so one dash before "help" does not match.
  EXPECT_FALSE(windows_names::is_help_word("-help"));
}

}  // namespace
}  // namespace common
