/*
 * Windows side of the test display helpers: it finds the dialogs and popup menus that Tk opens on
 * the calling thread, reads what a message box shows, presses its buttons, fills in the folder
 * chooser, reads a screen pixel and posts close requests. Every dialog lookup goes through
 * thread_window, which enumerates only the current thread's visible windows, so these calls must
 * run on the thread that runs Tk. A "#32770" dialog with the 0xFFFF static child counts as a
 * message box, and any other "#32770" dialog counts as the folder chooser. Window handles travel
 * as numeric text, written as 0x-prefixed hex and read back with strtoull in base 0.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "display.h"

namespace brisvane::tk::testing {

namespace {

// Two passes: the first call, with no buffer, returns the byte count n, and the second fills a
// string of exactly that size. Empty input returns before either call.
std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Same two-pass sizing as utf8, in the other direction.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring text_of(HWND window) {
    wchar_t buffer[4096] = {0};
    // Titles past 4095 characters come back cut, and a zero or failed result gives an empty
    // string.
    const int n = GetWindowTextW(window, buffer, 4096);
    return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// A visible window of this thread (the one that runs Tk: its dialogs and menus are made here)
// of the window class `window_class` ("#32770" dialogs, "#32768" menus) that `wanted` takes.
HWND thread_window(const wchar_t* window_class, bool (*wanted)(HWND) = nullptr) {
    struct Search {
        const wchar_t* window_class;
        bool (*wanted)(HWND);
        HWND found = nullptr;
    } search{window_class, wanted};
    // The callback returns FALSE at the first match to stop the walk, so with several matching
    // windows the enumeration order decides which one is returned. If nothing matches, found stays
    // null.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {0};
            GetClassNameW(window, name, 64);
            if (IsWindowVisible(window) && lstrcmpW(name, s->window_class) == 0 && (!s->wanted || s->wanted(window))) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

constexpr int kMessageBoxText = 0xFFFF;  // the static control that holds a message box's text

bool is_message_box(HWND dialog) {
    return GetDlgItem(dialog, kMessageBoxText) != nullptr;
}
bool is_folder_chooser(HWND dialog) {
    return !is_message_box(dialog);
}

// The system icon a message box shows, by the name tk_messageBox gives it.
std::string message_box_icon(HWND dialog) {
    struct Found {
        HICON icon = nullptr;
    } found;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[64] = {0};
            GetClassNameW(child, name, 64);
            // Skips every child that is not a Static control with the SS_ICON style, and stops at
            // the first one that is.
            if (lstrcmpiW(name, L"Static") != 0 || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
                return TRUE;
            reinterpret_cast<Found*>(data)->icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    const std::pair<LPCWSTR, const char*> icons[] = {
        {IDI_INFORMATION, "info"}, {IDI_WARNING, "warning"}, {IDI_ERROR, "error"}, {IDI_QUESTION, "question"}};
    for (const auto& [id, name] : icons) {
        // The handle is compared with the shared system icon that LoadIconW(nullptr, id) gives, so
        // a box with no icon, or with any other icon, maps to an empty string.
        if (found.icon && found.icon == LoadIconW(nullptr, id)) return name;
    }
    return {};
}

int button_id(const std::string& button) {
    if (button == "ok") return IDOK;
    if (button == "yes") return IDYES;
    if (button == "no") return IDNO;
    if (button == "cancel") return IDCANCEL;
    // Any other button name ends the test process.
    std::abort();
}

// As a click does: the dialog hears BN_CLICKED from the button. Sent, not posted: the caller
// runs inside the dialog's own loop, which ends once the call has returned (a posted message
// was now and then lost).
void press(HWND dialog, int id) {
    // lParam carries the button's own handle, as a real click would; it is null if the dialog has
    // no such button.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

Rgb screen_pixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    if (!screen) return {};
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    // A failed screen DC or a point off the screen yields a default Rgb.
    if (c == CLR_INVALID) return {};
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

void send_close_request(const std::string& window_id) {
    // Base 0 accepts the 0x hex form as well as decimal, e.g. "0x1a2b" becomes handle 0x1a2b.
    const auto window =
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(window_id.c_str(), nullptr, 0)));
    PostMessageW(window, WM_CLOSE, 0, 0);
}

std::optional<MessageBoxSeen> open_message_box(App&) {
    HWND dialog = thread_window(L"#32770", is_message_box);
    if (!dialog) return std::nullopt;
    char owner[32];
    // Written as 0x-prefixed hex so that strtoull with base 0 reads it back. 32 bytes hold any
    // 64-bit value in this form.
    std::snprintf(owner, sizeof owner, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(GetWindow(dialog, GW_OWNER))));
    return MessageBoxSeen{utf8(text_of(dialog)), utf8(text_of(GetDlgItem(dialog, kMessageBoxText))),
                          message_box_icon(dialog), GetDlgItem(dialog, IDYES) != nullptr, owner};
}

bool message_box_in_front(App&) {
    HWND dialog = thread_window(L"#32770", is_message_box);
    return dialog && GetForegroundWindow() == dialog;
}

void press_message_box_button(App&, const std::string& button) {
    // Does nothing when no message box is open.
    if (HWND dialog = thread_window(L"#32770", is_message_box)) press(dialog, button_id(button));
}

bool choose_folder_in_chooser(App&, const std::string& folder) {
    HWND dialog = thread_window(L"#32770", is_folder_chooser);
    if (!dialog) return false;
    // The system's chooser takes a folder typed into its name box (an empty box chooses nothing
    // under Wine).
    HWND name_box = nullptr;
    // Takes the first Edit child that the enumeration reaches.
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[64] = {0};
            GetClassNameW(child, name, 64);
            if (lstrcmpiW(name, L"Edit") != 0) return TRUE;
            *reinterpret_cast<HWND*>(data) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&name_box));
    if (!name_box) return false;
    SetWindowTextW(name_box, wide(folder).c_str());
    press(dialog, IDOK);
    // True only means that OK was sent, not that the chooser accepted the folder.
    return true;
}

bool cancel_folder_chooser(App&) {
    HWND dialog = thread_window(L"#32770", is_folder_chooser);
    if (!dialog) return false;
    press(dialog, IDCANCEL);
    return true;
}

std::optional<ScreenArea> posted_menu_area(App&, const std::string&) {
    // The string argument is not used; the first visible popup menu window of this thread is
    // taken.
    HWND menu = thread_window(L"#32768");
    RECT r{};
    if (!menu || !GetWindowRect(menu, &r)) return std::nullopt;
    // Converts edges to origin and size, e.g. left 100, right 250 gives width 150.
    return ScreenArea{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void close_posted_menu(App&, const std::string&) {
    // Ends whichever menu is active on this thread, whatever the arguments.
    EndMenu();
}

}  // namespace brisvane::tk::testing
