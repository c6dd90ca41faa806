// The Windows half of support/server_process.h: Winsock, CreateProcessW, and the host launcher
// for the programs of the machine that Wine runs on.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "foundation/json.h"
#include "platform/windows/text.h"
#include "support/aria2_fixture.h"
#include "support/inet.h"
#include "support/server_process.h"

namespace brisvane::testing {
namespace fs = std::filesystem;
using platform::win::error_text;
using platform::win::to_utf8;
using platform::win::to_wide;

namespace {

// WSAStartup runs once per process however many threads call this; a failure throws out of
// call_once, which leaves the flag unset so a later call tries again.
void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    });
}

// ---- the host launcher: one request, one reply, each a line of JSON on a connection of its own

class HostLauncher {
public:
    // One launcher per process, read from the environment on first use.
    static HostLauncher& get() {
        static HostLauncher launcher;
        return launcher;
    }
    // A port of 0, from a missing, malformed or unparsable variable, means no launcher.
    bool available() const { return port_ > 0; }

    // Adds the token, sends the request as one JSON line on a fresh connection and returns the
    // first reply line parsed as JSON; a refused connection, a connection closed before a newline
    // or a reply with an "error" member all throw std::runtime_error.
    Json call(Json request) {
        if (!available())
            throw std::runtime_error(
                "a program of the host was asked for, and BRISVANE_TEST_HOST_LAUNCHER names no host launcher "
                "(scripts/test-windows.sh starts one)");
        start_winsock();
        request["token"] = token_;
        const std::string line = request.dump() + "\n";
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) throw std::runtime_error("host launcher: no socket");
        // Closes the socket on every way out, including the throws below.
        std::unique_ptr<void, void (*)(void*)> closer(reinterpret_cast<void*>(s),
                                                      [](void* p) { ::closesocket(reinterpret_cast<SOCKET>(p)); });
        sockaddr_in addr = loopback(port_);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("host launcher: cannot connect to port " + std::to_string(port_));
        // send may take only part of the line, so it loops until every byte is out.
        for (std::size_t sent = 0; sent < line.size();) {
            const int n = ::send(s, line.data() + sent, static_cast<int>(line.size() - sent), 0);
            if (n <= 0) throw std::runtime_error("host launcher: send failed");
            sent += static_cast<std::size_t>(n);
        }
        std::string reply;
        char buffer[4096];
        // Reads until a newline arrives; anything after the first line is ignored.
        while (reply.find('\n') == std::string::npos) {
            const int n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) throw std::runtime_error("host launcher: no reply to " + request.value("op", std::string()));
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        Json answer = Json::parse(reply.substr(0, reply.find('\n')));
        if (answer.contains("error")) throw std::runtime_error("host launcher: " + answer["error"].get<std::string>());
        return answer;
    }

private:
    HostLauncher() {
        const char* value = std::getenv("BRISVANE_TEST_HOST_LAUNCHER");
        if (!value) return;
        const std::string text = value;
        const auto colon = text.find(':');
        const auto space = text.find(' ');
        if (colon == std::string::npos || space == std::string::npos || space < colon) return;
        // atoi gives 0 for text that is not a number, which also leaves the launcher unavailable.
        port_ = std::atoi(text.substr(colon + 1, space - colon - 1).c_str());
        token_ = text.substr(space + 1);
    }
    int port_ = 0;
    std::string token_;
};

// A program named by a path beginning with "/" belongs to the machine Wine runs on.
bool is_host_program(const std::string& program) {
    return !program.empty() && program.front() == '/';
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        // Skips both null and INVALID_HANDLE_VALUE, the value CreateFileW returns on failure.
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// This process's environment with `extra` set over it, as a block for CreateProcessW.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra) {
    // An entry whose name matches a key of extra, compared without regard to case as Windows
    // environment names are, is left out and the extra pair is appended at the end; the block
    // closes with one more null after the last entry's own.
    std::wstring block;
    wchar_t* env = GetEnvironmentStringsW();
    for (const wchar_t* p = env; p && *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        bool overridden = false;
        for (const auto& [k, v] : extra) {
            const std::wstring key = to_wide(k) + L"=";
            if (CompareStringOrdinal(entry.c_str(), static_cast<int>(key.size()), key.c_str(),
                                     static_cast<int>(key.size()), TRUE) == CSTR_EQUAL)
                overridden = true;
        }
        if (!overridden) block += entry + L'\0';
    }
    if (env) FreeEnvironmentStringsW(env);
    for (const auto& [k, v] : extra) block += to_wide(k) + L"=" + to_wide(v) + L'\0';
    block += L'\0';
    return block;
}

}  // namespace

