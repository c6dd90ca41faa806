/*
 * Implements the window-manager side of Tk windows by sending "wm", "raise", "focus" and "image"
 * commands through the App, remembering what most setters last sent so a repeated value sends
 * nothing. Root adopts Tk's existing "." window, while Toplevel creates a new "toplevel" widget;
 * both then attach() and take their background from fg_color_, which window_color replaces with
 * the theme's window background when unset or transparent. bring_forward combines deiconify, lift
 * and focus_force, then raises a waiting dialog found by Win32 thread-window enumeration or by
 * Tk's grab. set_icon_file turns an .ico file into Tk photo images that the window keeps until the
 * next icon replaces them.
 */
#include "ui/toolkit/window.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/utf8_path.h"
#include "ui/toolkit/render.h"
#include "ui/toolkit/theme.h"

namespace brisvane::tk {

void Window::set_title(const std::string& title) {
    // The cache is checked and updated only while the window exists, so a gone window never
    // records a value it did not send.
    if (!exists() || title_ == title) return;
    title_ = title;
    app().exec({"wm", "title", path(), title});
}
std::string Window::title() const {
    return exists() ? app().query({"wm", "title", path()}) : std::string();
}
void Window::set_geometry(const std::string& g) {
    if (exists()) app().exec({"wm", "geometry", path(), g});
}
std::string Window::geometry() const {
    return exists() ? app().query({"wm", "geometry", path()}) : std::string();
}
void Window::set_minsize(int w, int h) {
    // Sizes go through px() before the cache check, so minsize_ holds the pixel values Tk
    // received, not the caller's logical units.
    const std::pair<int, int> size{app().px(w), app().px(h)};
    if (!exists() || minsize_ == size) return;
    minsize_ = size;
    app().exec({"wm", "minsize", path(), size.first, size.second});
}
void Window::set_resizable(bool w, bool h) {
    if (!exists() || resizable_ == std::pair(w, h)) return;
    resizable_ = std::pair(w, h);
    app().exec({"wm", "resizable", path(), w ? 1 : 0, h ? 1 : 0});
}
void Window::set_topmost(bool on) {
    if (!exists() || topmost_ == on) return;
    topmost_ = on;
    app().exec({"wm", "attributes", path(), "-topmost", on ? 1 : 0});
}
bool Window::topmost() const {
    return exists() && app().query({"wm", "attributes", path(), "-topmost"}) == "1";
}
void Window::set_overrideredirect(bool on) {
    if (!exists() || overrideredirect_ == on) return;
    overrideredirect_ = on;
    app().exec({"wm", "overrideredirect", path(), on ? 1 : 0});
}
void Window::withdraw() {
    if (exists()) app().exec({"wm", "withdraw", path()});
}
void Window::deiconify() {
    if (exists()) app().exec({"wm", "deiconify", path()});
}
void Window::iconify() {
    if (exists()) app().exec({"wm", "iconify", path()});
}
void Window::set_state(const std::string& state) {
    if (exists()) app().exec({"wm", "state", path(), state});
}
std::string Window::state() const {
    return exists() ? app().query({"wm", "state", path()}) : std::string();
}
void Window::lift() {
    if (exists()) app().exec({"raise", path()});
}

#ifdef _WIN32
namespace {
// The system's dialog (a message box or the folder chooser) that this thread, the event loop's,
// shows while it waits for an answer; nothing when there is none.
HWND waiting_system_dialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t name[16] = {0};
            GetClassNameW(window, name, 16);
            // Hidden windows and windows of any other class are skipped; returning FALSE stops the
            // enumeration at the first visible match.
            if (!IsWindowVisible(window) || lstrcmpW(name, L"#32770") != 0) return TRUE;
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
}  // namespace
#endif

void Window::bring_forward() {
    if (!exists()) return;
    // Only a withdrawn or iconic window is deiconified; any other state is left as it is before
    // raising and focusing.
    const std::string shown = state();
    if (shown == "withdrawn" || shown == "iconic") deiconify();
    lift();
    focus_force();
#ifdef _WIN32
    if (HWND dialog = waiting_system_dialog()) {
        BringWindowToTop(dialog);
        SetForegroundWindow(dialog);
    }
#else
    // Tk's own dialogs hold a grab while they wait.
    const std::string grab = app().query({"grab", "current"});
    // No grab means no Tk dialog is waiting, so the window keeps the focus it just took.
    if (grab.empty()) return;
    const std::string dialog = app().query({"winfo", "toplevel", grab});
    // When the grab is held inside this window itself, it is already raised and focused.
    if (dialog == path()) return;
    app().exec({"raise", dialog});
    const std::string focus = app().query({"focus", "-lastfor", dialog});
    // The focus returns to the widget in the dialog that last had it, or to the dialog itself when
    // Tk reports none.
    app().exec({"focus", "-force", focus.empty() ? dialog : focus});
#endif
}

void Window::on_close_request(std::function<void()> fn) {
    if (!exists()) return;
    // The callable sits behind a shared_ptr so each copy of the handler lambda runs the same
    // function.
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    // The first call adds a handler and later calls replace it in place, so one handler id per
    // window serves every call.
    if (close_handler_ < 0) {
        close_handler_ = add_handler([shared](const std::vector<std::string>&) { (*shared)(); });
    } else {
        replace_handler(close_handler_, [shared](const std::vector<std::string>&) { (*shared)(); });
    }
    app().exec({"wm", "protocol", path(), "WM_DELETE_WINDOW", handler_command(close_handler_)});
}

void Window::set_icon_file(const std::string& file) {
    if (!exists()) return;
    std::ifstream in(path_from_utf8(file), std::ios::binary);
    // An unreadable file throws before any Tk image is created.
    if (!in) throw std::runtime_error("cannot open " + file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    auto entries = decode_ico(bytes);
    std::vector<std::string> photos;
    // Should any Tk call fail, the photos made so far are deleted and the error rethrown, leaving
    // the previous icon and icon_photos_ untouched.
    try {
        for (const auto& e : entries) {
            if (!e.png.empty()) {
                photos.push_back(
                    app().call({"image", "create", "photo", "-format", "png", "-data", base64_encode(e.png)}));
            } else {
                // Entries without PNG data are built from their decoded image instead.
                photos.push_back(app().create_photo(e.image));
            }
        }
        std::vector<std::string> words = {"wm", "iconphoto", path()};
        words.insert(words.end(), photos.begin(), photos.end());
        app().call(words);
    } catch (const TclError& e) {
        for (const auto& p : photos) app().exec({"image", "delete", p});
        throw std::runtime_error(e.what());
    }
    // The old photos are deleted only after the new icon is in place, so the window never refers
    // to a deleted image.
    for (const auto& p : icon_photos_) app().exec({"image", "delete", p});
    icon_photos_ = std::move(photos);
}

namespace {
Color window_color(const Color& color) {
    return color.is_set() && !color.is_transparent() ? color : theme::window_bg();
}
}  // namespace

Window::Window(App& app, Widget* parent, std::string path, const Color& fg_color)
    : Widget(app, parent, std::move(path)), fg_color_(window_color(fg_color)) {}

Window::Window(Widget& master, std::string_view prefix, const Color& fg_color)
    : Widget(master, prefix), fg_color_(window_color(fg_color)) {}

void Window::set_fg_color(const Color& color) {
    const Color c = window_color(color);
    // The comparison uses the normalised colour, so passing an unset colour while the theme colour
    // is current triggers no refresh.
    if (c == fg_color_) return;
    fg_color_ = c;
    refresh_tree();
}

void Window::refresh_colors() {
    if (exists()) app().exec({path(), "configure", "-background", app().resolve(fg_color_)});
}

std::shared_ptr<Root> Root::create(App& app, Color fg_color) {
    return Maker<Root>::make(app, std::move(fg_color));
}

Root::Root(App& app, Color fg_color) : Window(app, nullptr, ".", fg_color) {}

void Root::build() {
    // A second Root is rejected before attach(), so the registry keeps the first window's entry.
    if (app().registry().paths.count(".")) throw std::logic_error("the App has a root window already");
    attach();
    refresh_colors();
}

std::shared_ptr<Toplevel> Toplevel::create(Widget& master, ToplevelOptions options) {
    return Maker<Toplevel>::make(master, std::move(options));
}

Toplevel::Toplevel(Widget& master, ToplevelOptions options) : Window(master, "t", options.fg_color) {}

void Toplevel::build() {
    // The background is given at creation, so this window needs no separate refresh_colors() call
    // the way Root's does.
    app().exec({"toplevel", path(), "-background", app().resolve(fg_color()), "-highlightthickness", 0});
    attach();
}

}  // namespace brisvane::tk
