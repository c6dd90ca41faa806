/*
 * Tests the shell helpers. They check that the executable's path and folder join into each other,
 * and that open_url passes a web address unchanged to the user's http handler and refuses anything
 * else. For the address test, HttpHandler temporarily points the registry's http open command at
 * the helper's chatter mode, and the helper's report shows the argument it received.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>

#include "win_fixture.h"

namespace brisvane::test {
namespace {

using namespace brisvane::platform;

TEST(WindowsShell, ExecutablePathAndFolder) {
    std::string path = executable_path();
    std::string dir = executable_dir();
    // The suffix is 26 characters, a backslash plus the 25 of the file name; substr throws if the
    // path is shorter than that.
    EXPECT_EQ(path.substr(path.size() - 26), "\\platform_windows_test.exe");
    EXPECT_EQ(path, dir + "\\platform_windows_test.exe");
    // The folder has no trailing separator, so appending "\\" and a file name gives exactly one
    // backslash between them.
    EXPECT_NE(dir.back(), '\\');
    EXPECT_TRUE(std::filesystem::exists(to_wide(dir) + L"\\platform_win_helper.exe"));
}

// The shell's handler for http addresses is replaced, for this test, by the helper, which writes
// down the address it was asked to open; the handler that was there comes back afterwards.
class HttpHandler {
public:
    explicit HttpHandler(const std::filesystem::path& report) {
        // Opens the key, or creates it if absent; on failure key_ stays null, so installed() is
        // false and the destructor touches nothing.
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        wchar_t old[2048] = {};
        // One wchar_t is held back so the buffer stays null-terminated even if the stored value
        // lacks a terminator.
        DWORD size = sizeof(old) - sizeof(wchar_t);
        had_value_ =
            RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
        old_ = old;
        set(L"\"" + helper_path() + L"\" chatter \"" + report.wstring() + L"\" \"%1\"");
    }
    ~HttpHandler() {
        if (!key_) return;
        // Restores the earlier command, or deletes the default value if there was none before.
        if (had_value_) set(old_);
        else RegDeleteValueW(key_, nullptr);
        RegCloseKey(key_);
    }
    bool installed() const { return key_ != nullptr; }

private:
    void set(const std::wstring& command) {
        // The byte count includes the terminating null: a 10-character command is stored as 22
        // bytes.
        RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    bool had_value_ = false;
    std::wstring old_;
};

TEST(WindowsShell, OpensWebAddressWithTheUsersHandler) {
    TempDir dir;
    auto report = dir.path() / "opened.txt";
    HttpHandler handler(report);
    ASSERT_TRUE(handler.installed());
    // The query's "?", "&" and "=" must reach the handler unchanged, inside the single quoted "%1"
    // argument.
    const std::string url = "http://127.0.0.1:9/download?lang=pt_BR&v=1.2.2";
    ASSERT_NO_THROW(open_url(url));
    ASSERT_TRUE(wait_for_file(report, "end\n"));
    EXPECT_NE(read_file(report).find("arg=" + url + "\n"), std::string::npos) << read_file(report);
}

TEST(WindowsShell, RefusesWhatIsNotAWebAddress) {
    TempDir dir;
    auto marker = dir.path() / "ran.txt";
    std::string program = to_utf8(helper_path());
    // A local program, a file URL, a UNC path, a script scheme and an empty string each throw.
    for (const std::string& target : {program, "file:///" + program, std::string("\\\\server\\share\\x.exe"),
                                      std::string("javascript:alert(1)"), std::string("")}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(open_url(target), std::runtime_error);
    }
}

}  // namespace
}  // namespace brisvane::test
