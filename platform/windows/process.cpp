/*
 * Starts programs hidden and ends the processes that run a given program file.
 * start_hidden_process builds a quoted command line and chooses whether to name the file itself or
 * let the system search for it. start_hidden then creates the process with all three standard
 * handles on NUL, asking that only that handle be inherited. kill_program_processes identifies the
 * target by volume and file index rather than by path. It walks a process snapshot, narrows it by
 * file name, session and account, and confirms each candidate by the identity of its image file.
 * It terminates each match and waits up to five seconds in total for them to exit.
 */
#include "platform/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/windows/account.h"
#include "platform/windows/text.h"

namespace brisvane::platform {

namespace {

// Total wait shared by every terminated process, not a wait per process.
constexpr DWORD kKillWaitMs = 5000;

// Closes unless null or INVALID_HANDLE_VALUE, so an owner holding either failure value is harmless
// to destroy.
struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// list is set only after InitializeProcThreadAttributeList succeeds, so the destructor deletes
// only an initialized list; its body runs before storage is freed.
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
    // The NUL handle has to be inheritable to appear in the handle list and be passed down under
    // bInheritHandles TRUE.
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
    // This first call only reports in size the bytes needed for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // If any step below fails, cb stays sizeof(STARTUPINFOW) and no extended flag is set, so
    // CreateProcessW gets the plain startup info without the handle list.
    if (size > 0) {
        attributes.storage = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.storage.get());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            attributes.list = list;
            if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                          nullptr, nullptr)) {
                // cb, lpAttributeList and the flag change together, only once the list holds the
                // handle.
                info.StartupInfo.cb = sizeof(STARTUPINFOEXW);
                info.lpAttributeList = list;
                flags |= EXTENDED_STARTUPINFO_PRESENT;
            }
        }
    }

    PROCESS_INFORMATION process{};
    // command_line is a by-value copy because CreateProcessW may write into the buffer that data()
    // exposes.
    if (!CreateProcessW(application ? application->c_str() : nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        flags, nullptr, nullptr, &info.StartupInfo, &process))
        throw std::runtime_error(win::error_text(GetLastError()));
    // Only the process handle is kept; the primary thread's handle is not needed.
    CloseHandle(process.hThread);
    if (pid) *pid = process.dwProcessId;
    return UniqueHandle(process.hProcess);
}

// The identity of a file (volume and file index): the same for every path that reaches it.
struct FileIdentity {
    // Volume serial number and the two halves of the file index.
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> file_identity(const std::wstring& path) {
    // Access 0 with backup semantics opens directories too and needs no read right; every share
    // mode lets a running executable be opened.
    UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The full path of the file that a process runs.
std::wstring image_path(HANDLE process) {
    // 32768 wide characters hold the longest extended-length path; on success size comes back as
    // the characters written, without the terminator.
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return {};
    buffer.resize(size);
    return buffer;
}

}  // namespace

ChildProcess start_hidden_process(const std::string& program, const std::vector<std::string>& args) {
    std::wstring application = win::to_wide(program);
    if (application.empty()) throw std::runtime_error("no program to start");
    // The program is wrapped in quotes without escaping, so spaces in its path keep it one word;
    // arguments go through append_argument. Example: program C:\a b\x.exe with the argument "p q"
    // gives "C:\a b\x.exe" "p q".
    std::wstring line = L"\"" + application + L"\"";
    for (const auto& arg : args) {
        line += L' ';
        win::append_argument(line, win::to_wide(arg));
    }
    // A path names the file itself; a bare name is searched for as the system does.
    bool is_path = application.find_first_of(L"\\/:") != std::wstring::npos;
    DWORD pid = 0;
    try {
        // The returned process handle is closed at once; the child is known only by its pid.
        start_hidden(is_path ? &application : nullptr, line, &pid);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot start " + program + ": " + e.what());
    }
    return ChildProcess{static_cast<std::int64_t>(pid)};
}

void kill_program_processes(const std::string& program_path) {
    const std::wstring program = win::to_wide(program_path);
    if (program.empty()) return;
    // A program file that cannot be opened ends the call with nothing killed, since no process
    // could be matched to it.
    const std::optional<FileIdentity> target = file_identity(program);
    if (!target) return;
    const std::wstring file_name = std::filesystem::path(program).filename().wstring();
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return;
    // This process's account; candidates running as another account are skipped.
    const std::vector<BYTE> user = win::process_account(GetCurrentProcess());

    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        snapshot.release();
        return;
    }
    std::vector<UniqueHandle> ended;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // Candidates must share this process's file name (case-insensitive), session and account, and
    // must not be this process.
    for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
        // The snapshot's name narrows the search; the file itself decides.
        if (entry.th32ProcessID == GetCurrentProcessId() ||
            CompareStringOrdinal(entry.szExeFile, -1, file_name.c_str(), -1, TRUE) != CSTR_EQUAL)
            continue;
        DWORD process_session = 0;
        if (!ProcessIdToSessionId(entry.th32ProcessID, &process_session) || process_session != session) continue;
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                         entry.th32ProcessID));
        if (!process) continue;
        if (!win::same_account(win::process_account(process.get()), user)) continue;
        const std::wstring image = image_path(process.get());
        // Matching by identity catches another path to the same file, such as a hard link, and
        // rejects a same-named file in another folder.
        if (image.empty() || file_identity(image) != target) continue;
        // Exit code 1; only processes whose termination call succeeded are waited for.
        if (TerminateProcess(process.get(), 1)) ended.push_back(std::move(process));
    }
    // The end is asynchronous, and a port or file the process held is free only once it is gone.
    const ULONGLONG deadline = GetTickCount64() + kKillWaitMs;
    for (auto& process : ended) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        WaitForSingleObject(process.get(), static_cast<DWORD>(deadline - now));
    }
}

}  // namespace brisvane::platform
