/*
 * Puts an icon with a popup menu in the notification area. run() does all its work on the calling
 * thread. loop() makes the icon, the menu and a hidden window, adds the icon, and pumps messages
 * until WM_TRAY_STOP posts a quit; finish() then removes the icon and frees everything, even when
 * loop() throws. stop(), the destructor, wait_for_window() and shown() may be called from other
 * threads. mutex_ guards the window handle and the state flags, and changed_ wakes waiters when
 * the window appears or the loop ends. Clicks and menu commands are handed to
 * run_default_tray_item and run_tray_item with the item list.
 */
#include "platform/tray.h"

#include <windows.h>
#include <shellapi.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/tray_items.h"
#include "platform/windows/text.h"
#include "platform/windows/tray_hooks.h"

namespace brisvane::platform {

namespace {

constexpr UINT WM_TRAY_CALLBACK = win::TRAY_CALLBACK_MESSAGE;
// Private message that removes the icon and ends the loop.
constexpr UINT WM_TRAY_STOP = WM_APP + 2;
// Each icon has its own window, so one fixed id together with the window identifies it.
constexpr UINT ICON_ID = 1;

// Falls back to the stock application icon when the picture is empty, its pixel buffer is too
// short, or a GDI call fails.
HICON make_icon(const RgbaImage& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height * 4)
        return LoadIconW(nullptr, IDI_APPLICATION);
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = picture.width;
    // A negative height makes the bitmap top-down, matching the picture's row order.
    header.bV5Height = -picture.height;  // rows top to bottom
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return LoadIconW(nullptr, IDI_APPLICATION);
    auto* out = static_cast<std::uint8_t*>(bits);
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    // Input pixels are R,G,B,A; the masks above put B,G,R,A in memory, so red and blue are
    // swapped.
    for (size_t i = 0; i < count; ++i) {
        out[i * 4 + 0] = picture.pixels[i * 4 + 2];
        out[i * 4 + 1] = picture.pixels[i * 4 + 1];
        out[i * 4 + 2] = picture.pixels[i * 4 + 0];
        out[i * 4 + 3] = picture.pixels[i * 4 + 3];
    }
    // CreateIconIndirect takes a mask bitmap as well as the color one.
    HBITMAP mask = CreateBitmap(picture.width, picture.height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // The icon holds its own copies of the bitmaps, so they are deleted at once.
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

// "&" marks a mnemonic in menu texts: the items show their texts as given.
std::wstring menu_text(const std::string& text) {
    // Example: "Save & quit" becomes "Save && quit", shown as typed.
    std::wstring wide = win::to_wide(text), out;
    for (wchar_t c : wide) {
        out += c;
        if (c == L'&') out += L'&';
    }
    return out;
}

class WinTrayIcon final : public TrayIcon {
public:
    // Nothing is created here; window, menu and icon are made by run() on its thread.
    WinTrayIcon(std::string name, RgbaImage picture, std::string title, std::vector<TrayMenuItem> items)
        : name_(std::move(name)), picture_(std::move(picture)), title_(std::move(title)), items_(std::move(items)) {}

    ~WinTrayIcon() override {
        std::unique_lock lock(mutex_);
        stop_requested_ = true;
        if (hwnd_) PostMessageW(hwnd_, WM_TRAY_STOP, 0, 0);
        // Another thread's loop must be gone before the icon is; its own thread cannot wait for it.
        if (running_ && GetCurrentThreadId() != thread_id_) changed_.wait(lock, [&] { return !running_; });
    }

    void run() override {
        {
            std::lock_guard lock(mutex_);
            // A second run(), or one after stop, returns at once.
            if (stop_requested_ || running_) return;
            running_ = true;
            thread_id_ = GetCurrentThreadId();
        }
        // finish() runs on both paths, so a failing loop still wakes waiters and frees what it
        // made.
        try {
            loop();
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
        // Before the window exists only the flag is set; loop() posts the stop once it has a
        // window.
        if (!hwnd_) return;
        // On the icon's own thread (inside an action) the icon leaves the tray at once; the
        // loop ends when the action has returned.
        if (GetCurrentThreadId() == thread_id_) remove_icon_locked();
        if (!PostMessageW(hwnd_, WM_TRAY_STOP, 0, 0))
            throw std::runtime_error("cannot stop the tray icon: " + win::error_text(GetLastError()));
    }

    std::uintptr_t wait_for_window() {
        std::unique_lock lock(mutex_);
        // Returns 0 when the icon stops or finishes without ever having had a window.
        changed_.wait(lock, [&] { return hwnd_ != nullptr || stop_requested_ || finished_; });
        return reinterpret_cast<std::uintptr_t>(hwnd_);
    }

    bool shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    void loop() {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        const wchar_t* class_name = window_class();
        // 0 on failure, in which case handle() never matches it.
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        icon_ = make_icon(picture_);
        menu_ = CreatePopupMenu();
        for (size_t i = 0; i < items_.size(); ++i) {
            // Item i gets command id tray_command_id(i); handle() maps ids back to indices.
            UINT id = win::tray_command_id(static_cast<unsigned>(i));
            AppendMenuW(menu_, MF_STRING, id, menu_text(items_[i].text).c_str());
            if (items_[i].is_default) SetMenuDefaultItem(menu_, id, FALSE);
        }
        // A hidden top-level window (never shown): it receives the icon's messages and owns the
        // menu, which needs a window that can come to the foreground.
        HWND hwnd = CreateWindowExW(0, class_name, win::to_wide(name_).c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                    nullptr, instance, this);
        // After a throw here, run()'s catch calls finish(), which frees the menu and icon already
        // made.
        if (!hwnd) throw std::runtime_error("cannot create the tray window: " + win::error_text(GetLastError()));
        {
            std::lock_guard lock(mutex_);
            // Publishing the window, adding the icon and checking for an early stop happen under
            // one lock, so a stop() racing with startup is never lost.
            hwnd_ = hwnd;
            add_icon_locked();
            if (stop_requested_) PostMessageW(hwnd_, WM_TRAY_STOP, 0, 0);
        }
        changed_.notify_all();

        MSG msg;
        // GetMessageW returns 0 for the quit posted by WM_TRAY_STOP and -1 on error; both end the
        // loop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // One window class for every icon of the process, registered on first use.
    static const wchar_t* window_class() {
        // Registered once; if it fails, atom stays 0 and every later call throws.
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &WinTrayIcon::window_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = win::TRAY_WINDOW_CLASS;
            return RegisterClassExW(&wc);
        }();
        if (!atom)
            throw std::runtime_error("cannot register the tray window class: " + win::error_text(GetLastError()));
        return win::TRAY_WINDOW_CLASS;
    }

    // Runs on the loop thread, which created the window and therefore must destroy it.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            if (hwnd_) {
                remove_icon_locked();
                DestroyWindow(hwnd_);
                hwnd_ = nullptr;
            }
            if (menu_) DestroyMenu(menu_);
            menu_ = nullptr;
            if (icon_) DestroyIcon(icon_);
            icon_ = nullptr;
            running_ = false;
            finished_ = true;
        }
        changed_.notify_all();
    }

