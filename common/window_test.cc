#include "common/window.h"

#include <gtest/gtest.h>

#include <string>

#include "common/platform.h"

namespace common {
namespace {

struct HoldCase {
  std::string label;
  ConsoleShare share;
  bool holds;
};

class HoldWindowTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldWindowTest, WaitsOnlyInAWindowOfItsOwn) {
  EXPECT_EQ(should_hold_window(GetParam().share), GetParam().holds);
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, HoldWindowTest,
    ::testing::Values(
        // A double-click or a drop: Windows made the console for it alone.
        HoldCase{"OwnWindow", {1, true, true, true}, true},
        // cmd or PowerShell shares its console with the program.
        HoldCase{"SharedConsole", {2, true, true, true}, false},
        HoldCase{"SharedWithMany", {5, true, true, true}, false},
        // wine without a console, a service, a detached process.
        HoldCase{"NoConsole", {0, false, false, false}, false},
        HoldCase{"NoConsoleCountOnly", {0, true, true, true}, false},
        // Its own window, but a script feeds it or reads the report.
        HoldCase{"InputRedirected", {1, false, true, true}, false},
        HoldCase{"OutputRedirected", {1, true, false, true}, false},
        HoldCase{"BothRedirected", {1, false, false, true}, false},
        // Started by another program with a console of its own that has no
        // window (CREATE_NO_WINDOW) or a hidden one: no one sees it.
        HoldCase{"HiddenConsole", {1, true, true, false}, false}),
    [](const auto& test) { return test.param.label; });

#ifdef _WIN32
// The test itself runs unattended, as CI and scripts run the programs: its
// output goes to CTest, so whatever console there is, no run waits here.
// Only Windows can tell a console of its own; elsewhere console_share sees
// none, and the case would hold whatever should_hold_window did.
TEST(HoldWindowTest, UnattendedRunNeverWaits) {
  EXPECT_FALSE(should_hold_window(console_share()));
}
#endif

}  // namespace
}  // namespace common
