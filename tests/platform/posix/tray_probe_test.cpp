/*
 * Tests tray_available: there is no tray without a reachable X display, and on a private X server
 * there is a tray only while a tray host owns the tray selection.
 */
#include <chrono>
#include <string>

#include "env_fixture.h"
#include "platform/tray.h"
#include "support/eventually.h"
#include "support/x11_tray.h"

namespace brisvane::platform {
namespace {

using TrayProbe = testing_support::TempHomeTest;

TEST_F(TrayProbe, NoDisplayMeansNoTray) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(tray_available());
    // A display name with no server behind it also gives no tray, rather than an error.
    setenv("DISPLAY", ":65000", 1);
    EXPECT_FALSE(tray_available());
}

TEST_F(TrayProbe, TrayManagerOwningTheSelectionMeansTray) {
    testing::PrivateXServer server("320x240x24");
    ASSERT_TRUE(server.started()) << "Xvfb is missing";
    // Before trayer starts, nothing owns the selection.
    EXPECT_FALSE(tray_available()) << "a bare display has no tray";
    testing::TrayHost tray(home_ / "trayer.log");
    ASSERT_TRUE(tray.start()) << "trayer is missing";
    EXPECT_TRUE(tray_available());
    tray.stop();
    // The server lets the selection go once it has seen the host's connection close.
    EXPECT_TRUE(testing::eventually([] { return !tray_available(); }, std::chrono::seconds(10)))
        << "the selection goes with its owner";
}

}  // namespace
}  // namespace brisvane::platform
