#include "platform/quit_requests.h"

#include <windows.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace brisvane::platform {

namespace {

std::mutex request_mutex;
std::condition_variable request_arrived;
int pending_request = 0;  // the console event + 1 once one arrived

// Runs on a thread the system makes for each event. Returning ends the process for the close,
// log-off and shut-down events, so the handler waits: the watching thread ends the process.
BOOL WINAPI console_control_handler(DWORD event) {
    {
        std::lock_guard lock(request_mutex);
        if (pending_request == 0) pending_request = static_cast<int>(event) + 1;
    }
    request_arrived.notify_all();
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void hold_quit_requests() {
    SetConsoleCtrlHandler(console_control_handler, TRUE);
}

void watch_quit_requests(std::function<void(int request)> on_request) {
    std::thread([on_request = std::move(on_request)] {
        int request = 0;
        {
            std::unique_lock lock(request_mutex);
            request_arrived.wait(lock, [] { return pending_request > 0; });
            request = pending_request;
        }
        on_request(request);
    }).detach();
}

int quit_request_status(int) {
    return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

void end_by_quit_request(int request) {
    std::_Exit(quit_request_status(request));
}

}  // namespace brisvane::platform
