// What the smoke test of the Windows program (scripts/test-windows.sh) asks of the Windows side:
// the program's window and the processes of one image name, as the system sees them.
//
//   brisvane_smoke_helper window TITLE SECONDS     waits for a visible top-level window titled
//                                                  TITLE; status 0 once there, 1 when it never came
//   brisvane_smoke_helper close TITLE              sends that window the close request (WM_CLOSE)
//   brisvane_smoke_helper client TITLE             prints its client area on the screen: "WxH+X+Y"
//   brisvane_smoke_helper hidden TITLE SECONDS     status 0 once no visible window is titled TITLE
//   brisvane_smoke_helper tray-quit                chooses the tray icon's quit item (the second)
//   brisvane_smoke_helper running IMAGE SECONDS    status 0 once a process runs as IMAGE
//   brisvane_smoke_helper gone IMAGE SECONDS       status 0 once no process runs as IMAGE
//   brisvane_smoke_helper hold-desktop             uses the desktop and waits until it is ended
//
// hold-desktop: Wine's desktop process (which also holds the tray) ends a while after the last
// program that used the desktop, and the next program starts it again; started so, it keeps
// that program's standard output and error open until it ends, and a test runner waits for
// them. One program that holds the desktop for the whole run keeps it from ending.
#include <windows.h>
#include <tlhelp32.h>

#include "platform/windows/tray_hooks.h"

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

HWND find_window(const std::wstring& title) {
    struct Search {
        const std::wstring* title;
        HWND found = nullptr;
    } search{&title};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t text[512] = {0};
            GetWindowTextW(window, text, 512);
            if (IsWindowVisible(window) && *s->title == text) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int count_processes(const std::wstring& image) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (CompareStringOrdinal(entry.szExeFile, -1, image.c_str(), -1, TRUE) == CSTR_EQUAL) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// Polls `condition` every 100 ms for `seconds`.
template <typename Condition>
bool within(double seconds, Condition condition) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int usage() {
    std::fputs(
        "usage: brisvane_smoke_helper window TITLE SECONDS | close TITLE | client TITLE | hidden TITLE SECONDS | "
        "tray-quit | "
        "running IMAGE SECONDS | gone IMAGE SECONDS "
        "| "
        "hold-desktop\n",
        stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"hold-desktop") {
        if (!GetDesktopWindow()) return 1;
        Sleep(INFINITE);
    }
    if (argc == 2 && std::wstring(argv[1]) == L"tray-quit") {
        HWND tray = FindWindowW(brisvane::platform::win::TRAY_WINDOW_CLASS, nullptr);
        return tray && PostMessageW(tray, WM_COMMAND, brisvane::platform::win::tray_command_id(1), 0) ? 0 : 1;
    }
    if (argc < 3) return usage();
    const std::wstring command = argv[1];
    const std::wstring name = argv[2];
    const double seconds = argc > 3 ? std::wcstod(argv[3], nullptr) : 0;
    if (command == L"window" && argc == 4) return within(seconds, [&] { return find_window(name) != nullptr; }) ? 0 : 1;
    if (command == L"close" && argc == 3) {
        HWND window = find_window(name);
        return window && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == L"client" && argc == 3) {
        HWND window = find_window(name);
        RECT r{};
        POINT origin{0, 0};
        if (!window || !GetClientRect(window, &r) || !ClientToScreen(window, &origin)) return 1;
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, origin.x, origin.y);
        return 0;
    }
    if (command == L"hidden" && argc == 4) return within(seconds, [&] { return find_window(name) == nullptr; }) ? 0 : 1;
    if (command == L"running" && argc == 4) return within(seconds, [&] { return count_processes(name) > 0; }) ? 0 : 1;
    if (command == L"gone" && argc == 4) return within(seconds, [&] { return count_processes(name) == 0; }) ? 0 : 1;
    return usage();
}
