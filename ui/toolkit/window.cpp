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
    if (!exists() || title_ == title) return;
    title_ = title;
    app_->exec({"wm", "title", path_, title});
}
std::string Window::title() const {
    return exists() ? app_->query({"wm", "title", path_}) : std::string();
}
void Window::set_geometry(const std::string& g) {
    if (exists()) app_->exec({"wm", "geometry", path_, g});
}
std::string Window::geometry() const {
    return exists() ? app_->query({"wm", "geometry", path_}) : std::string();
}
void Window::set_minsize(int w, int h) {
    const std::pair<int, int> size{app_->px(w), app_->px(h)};
    if (!exists() || minsize_ == size) return;
    minsize_ = size;
    app_->exec({"wm", "minsize", path_, size.first, size.second});
}
void Window::set_resizable(bool w, bool h) {
    if (!exists() || resizable_ == std::pair(w, h)) return;
    resizable_ = std::pair(w, h);
    app_->exec({"wm", "resizable", path_, w ? 1 : 0, h ? 1 : 0});
}
void Window::set_topmost(bool on) {
    if (!exists() || topmost_ == on) return;
    topmost_ = on;
    app_->exec({"wm", "attributes", path_, "-topmost", on ? 1 : 0});
}
bool Window::topmost() const {
    return exists() && app_->query({"wm", "attributes", path_, "-topmost"}) == "1";
}
void Window::set_overrideredirect(bool on) {
    if (!exists() || overrideredirect_ == on) return;
    overrideredirect_ = on;
    app_->exec({"wm", "overrideredirect", path_, on ? 1 : 0});
}
void Window::withdraw() {
    if (exists()) app_->exec({"wm", "withdraw", path_});
}
void Window::deiconify() {
    if (exists()) app_->exec({"wm", "deiconify", path_});
}
void Window::iconify() {
    if (exists()) app_->exec({"wm", "iconify", path_});
}
void Window::set_state(const std::string& state) {
    if (exists()) app_->exec({"wm", "state", path_, state});
}
std::string Window::state() const {
    return exists() ? app_->query({"wm", "state", path_}) : std::string();
}
void Window::lift() {
    if (exists()) app_->exec({"raise", path_});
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
    const std::string grab = app_->query({"grab", "current"});
    if (grab.empty()) return;
    const std::string dialog = app_->query({"winfo", "toplevel", grab});
    if (dialog == path_) return;
    app_->exec({"raise", dialog});
    const std::string focus = app_->query({"focus", "-lastfor", dialog});
    app_->exec({"focus", "-force", focus.empty() ? dialog : focus});
#endif
}

void Window::on_close_request(std::function<void()> fn) {
    if (!exists()) return;
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    if (close_handler_ < 0) {
        close_handler_ = add_handler([shared](const std::vector<std::string>&) { (*shared)(); });
    } else {
        handlers_[close_handler_] = [shared](const std::vector<std::string>&) { (*shared)(); };
    }
    app_->exec({"wm", "protocol", path_, "WM_DELETE_WINDOW", handler_command(close_handler_)});
}

void Window::set_icon_file(const std::string& file) {
    if (!exists()) return;
    std::ifstream in(path_from_utf8(file), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    auto entries = decode_ico(bytes);
    std::vector<std::string> photos;
    try {
        for (const auto& e : entries) {
            if (!e.png.empty()) {
                photos.push_back(
                    app_->call({"image", "create", "photo", "-format", "png", "-data", base64_encode(e.png)}));
            } else {
                photos.push_back(app_->create_photo(e.image));
            }
        }
        std::vector<std::string> words = {"wm", "iconphoto", path_};
        words.insert(words.end(), photos.begin(), photos.end());
        app_->call(words);
    } catch (const TclError& e) {
        for (const auto& p : photos) app_->exec({"image", "delete", p});
        throw std::runtime_error(e.what());
    }
    for (const auto& p : icon_photos_) app_->exec({"image", "delete", p});
    icon_photos_ = std::move(photos);
}

void Window::set_fg_color(const Color& color) {
    const Color c = color.is_set() && !color.is_transparent() ? color : theme::window_bg();
    if (c == fg_color_) return;
    fg_color_ = c;
    refresh_tree();
}

void Window::refresh_colors() {
    if (exists()) app_->exec({path_, "configure", "-background", app_->resolve(fg_color_)});
}

std::shared_ptr<Root> Root::create(App& app, Color fg_color) {
    return Maker<Root>::make(app, std::move(fg_color));
}

Root::Root(App& app, Color fg_color) : Window(app, nullptr, ".") {
    fg_color_ = fg_color.is_set() && !fg_color.is_transparent() ? fg_color : theme::window_bg();
}

void Root::build() {
    if (app_->paths.count(".")) throw std::logic_error("the App has a root window already");
    attach();
    refresh_colors();
}

std::shared_ptr<Toplevel> Toplevel::create(Widget& master, ToplevelOptions options) {
    return Maker<Toplevel>::make(master, std::move(options));
}

Toplevel::Toplevel(Widget& master, ToplevelOptions options) : Window(master, "t") {
    fg_color_ = options.fg_color.is_set() && !options.fg_color.is_transparent() ? options.fg_color : theme::window_bg();
}

void Toplevel::build() {
    app_->exec({"toplevel", path_, "-background", app_->resolve(fg_color_), "-highlightthickness", 0});
    attach();
}

}  // namespace brisvane::tk
