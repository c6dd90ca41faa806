// A helper program for the Windows platform tests: the other process of each test.
//   hold-mutex <name> <ready-event> <release-event>
//       creates the named mutex, signals ready, waits for release; exit status = creation result
//   ask-show <name>
//       asks the instance listening under that name for its window, as a later start does;
//       exit status 0 when it took the request
//   chatter <report-file> [args...]
//       writes to standard output and standard error, then its arguments and what its standard
//       handles and console are into the report file
//   sleep <seconds>
//   ui-language <report-file>
//       writes the UI locale name, the default locale name and the detected language code
#include <windows.h>

#include <chrono>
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
    if (mode == L"ask-show" && argc == 3)
        return brisvane::platform::request_show(utf8(argv[2]), std::chrono::seconds(10)) ? 0 : 1;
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
