#include "platform/single_instance.h"

#include <windows.h>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/windows/text.h"

namespace brisvane::platform {

namespace {

HWND to_hwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}

// Handles of the mutexes this process created: never closed, the system releases them when the
// process ends.
std::mutex held_mutexes_lock;
std::vector<HANDLE> held_mutexes;

struct EnumState {
    const std::function<bool(WindowHandle)>* callback;
    std::exception_ptr error;
    bool stopped = false;
};

BOOL CALLBACK enum_proc(HWND hwnd, LPARAM param) {
    auto* state = reinterpret_cast<EnumState*>(param);
    try {
        if ((*state->callback)(reinterpret_cast<WindowHandle>(hwnd))) return TRUE;
    } catch (...) {
        state->error = std::current_exception();
    }
    state->stopped = true;
    return FALSE;
}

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

void enum_windows(const std::function<bool(WindowHandle)>& callback) {
    EnumState state{&callback, nullptr};
    SetLastError(0);
    BOOL ok = EnumWindows(enum_proc, reinterpret_cast<LPARAM>(&state));
    DWORD error = GetLastError();
    if (state.error) std::rethrow_exception(state.error);
    if (!ok && !state.stopped && error != 0) throw std::runtime_error("EnumWindows failed: " + win::error_text(error));
}

bool is_window_visible(WindowHandle window) {
    return IsWindowVisible(to_hwnd(window)) != FALSE;
}

int get_window_text_length(WindowHandle window) {
    return GetWindowTextLengthW(to_hwnd(window));
}

std::string get_window_text(WindowHandle window, int max_chars) {
    if (max_chars <= 0) return {};
    std::wstring buffer(static_cast<size_t>(max_chars), L'\0');
    int n = GetWindowTextW(to_hwnd(window), buffer.data(), max_chars);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    return win::to_utf8(buffer);
}

bool is_iconic(WindowHandle window) {
    return IsIconic(to_hwnd(window)) != FALSE;
}

void show_window(WindowHandle window, int command) {
    ShowWindow(to_hwnd(window), command);
}

bool set_foreground_window(WindowHandle window) {
    return SetForegroundWindow(to_hwnd(window)) != FALSE;
}

}  // namespace brisvane::platform
