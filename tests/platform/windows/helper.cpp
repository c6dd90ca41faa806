// A helper program for the Windows platform tests: the other process of each test.
//   hold-mutex <name> <ready-event> <release-event>
//       creates the named mutex, signals ready, waits for release; exit status = creation result
//   window <title> <ready-event> <release-event>
//       shows a top-level window with that title, minimises it, signals ready and serves it
//       until release
//   chatter <report-file> [args...]
//       writes to standard output and standard error, then its arguments and what its standard
//       handles and console are into the report file
//   sleep <seconds>
//   ui-language <report-file>
//       writes the UI locale name, the default locale name and the detected language code
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/languages.h"
#include "platform/single_instance.h"
#include "platform/ui_language.h"

namespace {

std::string utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

HANDLE open_event(const wchar_t* name) {
    return OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
}

const char* handle_kind(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            return GetConsoleMode(h, &mode) ? "console" : "char";
        }
        case FILE_TYPE_DISK: return "disk";
        case FILE_TYPE_PIPE: return "pipe";
        default: return "unknown";
    }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int serve_window(const wchar_t* title, const wchar_t* ready_name, const wchar_t* release_name) {
    HANDLE ready = open_event(ready_name);
    HANDLE release = open_event(release_name);
    if (!ready || !release) return 2;
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrisvaneTestWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40, 320, 200, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (!hwnd) return 3;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    ShowWindow(hwnd, SW_MINIMIZE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    SetEvent(ready);
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &release, FALSE, 60000, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) break;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    DestroyWindow(hwnd);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 64;
    std::wstring mode = argv[1];
    if (mode == L"hold-mutex" && argc == 5) {
        unsigned long created = brisvane::platform::create_named_mutex(utf8(argv[2]));
        HANDLE ready = open_event(argv[3]);
        HANDLE release = open_event(argv[4]);
        if (!ready || !release) return 2;
        SetEvent(ready);
        WaitForSingleObject(release, 60000);
        return static_cast<int>(created);
    }
    if (mode == L"window" && argc == 5) return serve_window(argv[2], argv[3], argv[4]);
    if (mode == L"chatter" && argc >= 3) {
        std::fputs("LEAKED-OUTPUT\n", stdout);
        std::fflush(stdout);
        std::fputs("LEAKED-ERROR\n", stderr);
        std::fflush(stderr);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "LEAKED-RAW\n", 11, &written, nullptr);
        std::ofstream report(argv[2], std::ios::binary);
        report << "stdin=" << handle_kind(STD_INPUT_HANDLE) << "\n";
        report << "stdout=" << handle_kind(STD_OUTPUT_HANDLE) << "\n";
        report << "stderr=" << handle_kind(STD_ERROR_HANDLE) << "\n";
        report << "console_window=" << (GetConsoleWindow() ? "yes" : "no") << "\n";
        for (int i = 3; i < argc; ++i) report << "arg=" << utf8(argv[i]) << "\n";
        report << "end\n";
        return 0;
    }
    if (mode == L"sleep" && argc == 3) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
        return 0;
    }
    if (mode == L"ui-language" && argc == 3) {
        std::ofstream report(argv[2], std::ios::binary);
        report << brisvane::platform::user_ui_locale_name() << "\n"
               << brisvane::platform::default_locale_name() << "\n"
               << brisvane::detect_system_language() << "\n";
        return 0;
    }
    return 64;
}
