#include "platform/process.h"

#include <gtest/gtest.h>

#include "win_fixture.h"

namespace brisvane::test {
namespace {

using namespace brisvane::platform;

// This process's standard output and error go to a file while `body` runs, so that a child
// that inherited them would leave its text there.
template <typename Body>
std::string capture_std_handles(const std::filesystem::path& file, Body body) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE capture = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(capture, INVALID_HANDLE_VALUE);
    HANDLE old_out = GetStdHandle(STD_OUTPUT_HANDLE), old_err = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, capture);
    SetStdHandle(STD_ERROR_HANDLE, capture);
    body();
    SetStdHandle(STD_OUTPUT_HANDLE, old_out);
    SetStdHandle(STD_ERROR_HANDLE, old_err);
    CloseHandle(capture);
    return read_file(file);
}

TEST(WindowsHiddenProcess, OutputIsDiscardedAndArgumentsArriveIntact) {
    TempDir dir;
    auto report = dir.path() / "report.txt";
    const std::vector<std::string> args = {
        "--rpc-secret=0123abcd",  "with space", "quote\"inside",           "trailing\\",
        "back\\\\slash \"both\"", "",           "\xE5\x90\x8C\xE6\xAD\xA5"};
    std::vector<std::string> all = {"chatter", to_utf8(report.wstring())};
    all.insert(all.end(), args.begin(), args.end());

    // The daemon lies beside the program, whose folder may have spaces and any letters.
    auto folder = dir.path() / to_wide("Brisvane \xE5\x90\x8C\xE6\xAD\xA5 (x64)");
    std::filesystem::create_directories(folder);
    auto program = folder / L"aria2c test.exe";
    std::filesystem::copy_file(helper_path(), program);

    std::string captured = capture_std_handles(dir.path() / "captured.txt", [&] {
        ChildProcess child = start_hidden_process(to_utf8(program.wstring()), all);
        EXPECT_GT(child.id, 0);
        ASSERT_TRUE(wait_for_file(report, "end\n"));
    });
    EXPECT_EQ(captured.find("LEAKED"), std::string::npos) << captured;

    std::string text = read_file(report);
    EXPECT_NE(text.find("stdout=char\n"), std::string::npos) << text;  // the NUL device
    EXPECT_NE(text.find("stderr=char\n"), std::string::npos) << text;
    EXPECT_NE(text.find("console_window=no\n"), std::string::npos) << text;
    std::string expected_args;
    for (const auto& a : args) expected_args += "arg=" + a + "\n";
    EXPECT_NE(text.find(expected_args), std::string::npos) << text;
}

TEST(WindowsHiddenProcess, MissingProgramThrows) {
    TempDir dir;
    EXPECT_THROW(start_hidden_process(to_utf8((dir.path() / "no such program.exe").wstring()), {}), std::runtime_error);
}

HANDLE open_for_wait(std::int64_t pid) {
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
}

// Copies of the helper named like the daemon, in folders of this test's own: the program's file,
// and another program's file of the same name. Only the processes of the first one end, however
// its path is spelt.
TEST(WindowsKillProgramProcesses, EndsTheProcessesOfThatFileAndNoOther) {
    // Under Wine this test hung until CTest's time-out in 2 of 4 runs of the whole suite (cause not
    // found yet; the program's own start and quit under Wine are covered by the zip's smoke test).
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "hangs under Wine at times; cause not found yet";
    TempDir dir;
    std::filesystem::create_directories(dir.path() / L"program");
    std::filesystem::create_directories(dir.path() / L"other");
    const auto own = dir.path() / L"program" / L"aria2c.exe";
    const auto other = dir.path() / L"other" / L"aria2c.exe";
    std::filesystem::copy_file(helper_path(), own);
    std::filesystem::copy_file(helper_path(), other);
    HANDLE v1 = open_for_wait(start_hidden_process(to_utf8(own.wstring()), {"sleep", "120"}).id);
    HANDLE v2 = open_for_wait(start_hidden_process(to_utf8(own.wstring()), {"sleep", "120"}).id);
    HANDLE b = open_for_wait(start_hidden_process(to_utf8(other.wstring()), {"sleep", "120"}).id);
    ASSERT_TRUE(v1 && v2 && b);
    EXPECT_EQ(WaitForSingleObject(v1, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Another spelling of the same file: upper case and a ".." in its folder.
    std::wstring spelt = (dir.path() / L"other" / L".." / L"PROGRAM" / L"ARIA2C.EXE").wstring();
    kill_program_processes(to_utf8(spelt));
    // The call returns when the processes have ended.
    EXPECT_EQ(WaitForSingleObject(v1, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(v2, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "another program's file of the same name is untouched";

    kill_program_processes(to_utf8(other.wstring()));
    EXPECT_EQ(WaitForSingleObject(b, 5000), WAIT_OBJECT_0);
    for (HANDLE h : {v1, v2, b}) CloseHandle(h);
}

TEST(WindowsKillProgramProcesses, NothingToEndAndNoFileAreIgnored) {
    TempDir dir;
    EXPECT_NO_THROW(kill_program_processes(to_utf8((dir.path() / L"none.exe").wstring())));
    EXPECT_NO_THROW(kill_program_processes(""));
    EXPECT_NO_THROW(kill_program_processes("x.exe & echo ran"));
}

}  // namespace
}  // namespace brisvane::test
