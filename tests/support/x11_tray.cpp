#include "support/x11_tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/eventually.h"

extern char** environ;

namespace brisvane::testing {

namespace {

using namespace std::chrono_literals;

Display* as_display(void* d) {
    return static_cast<Display*>(d);
}

std::vector<Window> children_of(Display* display, Window window) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root_return, &parent, &children, &n)) out.assign(children, children + n);
    if (children) XFree(children);
    return out;
}

std::string window_name(Display* display, Window window) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display, window, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

bool viewable(Display* display, Window window) {
    XWindowAttributes a;
    return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
}

// The first 32-bit value of property `name`, if the window has one of that format.
std::optional<unsigned long> cardinal(Display* display, Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        out = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return out;
}

Window find_below(Display* display, Window window, const std::function<bool(Window)>& wanted) {
    for (Window child : children_of(display, window)) {
        if (wanted(child)) return child;
        if (Window found = find_below(display, child, wanted)) return found;
    }
    return 0;
}

// Runs xdotool with `args` on the display named by DISPLAY; true when it succeeded.
bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The full path of program `name` found on PATH ("" when there is none).
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string candidate = dirs.substr(start, colon - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return "";
}

}  // namespace

// ---- PrivateXServer

PrivateXServer::PrivateXServer(const std::string& screen) {
    if (const char* d = std::getenv("DISPLAY")) old_display_ = d;
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen", "0", screen};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

void PrivateXServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

PrivateXServer::~PrivateXServer() {
    stop();
    if (old_display_) setenv("DISPLAY", old_display_->c_str(), 1);
    else unsetenv("DISPLAY");
}

// ---- XProbe
// The windows a probe looks at belong to other programs and may end at any moment: errors on a
// probe's connection are ignored (the look-up then finds nothing), others go on as before.

namespace {
std::mutex probe_mutex;
std::set<Display*> probe_displays;
XErrorHandler previous_handler = nullptr;

int on_probe_error(Display* display, XErrorEvent* error) {
    XErrorHandler previous;
    {
        std::lock_guard lock(probe_mutex);
        if (probe_displays.count(display)) return 0;
        previous = previous_handler;
    }
    return previous ? previous(display, error) : 0;
}
}  // namespace

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    static std::once_flag installed;
    std::call_once(installed, [] {
        XErrorHandler previous = XSetErrorHandler(on_probe_error);
        std::lock_guard lock(probe_mutex);
        previous_handler = previous;
    });
    std::lock_guard lock(probe_mutex);
    probe_displays.insert(as_display(display_));
}

XProbe::~XProbe() {
    if (!display_) return;
    {
        std::lock_guard lock(probe_mutex);
        probe_displays.erase(as_display(display_));
    }
    XCloseDisplay(as_display(display_));
}

bool XProbe::tray_owned() {
    Display* d = as_display(display_);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != 0;
}

std::uintptr_t XProbe::embedded_window(int pid, const std::string& name) {
    Display* d = as_display(display_);
    for (Window top : children_of(d, DefaultRootWindow(d))) {
        const auto owner = cardinal(d, top, "_NET_WM_PID", XA_CARDINAL);
        if (!owner || static_cast<int>(*owner) != pid) continue;
        if (Window w = find_below(d, top, [&](Window w) { return window_name(d, w) == name && viewable(d, w); }))
            return w;
    }
    return 0;
}

std::uintptr_t XProbe::top_level_window(const std::string& name) {
    Display* d = as_display(display_);
    for (Window w : children_of(d, DefaultRootWindow(d)))
        if (window_name(d, w) == name && viewable(d, w)) return w;
    return 0;
}

namespace {
Window typed_root_child(Display* d, const char* type) {
    const Atom wanted = XInternAtom(d, type, False);
    for (Window w : children_of(d, DefaultRootWindow(d))) {
        const auto t = cardinal(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (t && *t == wanted && viewable(d, w)) return w;
    }
    return 0;
}
}  // namespace

std::uintptr_t XProbe::popup_menu_window() {
    return typed_root_child(as_display(display_), "_NET_WM_WINDOW_TYPE_POPUP_MENU");
}

std::uintptr_t XProbe::tooltip_window() {
    return typed_root_child(as_display(display_), "_NET_WM_WINDOW_TYPE_TOOLTIP");
}

ScreenBox XProbe::box(std::uintptr_t window) {
    Display* d = as_display(display_);
    XWindowAttributes a;
    ScreenBox out;
    if (!XGetWindowAttributes(d, window, &a)) return out;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &out.x, &out.y, &child);
    out.width = a.width;
    out.height = a.height;
    return out;
}

std::string XProbe::map_state(std::uintptr_t window) {
    XWindowAttributes a;
    if (!window || !XGetWindowAttributes(as_display(display_), window, &a)) return "";
    switch (a.map_state) {
        case IsViewable: return "IsViewable";
        case IsUnviewable: return "IsUnviewable";
        default: return "IsUnmapped";
    }
}

std::uint32_t XProbe::raw_pixel(std::uintptr_t window, int x, int y) {
    XImage* image = XGetImage(as_display(display_), window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return value;
}

int XProbe::depth(std::uintptr_t window) {
    XWindowAttributes a;
    return XGetWindowAttributes(as_display(display_), window, &a) ? a.depth : 0;
}

void XProbe::cover_for_a_moment(const ScreenBox& box) {
    Display* d = as_display(display_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Window cover = XCreateWindow(d, DefaultRootWindow(d), box.x, box.y, box.width, box.height, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
    XDestroyWindow(d, cover);
    XSync(d, False);
    std::this_thread::sleep_for(50ms);
}

Rgb8 XProbe::pixel(std::uintptr_t window, int x, int y) {
    Display* d = as_display(display_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, window, &a)) return {};
    const std::uint32_t value = raw_pixel(window, x, y);
    auto channel = [value](unsigned long mask) {
        int shift = 0;
        while (mask && !((mask >> shift) & 1)) ++shift;
        return static_cast<int>((value & mask) >> shift);
    };
    return {channel(a.visual->red_mask), channel(a.visual->green_mask), channel(a.visual->blue_mask)};
}

// ---- TrayHost

TrayHost::TrayHost(std::filesystem::path log_file) : log_file_(std::move(log_file)) {}

TrayHost::~TrayHost() {
    stop();
}

bool TrayHost::start(std::chrono::milliseconds limit) {
    XProbe probe;
    if (!probe.connected()) return false;
    return eventually(
        [&] {
            if (!process_ || !process_->running())
                process_ = std::make_unique<ServerProcess>(
                    std::vector<std::string>{on_path("trayer"), "--edge", "top", "--align", "right", "--widthtype",
                                             "request", "--height", "24"},
                    log_file_);
            return probe.tray_owned();
        },
        limit, 50ms);
}

void TrayHost::stop() {
    if (process_) process_->stop();
    process_.reset();
}

// ---- pointer and keyboard

bool click_at(int x, int y, int button) {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

bool move_pointer(int x, int y) {
    return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

bool press_key(const std::string& key) {
    return xdotool({"key", key});
}

}  // namespace brisvane::testing
