#include "platform/shell.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <stdexcept>

#include "platform/windows/text.h"

namespace brisvane::platform {

namespace {

bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

// Only web addresses are handed to the shell: the "open" verb would just as well start a
// program or open a share if it were given a path.
void open_url(const std::string& url) {
    if (!starts_with_ignoring_case(url, "http://") && !starts_with_ignoring_case(url, "https://"))
        throw std::runtime_error("not a web address: " + url);
    std::wstring wide = win::to_wide(url);
    // The browser's handler may be a shell extension reached through COM.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto result =
        reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    DWORD shell_error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (result <= 32)
        throw std::runtime_error("cannot open " + url + ": " +
                                 win::error_text(shell_error ? shell_error : static_cast<unsigned long>(result)));
}

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw std::runtime_error("GetModuleFileNameW failed: " + win::error_text(GetLastError()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return win::to_utf8(buffer);
        }
        if (buffer.size() >= 32768) throw std::runtime_error("executable path too long");
        buffer.resize(buffer.size() * 2);
    }
}

std::string executable_dir() {
    std::string path = executable_path();
    auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\" keeps its separator
    return path.substr(0, slash);
}

}  // namespace brisvane::platform
