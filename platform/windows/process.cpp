#include "platform/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <stdexcept>

#include "platform/windows/text.h"

namespace brisvane::platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct AttributeList {
    std::unique_ptr<char[]> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    ~AttributeList() {
        if (list) DeleteProcThreadAttributeList(list);
    }
};

// Starts `application` (full path, or nothing to search the command line's first word) hidden,
// with all three standard handles on the NUL device and no other handle inherited.
// Returns the process handle; the caller closes it.
UniqueHandle start_hidden(const std::wstring* application, std::wstring command_line, DWORD* pid) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE) {
        nul.release();
        throw std::runtime_error("cannot open NUL: " + win::error_text(GetLastError()));
    }

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(STARTUPINFOW);
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = nul.get();
    info.StartupInfo.hStdOutput = nul.get();
    info.StartupInfo.hStdError = nul.get();
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;

    // Only the NUL handle is handed down, not every inheritable handle of this process.
    AttributeList attributes;
    HANDLE inherited[] = {nul.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size > 0) {
        attributes.storage = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.storage.get());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            attributes.list = list;
            if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                          nullptr, nullptr)) {
                info.StartupInfo.cb = sizeof(STARTUPINFOEXW);
                info.lpAttributeList = list;
                flags |= EXTENDED_STARTUPINFO_PRESENT;
            }
        }
    }

    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application ? application->c_str() : nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        flags, nullptr, nullptr, &info.StartupInfo, &process))
        throw std::runtime_error(win::error_text(GetLastError()));
    CloseHandle(process.hThread);
    if (pid) *pid = process.dwProcessId;
    return UniqueHandle(process.hProcess);
}

// Image names reach the command interpreter: only plain file-name characters pass.
bool is_plain_image_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-' || c >= 0x80;
        if (!ok) return false;
    }
    return true;
}

// Waits, at most `limit_ms` in all, for the processes of `image_name` that still exist to end:
// the forced end is asynchronous, and a port or file the old process held is free only when
// it is gone.
void wait_until_gone(const std::wstring& image_name, DWORD limit_ms) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        snapshot.release();
        return;
    }
    std::vector<UniqueHandle> remaining;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        if (CompareStringOrdinal(entry.szExeFile, -1, image_name.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) remaining.emplace_back(h);
    }
    ULONGLONG deadline = GetTickCount64() + limit_ms;
    for (auto& process : remaining) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        WaitForSingleObject(process.get(), static_cast<DWORD>(deadline - now));
    }
}

}  // namespace

ChildProcess start_hidden_process(const std::string& program, const std::vector<std::string>& args) {
    std::wstring application = win::to_wide(program);
    if (application.empty()) throw std::runtime_error("no program to start");
    std::wstring line = L"\"" + application + L"\"";
    for (const auto& arg : args) {
        line += L' ';
        win::append_argument(line, win::to_wide(arg));
    }
    // A path names the file itself; a bare name is searched for as the system does.
    bool is_path = application.find_first_of(L"\\/:") != std::wstring::npos;
    DWORD pid = 0;
    try {
        start_hidden(is_path ? &application : nullptr, line, &pid);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot start " + program + ": " + e.what());
    }
    return ChildProcess{static_cast<std::int64_t>(pid)};
}

void kill_processes_by_image_name(const std::string& image_name) {
    if (!is_plain_image_name(image_name)) return;
    wchar_t system_dir[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::wstring cmd = std::wstring(system_dir) + L"\\cmd.exe";
    std::wstring line = L"\"" + cmd + L"\" /c taskkill /F /IM " + win::to_wide(image_name);
    try {
        UniqueHandle process = start_hidden(&cmd, line, nullptr);
        WaitForSingleObject(process.get(), INFINITE);
        wait_until_gone(win::to_wide(image_name), 3000);
    } catch (...) {
        // No command interpreter, nothing to end: ignored, as the caller expects.
    }
}

}  // namespace brisvane::platform
