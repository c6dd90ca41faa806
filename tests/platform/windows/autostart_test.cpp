/*
 * Tests the autostart entry functions against the current user's Run registry key, and the win
 * registry helpers against a key that does not exist, which must stay absent.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "platform/windows/registry.h"
#include "win_fixture.h"

namespace brisvane::test {
namespace {

using namespace brisvane::platform;

// The Run key of a fresh user profile may not exist yet; the program never creates it, the
// test does.
void ensure_run_key() {
    // RegCreateKeyExW opens the key if it is there and creates it otherwise.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(win::RUN_KEY_PATH).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Returns the registry type of the named Run value, or REG_NONE when the Run key cannot be opened.
DWORD value_type(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(win::RUN_KEY_PATH).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return REG_NONE;
    DWORD type = REG_NONE;
    RegQueryValueExW(key, to_wide(name).c_str(), nullptr, &type, nullptr, nullptr);
    RegCloseKey(key);
    return type;
}

TEST(WindowsAutostart, QuotedPathIsWrittenReadAndDeletedTwice) {
    ensure_run_key();
    std::string name = unique_name("BrisvaneTest");
    std::string command = "\"" + executable_path() + "\"";
    ASSERT_EQ(command.front(), '"');

    set_autostart_entry(name, command);
    EXPECT_EQ(read_autostart_entry(name), command);
    // The command is stored as a plain REG_SZ string.
    EXPECT_EQ(value_type(name), static_cast<DWORD>(REG_SZ));

    // A path with spaces and non-ASCII letters survives as UTF-16 in the registry.
    std::string other = "\"C:\\Program Files\\Brisvane \xE5\x90\x8C\xE6\xAD\xA5\\Brisvane.exe\"";
    // The text is UTF-8 here, so reading back the same bytes shows the conversion to UTF-16 and
    // back loses nothing.
    set_autostart_entry(name, other);
    EXPECT_EQ(read_autostart_entry(name), other);

    delete_autostart_entry(name);
    EXPECT_EQ(read_autostart_entry(name), std::nullopt);
    // Deleting a value that is already gone must not throw.
    EXPECT_NO_THROW(delete_autostart_entry(name)) << "a missing value is no error";
}

TEST(WindowsAutostart, MissingKeyIsNeverCreatedAndReportsSystemText) {
    std::string path = "Software\\" + unique_name("BrisvaneNoSuchKey");
    try {
        win::set_user_string_value(path, "Brisvane", "\"x.exe\"");
        FAIL() << "a missing key must not be created";
    } catch (const std::runtime_error& e) {
        // The message carries the system error code; 2 is ERROR_FILE_NOT_FOUND, as the last check
        // also expects.
        EXPECT_NE(std::string(e.what()).find("(error 2)"), std::string::npos) << e.what();
    }
    EXPECT_THROW(win::delete_user_value(path, "Brisvane"), std::runtime_error);
    // Reading from the missing key gives no value rather than throwing.
    EXPECT_EQ(win::read_user_string_value(path, "Brisvane"), std::nullopt);
    HKEY key = nullptr;
    // The failed write and delete have not created the key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(path).c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace brisvane::test
