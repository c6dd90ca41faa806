#pragma once
// Shared pieces of the Windows platform tests: the helper program, unique names, named events,
// temporary folders and child processes that the tests start (and only those are ended).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.h"
#include "platform/windows/text.h"

namespace brisvane::test {

using platform::win::to_utf8;
using platform::win::to_wide;

inline std::wstring helper_path() {
    return to_wide(platform::executable_dir()) + L"\\platform_win_helper.exe";
}

// A name no other test, run or process uses.
inline std::string unique_name(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(GetTickCount64());
}

class NamedEvent {
public:
    explicit NamedEvent(const std::string& prefix)
        : name_(to_wide(unique_name(prefix))), handle_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}
    ~NamedEvent() {
        if (handle_) CloseHandle(handle_);
    }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    const std::wstring& name() const { return name_; }
    HANDLE get() const { return handle_; }
    void set() { SetEvent(handle_); }
    bool wait(DWORD ms) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

private:
    std::wstring name_;
    HANDLE handle_;
};

class TempDir {
public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() / to_wide(unique_name("brisvane_test"));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for a file that another process writes and closes (bounded, so a broken helper fails
// the test instead of hanging it).
inline bool wait_for_file(const std::filesystem::path& path, const std::string& last_line) {
    for (int i = 0; i < 600; ++i) {
        if (read_file(path).find(last_line) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A child process started by a test; ended by its handle when the test is done with it.
class Child {
public:
    // `environment` adds or replaces variables of this process's environment.
    Child(const std::wstring& program, const std::vector<std::wstring>& args,
          const std::map<std::wstring, std::wstring>& environment = {}) {
        std::wstring line = L"\"" + program + L"\"";
        for (const auto& a : args) line += L" \"" + a + L"\"";
        std::wstring block;
        if (!environment.empty()) {
            std::map<std::wstring, std::wstring> vars;
            wchar_t* env = GetEnvironmentStringsW();
            for (wchar_t* p = env; *p; p += wcslen(p) + 1) {
                std::wstring entry = p;
                auto eq = entry.find(L'=', 1);
                if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
            FreeEnvironmentStringsW(env);
            for (const auto& [k, v] : environment) vars[k] = v;
            for (const auto& [k, v] : vars) block += k + L"=" + v + L'\0';
            block += L'\0';
        }
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                           block.empty() ? nullptr : block.data(), nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
        }
    }
    ~Child() {
        if (process_) {
            if (running()) TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return process_ != nullptr; }
    bool running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    // The exit status, or -1 when it did not end within the (generous) bound.
    long wait_exit() {
        if (!process_ || WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<long>(code);
    }

private:
    HANDLE process_ = nullptr;
};

}  // namespace brisvane::test
