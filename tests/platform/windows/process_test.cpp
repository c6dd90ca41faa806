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

// A copy of the helper under an image name of this test's own, so that ending every process of
// that name ends only processes this test started.
std::filesystem::path own_image(const TempDir& dir, const std::string& prefix) {
    auto path = dir.path() / (to_wide(unique_name(prefix)) + L".exe");
    std::filesystem::copy_file(helper_path(), path);
    return path;
}

HANDLE open_for_wait(std::int64_t pid) {
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
}

TEST(WindowsKillByImageName, EndsEveryProcessOfThatNameAndNoOther) {
    TempDir dir;
    auto victim = own_image(dir, "brisvane_victim");
    auto bystander = own_image(dir, "brisvane_bystander");
    HANDLE v1 = open_for_wait(start_hidden_process(to_utf8(victim.wstring()), {"sleep", "120"}).id);
    HANDLE v2 = open_for_wait(start_hidden_process(to_utf8(victim.wstring()), {"sleep", "120"}).id);
    HANDLE b = open_for_wait(start_hidden_process(to_utf8(bystander.wstring()), {"sleep", "120"}).id);
    ASSERT_TRUE(v1 && v2 && b);
    EXPECT_EQ(WaitForSingleObject(v1, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    kill_processes_by_image_name(to_utf8(victim.filename().wstring()));
    // The call returns when the command has ended the processes.
    EXPECT_EQ(WaitForSingleObject(v1, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(v2, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "another image name is untouched";

    kill_processes_by_image_name(to_utf8(bystander.filename().wstring()));
    EXPECT_EQ(WaitForSingleObject(b, 5000), WAIT_OBJECT_0);
    for (HANDLE h : {v1, v2, b}) CloseHandle(h);
}

TEST(WindowsKillByImageName, NothingToEndAndUnsafeNamesAreIgnored) {
    TempDir dir;
    EXPECT_NO_THROW(kill_processes_by_image_name(unique_name("brisvane_none") + ".exe"));
    // A name that would chain a second command in the interpreter is never handed to it.
    auto marker = dir.path() / "ran.txt";
    EXPECT_NO_THROW(kill_processes_by_image_name("x.exe & echo ran > \"" + to_utf8(marker.wstring()) + "\""));
    EXPECT_NO_THROW(kill_processes_by_image_name(""));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace brisvane::test