    NOTIFYICONDATAW icon_data() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = hwnd_;
        data.uID = ICON_ID;
        return data;
    }

    void add_icon_locked() {
        NOTIFYICONDATAW data = icon_data();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = WM_TRAY_CALLBACK;
        data.hIcon = icon_;
        std::wstring tip = win::to_wide(title_);
        // szTip's capacity minus the terminator; a cut that would leave a lone high surrogate
        // drops it too.
        size_t max = sizeof(data.szTip) / sizeof(wchar_t) - 1;
        if (tip.size() > max) {
            tip.resize(max);
            if (!tip.empty() && tip.back() >= 0xD800 && tip.back() <= 0xDBFF) tip.pop_back();
        }
        tip.copy(data.szTip, tip.size());
        // shown_ records whether the shell accepted the icon; it is retried when the taskbar is
        // recreated.
        shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }

    void remove_icon_locked() {
        // Nothing to delete when the icon was never added or the window is gone.
        if (!shown_ || !hwnd_) return;
        NOTIFYICONDATAW data = icon_data();
        Shell_NotifyIconW(NIM_DELETE, &data);
        shown_ = false;
    }

    void show_menu(HWND hwnd) {
        POINT at{};
        GetCursorPos(&at);
        // The menu closes when the user clicks elsewhere only if its window is in front.
        SetForegroundWindow(hwnd);
        TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, hwnd, nullptr);
        // Makes the window handle one more message after the menu closes, so the next menu opens
        // and closes properly.
        PostMessageW(hwnd, WM_NULL, 0, 0);
    }

    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_TRAY_CALLBACK) {
            // Without a version set on the icon, lparam's low word holds the mouse message.
            switch (LOWORD(lparam)) {
                case WM_LBUTTONUP: run_default_tray_item(items_); break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU: show_menu(hwnd); break;
                default: break;
            }
            return 0;
        }
        // A high word of 0 marks a menu command; ids outside the items are ignored.
        if (message == WM_COMMAND && HIWORD(wparam) == 0) {
            unsigned id = LOWORD(wparam);
            // Ids from tray_command_id(0) up to tray_command_id(size), exclusive, map to index id
            // minus tray_command_id(0).
            if (id >= win::tray_command_id(0) && id < win::tray_command_id(static_cast<unsigned>(items_.size())))
                run_tray_item(items_, id - win::tray_command_id(0));
            return 0;
        }
        if (message == WM_TRAY_STOP) {
            {
                std::lock_guard lock(mutex_);
                remove_icon_locked();
            }
            EndMenu();  // a menu still open on this thread closes with the icon
            PostQuitMessage(0);
            return 0;
        }
        if (taskbar_created_ != 0 && message == taskbar_created_) {
            // The shell restarted: its tray is empty again.
            std::lock_guard lock(mutex_);
            // No re-add while stopping, so a restarted shell does not show an icon being removed.
            if (!stop_requested_) add_icon_locked();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        // Stores the this pointer passed to CreateWindowExW; messages that arrive before
        // WM_NCCREATE find none and go to DefWindowProcW.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WinTrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
        return self->handle(hwnd, message, wparam, lparam);
    }

    const std::string name_;
    const RgbaImage picture_;
    const std::string title_;
    const std::vector<TrayMenuItem> items_;

    // Made and freed on the loop thread only.
    HICON icon_ = nullptr;
    HMENU menu_ = nullptr;
    UINT taskbar_created_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    // This and the flags below are read and written under mutex_.
    HWND hwnd_ = nullptr;
    // The thread that called run(); stop() and the destructor compare against it.
    DWORD thread_id_ = 0;
    bool running_ = false;
    // Set by finish() so that wait_for_window() returns even if no window was ever made.
    bool finished_ = false;
    bool stop_requested_ = false;
    bool shown_ = false;
};

// Throws invalid_argument for a TrayIcon that is not a WinTrayIcon.
WinTrayIcon& as_windows_icon(TrayIcon& icon) {
    auto* windows_icon = dynamic_cast<WinTrayIcon*>(&icon);
    if (!windows_icon) throw std::invalid_argument("not a tray icon of this platform");
    return *windows_icon;
}

}  // namespace

bool tray_available() {
    return true;
}

std::unique_ptr<TrayIcon> make_tray_icon(const std::string& name, const RgbaImage& picture, const std::string& title,
                                         std::vector<TrayMenuItem> items) {
    return std::make_unique<WinTrayIcon>(name, picture, title, std::move(items));
}

namespace win {

// Blocks until the icon's window exists or the icon stops; returns the window handle as a number,
// or 0.
std::uintptr_t wait_for_tray_window(TrayIcon& icon) {
    return as_windows_icon(icon).wait_for_window();
}

bool tray_icon_shown(TrayIcon& icon) {
    return as_windows_icon(icon).shown();
}

}  // namespace win

}  // namespace brisvane::platform