// Binding to port 0 lets the system pick a free port, which getsockname reads back; on a failed
// bind or listen the socket is closed before throwing.
LoopbackSocket::LoopbackSocket(bool listening) {
    start_winsock();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket: " + error_text(WSAGetLastError()));
    sockaddr_in addr = loopback(0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(s, 16) != 0)) {
        const int e = WSAGetLastError();
        ::closesocket(s);
        throw std::runtime_error("bind/listen on loopback: " + error_text(e));
    }
    int len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    socket_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(addr.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
    if (socket_ != -1) ::closesocket(static_cast<SOCKET>(socket_));
}

// A fresh blocking connect per call; the socket is closed whatever the outcome.
bool port_accepts(int port) {
    start_winsock();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in addr = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::closesocket(s);
    return ok;
}

// Tries up to 100 random names below the temporary folder; create_directory returns false for a
// name that already exists, so the next attempt picks another.
TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / (prefix + std::to_string(random() % 1000000000u));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const fs::path& log_file,
                             const std::vector<std::pair<std::string, std::string>>& extra_env)
    : log_file_(log_file) {
    if (argv.empty()) throw std::invalid_argument("ServerProcess: empty command");
    // A host program is started by the launcher, which writes its output to the log named by its
    // POSIX path; handle_ then stays 0, which the other members use to tell the two kinds of child
    // apart.
    if (is_host_program(argv[0])) {
        Json env = Json::object();
        for (const auto& [k, v] : extra_env) env[k] = v;
        const auto reply = HostLauncher::get().call(
            {{"op", "start"}, {"argv", argv}, {"env", env}, {"log", host_path(fs::absolute(log_file))}});
        pid_ = reply.at("pid").get<int>();
        return;
    }

    // Both handles are made inheritable so they can be handed to the child below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle nul(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    UniqueHandle log(CreateFileW(log_file.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE || log.get() == INVALID_HANDLE_VALUE)
        throw std::runtime_error("ServerProcess: cannot open " + log_file.string() + ": " + error_text(GetLastError()));

    // Each argument is quoted by the platform helper and joined with spaces into the single
    // command line CreateProcessW takes.
    std::wstring line;
    for (const auto& a : argv) {
        if (!line.empty()) line += L' ';
        platform::win::append_argument(line, to_wide(a));
    }
    std::wstring env = environment_block(extra_env);

    // Only the two handles go to the child, not every inheritable handle of the test.
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = nul.get();
    info.StartupInfo.hStdOutput = log.get();
    info.StartupInfo.hStdError = log.get();
    HANDLE inherited[] = {nul.get(), log.get()};
    SIZE_T size = 0;
    // This first call only reports the size the attribute list needs; its failure is expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto storage = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr))
        throw std::runtime_error("ServerProcess: no attribute list: " + error_text(GetLastError()));
    info.lpAttributeList = list;

    PROCESS_INFORMATION process{};
    const std::wstring application = to_wide(argv[0]);
    // Inheritance must be on for the handle list to apply; naming argv[0] as the application means
    // no search path is used, and line.data() is passed because CreateProcessW needs a writable
    // command line.
    const BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                        env.data(), nullptr, &info.StartupInfo, &process);
    // Read before DeleteProcThreadAttributeList can change the last error.
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!started) throw std::runtime_error("cannot start " + argv[0] + ": " + error_text(error));
    // Only the process handle is kept; the thread handle is not used.
    CloseHandle(process.hThread);
    handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
    pid_ = static_cast<int>(process.dwProcessId);
}

