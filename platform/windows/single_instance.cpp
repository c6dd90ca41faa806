// The named mutex, and the hand-over channel: a named pipe whose name carries the logon session
// and the user's account, open to that account alone and to no remote client.
#include "platform/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "platform/windows/account.h"
#include "platform/windows/text.h"

namespace brisvane::platform {

namespace {

constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kReply = "ok\n";
// How long one side waits for the other's few bytes before it gives the connection up.
constexpr DWORD kExchangeLimitMs = 2000;

// Handles of the mutexes this process created: never closed, the system releases them when the
// process ends.
std::mutex held_mutexes_lock;
std::vector<HANDLE> held_mutexes;

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() {
        if (h_) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HANDLE h_;
};

// This process's account as a SID text.
std::wstring user_sid() {
    const std::wstring sid = win::account_text(win::process_account(GetCurrentProcess()));
    if (sid.empty()) throw std::runtime_error("cannot read this process's account: " + win::error_text(GetLastError()));
    return sid;
}

// True when the process `pid` runs as this process's account.
bool runs_as_this_user(DWORD pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process && win::same_account(win::process_account(process.get()), win::process_account(GetCurrentProcess()));
}

std::wstring pipe_name(const std::string& name, const std::wstring& sid) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + win::to_wide(name) + L"-" + std::to_wstring(session) + L"-" + sid;
}

// Runs one overlapped operation to its end or for `limit_ms` at most (then cancels it); also
// ends early when `stop` is signalled. The bytes it moved, or nothing.
std::optional<DWORD> finish(HANDLE pipe, OVERLAPPED& io, BOOL started, DWORD limit_ms, HANDLE stop = nullptr) {
    DWORD moved = 0;
    if (started) {
        if (!GetOverlappedResult(pipe, &io, &moved, FALSE)) return std::nullopt;
        return moved;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return 0;
    if (error != ERROR_IO_PENDING) return std::nullopt;
    HANDLE events[2] = {io.hEvent, stop};
    const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, limit_ms);
    if (woke != WAIT_OBJECT_0) CancelIoEx(pipe, &io);
    if (!GetOverlappedResult(pipe, &io, &moved, TRUE) || woke != WAIT_OBJECT_0) return std::nullopt;
    return moved;
}

// Reads up to `wanted.size()` bytes (or the end); true when they are exactly `wanted`.
bool receive(HANDLE pipe, HANDLE event, std::string_view wanted, DWORD limit_ms, HANDLE stop = nullptr) {
    std::string got;
    char buffer[16];
    while (got.size() < wanted.size()) {
        OVERLAPPED io{};
        io.hEvent = event;
        const DWORD size = static_cast<DWORD>(std::min(sizeof buffer, wanted.size() - got.size()));
        const auto n = finish(pipe, io, ReadFile(pipe, buffer, size, nullptr, &io), limit_ms, stop);
        if (!n || *n == 0) return false;
        got.append(buffer, *n);
    }
    return got == wanted;
}

bool send_all(HANDLE pipe, HANDLE event, std::string_view text, DWORD limit_ms) {
    OVERLAPPED io{};
    io.hEvent = event;
    const auto n =
        finish(pipe, io, WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &io), limit_ms);
    return n && *n == text.size();
}

class WindowsShowRequestListener final : public ShowRequestListener {
public:
    WindowsShowRequestListener(const std::string& name, std::function<void()> on_show) : on_show_(std::move(on_show)) {
        const std::wstring sid = user_sid();
        // Full access for this account alone; nobody else may open the pipe.
        const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            throw std::runtime_error("cannot describe the channel's access: " + win::error_text(GetLastError()));
        SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
        pipe_ = CreateNamedPipeW(
            pipe_name(name, sid).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64, 64, 0, &security);
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        if (pipe_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot listen: " + win::error_text(error));
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        io_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!stop_ || !io_event_) {
            CloseHandle(pipe_);
            if (stop_) CloseHandle(stop_);
            if (io_event_) CloseHandle(io_event_);
            throw std::runtime_error("cannot make an event: " + win::error_text(GetLastError()));
        }
        thread_ = std::thread([this] { serve(); });
    }

    ~WindowsShowRequestListener() override {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(pipe_);
        CloseHandle(stop_);
        CloseHandle(io_event_);
    }

private:
    void serve() {
        while (WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
            OVERLAPPED io{};
            io.hEvent = io_event_;
            if (!finish(pipe_, io, ConnectNamedPipe(pipe_, &io), INFINITE, stop_)) {
                DisconnectNamedPipe(pipe_);
                continue;
            }
            if (receive(pipe_, io_event_, kRequest, kExchangeLimitMs, stop_)) {
                try {
                    on_show_();
                } catch (const std::exception& e) {
                    log_error(std::string("Failed to show the window for another start: ") + e.what());
                }
                // The caller reads the reply and closes its end: the read then ends, and the
                // reply is never cut off by the disconnection.
                if (send_all(pipe_, io_event_, kReply, kExchangeLimitMs)) {
                    char rest[1];
                    OVERLAPPED end{};
                    end.hEvent = io_event_;
                    finish(pipe_, end, ReadFile(pipe_, rest, 1, nullptr, &end), kExchangeLimitMs, stop_);
                }
            }
            DisconnectNamedPipe(pipe_);
        }
    }

    std::function<void()> on_show_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr, io_event_ = nullptr;
    std::thread thread_;
};

}  // namespace

unsigned long create_named_mutex(const std::string& name) {
    std::wstring wide = win::to_wide(name);
    SetLastError(0);
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide.c_str());
    DWORD error = GetLastError();
    if (handle) {
        std::lock_guard lock(held_mutexes_lock);
        held_mutexes.push_back(handle);
    }
    return error;
}

std::unique_ptr<ShowRequestListener> listen_for_show_requests(const std::string& name, std::function<void()> on_show) {
    return std::make_unique<WindowsShowRequestListener>(name, std::move(on_show));
}

bool request_show(const std::string& name, std::chrono::milliseconds limit) {
    std::wstring pipe;
    try {
        pipe = pipe_name(name, user_sid());
    } catch (const std::exception&) {
        return false;
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(limit.count(), 0));
    auto connect = [&]() -> HANDLE {
        for (;;) {
            HANDLE h = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (h != INVALID_HANDLE_VALUE) return h;
            const DWORD error = GetLastError();
            // Not listening yet (the running instance may still be starting), or busy with another start.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) return nullptr;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return nullptr;
            if (error == ERROR_PIPE_BUSY)
                WaitNamedPipeW(pipe.c_str(), static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 200)));
            else Sleep(20);
        }
    };
    Handle channel(connect());
    if (!channel) return false;
    // Only an instance of this user is asked; the user started this program, which may hand the
    // foreground on to it.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(channel.get(), &server) || !runs_as_this_user(server)) return false;
    AllowSetForegroundWindow(server);
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = static_cast<DWORD>(std::max<ULONGLONG>(deadline > now ? deadline - now : 0, kExchangeLimitMs));
    return send_all(channel.get(), event.get(), kRequest, wait) && receive(channel.get(), event.get(), kReply, wait);
}

}  // namespace brisvane::platform
