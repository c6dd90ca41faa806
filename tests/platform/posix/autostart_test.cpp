/*
 * Tests the autostart entry functions against a temporary home from TempHomeTest. Setting an entry
 * writes a desktop entry file under the autostart config folder, reading it returns the command,
 * and deleting it removes the file. Further cases check how awkward characters in the Exec line
 * are escaped, the XDG_CONFIG_HOME override, and failures that throw.
 */
#include "platform/autostart.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "env_fixture.h"

namespace brisvane::platform {
namespace {

using AutostartEntry = testing_support::TempHomeTest;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(AutostartEntry, WrittenReadAndDeleted) {
    set_autostart_entry("Brisvane", "\"/opt/brisvane/bin/brisvane\"");
    const auto file = home_ / ".config/autostart/Brisvane.desktop";
    const std::string text = slurp(file);
    // rfind from position 0 only matches a prefix, so the group header must open the file.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/brisvane/bin/brisvane\"\n"), std::string::npos);
    EXPECT_EQ(read_autostart_entry("Brisvane"), "\"/opt/brisvane/bin/brisvane\"");
    delete_autostart_entry("Brisvane");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(read_autostart_entry("Brisvane"), std::nullopt);
    // Deleting an entry that is already gone must not throw.
    EXPECT_NO_THROW(delete_autostart_entry("Brisvane"));
}

TEST_F(AutostartEntry, AwkwardPathsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // The expected lines are C++ literals. Inside the quotes, "$", "`", a double quote and a
    // backslash each get a backslash, and every backslash is then doubled, so "$" shows in the
    // file with two backslashes before it. "%" is doubled to "%%", and a newline becomes a
    // backslash followed by n.
    const Case cases[] = {
        {"/opt/my apps/brisvane", "Exec=\"/opt/my apps/brisvane\""},
        {"/opt/$HOME/`x`/b\"q", "Exec=\"/opt/\\\\$HOME/\\\\`x\\\\`/b\\\\\"q\""},
        {"/opt/100%/b", "Exec=\"/opt/100%%/b\""},
        {"/opt/back\\slash", "Exec=\"/opt/back\\\\\\\\slash\""},
        {"/opt/line\nExec=evil", "Exec=\"/opt/line\\nExec=evil\""},
    };
    for (const auto& c : cases) {
        const std::string command = std::string("\"") + c.path + "\"";
        set_autostart_entry("Brisvane", command);
        const std::string text = slurp(home_ / ".config/autostart/Brisvane.desktop");
        EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos) << text;
        // With the newline escaped, "Exec=evil" never starts a line of its own.
        EXPECT_EQ(text.find("\nExec=evil"), std::string::npos);
        EXPECT_EQ(read_autostart_entry("Brisvane"), command);
    }
}

TEST_F(AutostartEntry, XdgConfigHomeIsRespectedAndFailuresThrow) {
    setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
    set_autostart_entry("Brisvane", "\"/b\"");
    EXPECT_TRUE(std::filesystem::exists(home_ / "cfg/autostart/Brisvane.desktop"));
    std::ofstream(home_ / "file") << "x";
    // With a regular file standing as the config folder the write fails, and that failure must
    // throw.
    setenv("XDG_CONFIG_HOME", (home_ / "file").c_str(), 1);
    EXPECT_THROW(set_autostart_entry("Brisvane", "\"/b\""), std::runtime_error);
    EXPECT_THROW(set_autostart_entry("../x", "\"/b\""), std::runtime_error);
}

}  // namespace
}  // namespace brisvane::platform
