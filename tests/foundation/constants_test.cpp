#include "foundation/constants.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.h"
#include "platform/autostart.h"
#include "platform/shell.h"
#include "work_dir.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;

TEST(Constants, Values) {
    EXPECT_STREQ(APP_VERSION, "v1.2.2");
    EXPECT_STREQ(APP_REG_NAME, "Brisvane");
    EXPECT_STREQ(REG_KEY_PATH, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_NE(std::string(OFFICIAL_DOMAIN), "");
    EXPECT_NE(std::string(SUPPORT_EMAIL).find('@'), std::string::npos);
}

using ResourcePath = testing_support::WorkDirTest;

TEST_F(ResourcePath, BesideTheExecutableWhateverTheWorkingDirectory) {
    const fs::path exe_dir = platform::executable_dir();
    const std::string here = get_resource_path("aria2c.exe");
    fs::create_directory("elsewhere");
    fs::current_path("elsewhere");
    EXPECT_EQ(get_resource_path("aria2c.exe"), here);
    EXPECT_EQ(ARIA2_PATH, here);
    // The build links the system daemon beside the program under this very name, so the
    // daemon's processes are told apart from other aria2c processes of the user.
    EXPECT_EQ(fs::path(here), exe_dir / "aria2c.exe");
    EXPECT_EQ(fs::path(get_resource_path("app.ico")), exe_dir / "app.ico");
    // Names beyond ASCII come back as they went in (on Windows the system's code page never
    // comes in between).
    EXPECT_EQ(path_from_utf8(get_resource_path("\xC3\x9Cnic\xC3\xB6"
                                               "de/\xE6\x97\xA5.txt")),
              path_from_utf8(platform::executable_dir()) / fs::path(u8"Ünicöde/日.txt"));
}

using Autostart = testing_support::WorkDirTest;

TEST_F(Autostart, OnOffAndOffAgain) {
    set_autostart(true);
    EXPECT_EQ(platform::read_autostart_entry(APP_REG_NAME), "\"" + platform::executable_path() + "\"");
    set_autostart(false);
    EXPECT_EQ(platform::read_autostart_entry(APP_REG_NAME), std::nullopt);
    set_autostart(false);
    EXPECT_TRUE(log_->records.empty()) << log_->joined();
}

#ifndef _WIN32
TEST_F(Autostart, FailureIsLogged) {
    write_file("plain-file", "x");
    testing_support::set_env("XDG_CONFIG_HOME", (dir_ / "plain-file").string());
    set_autostart(true);
    ASSERT_EQ(log_->records.size(), 1u);
    EXPECT_EQ(log_->records[0].level, LogLevel::Error);
    EXPECT_EQ(log_->records[0].message.rfind("Failed to configure autostart: ", 0), 0u) << log_->records[0].message;
}
#endif

}  // namespace
}  // namespace brisvane