ServerProcess::~ServerProcess() {
    stop();
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// A zero-time wait tells whether the own child has ended; once it has, its exit code, or for a
// host program the launcher's status (-1 when none is given), is kept and later calls return false
// at once.
bool ServerProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    bool alive = false;
    if (handle_) {
        alive = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_TIMEOUT;
    } else {
        const auto reply = HostLauncher::get().call({{"op", "running"}, {"pid", pid_}});
        alive = reply.at("running").get<bool>();
        if (!alive) status_ = reply.value("status", -1);
    }
    if (!alive && handle_) {
        DWORD code = 0;
        GetExitCodeProcess(reinterpret_cast<HANDLE>(handle_), &code);
        status_ = static_cast<int>(code);
    }
    if (!alive) reaped_ = true;
    return alive;
}

void ServerProcess::stop() {
    if (pid_ <= 0 || reaped_) return;
    // For an own child stop() is kill(): the process is terminated with exit code 1 and status_
    // becomes -1.
    if (handle_) {
        // A console program here has no SIGTERM to take: it ends at once.
        kill();
        return;
    }
    // For a host program the launcher ends it and reports the status.
    status_ = HostLauncher::get().call({{"op", "stop"}, {"pid", pid_}}).value("status", -1);
    reaped_ = true;
}

void ServerProcess::kill() {
    if (pid_ <= 0 || reaped_) return;
    if (handle_) {
        TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
        WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
        status_ = -1;
    } else {
        status_ = HostLauncher::get().call({{"op", "kill"}, {"pid", pid_}}).value("status", -1);
    }
    reaped_ = true;
}

int ServerProcess::wait() {
    // Returns the stored status at once when the child was already reaped or never started.
    if (pid_ > 0 && !reaped_) {
        if (handle_) {
            WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(reinterpret_cast<HANDLE>(handle_), &code);
            status_ = static_cast<int>(code);
        } else {
            status_ = HostLauncher::get().call({{"op", "wait"}, {"pid", pid_}}).value("status", -1);
        }
        reaped_ = true;
    }
    return status_;
}

std::string ServerProcess::log() const {
    return read_file(log_file_);
}

void make_world_readable(const fs::path& root) {
    // Windows has no such modes; the files of the host's servers have them there.
    if (HostLauncher::get().available())
        HostLauncher::get().call({{"op", "make_world_readable"}, {"path", host_path(fs::absolute(root))}});
}

std::string host_path(const fs::path& path) {
    // Wine's own export names the POSIX file behind a Windows path.
    using UnixName = char*(__cdecl*)(const wchar_t*);
    // Looks up Wine's wine_get_unix_file_name in kernel32 once; outside Wine it is absent and
    // every call throws. The name it returns is freed with HeapFree on the process heap.
    static const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) throw std::runtime_error("host_path: not running under Wine");
    const std::wstring full = fs::absolute(path).wstring();
    char* name = unix_name(full.c_str());
    if (!name) throw std::runtime_error("host_path: no POSIX name for " + to_utf8(full));
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

int current_process_id() {
    return static_cast<int>(GetCurrentProcessId());
}

std::string system_aria2c() {
    // BRISVANE_TEST_ARIA2C is defined at build time.
    return BRISVANE_TEST_ARIA2C;
}

bool host_runs_as_root() {
    // Asked once per process and cached; it needs the launcher, as call() throws without one.
    static const bool root = HostLauncher::get().call({{"op", "info"}}).at("root").get<bool>();
    return root;
}

void make_host_folder_link(const fs::path& target, const fs::path& link) {
    // The target goes as given, so a relative one stays relative to the link's folder; only the
    // link becomes a host path.
    HostLauncher::get().call(
        {{"op", "folder_link"}, {"target", target.generic_string()}, {"link", host_path(fs::absolute(link))}});
}

fs::path host_proc_dir() {
    // Drive Z: shows the host's files under their POSIX paths, as in host_path's example, so this
    // is the host's /proc.
    return "Z:/proc";
}

}  // namespace brisvane::testing
