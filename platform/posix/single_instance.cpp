// POSIX stand-ins for the named mutex and the top-level window search. The "mutex" is an
// exclusive flock on a lock file of that name in the user's runtime folder: the kernel releases
// it when the process dies, so a crash leaves no stale lock. Windows are X11 top-level windows:
// the window manager's client list when one runs, else the root window's children.
#include "platform/single_instance.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "platform/posix/xdg_dirs.h"

namespace brisvane::platform {

namespace {

// The folder of the lock files: $XDG_RUNTIME_DIR (private to the user, emptied at log-out), else
// the program's data folder.
std::string lock_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
    const std::string data = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (data.empty()) throw std::runtime_error("cannot find the home folder");
    const std::string folder = data + "/brisvane";
    make_folders(folder, 0700);
    return folder;
}

// ---- X11

// One connection for the search, opened on first use and kept: the handles it hands out stay
// valid for the calls that follow. The calls are made from one thread at a time.
std::mutex display_lock;
Display* display_connection = nullptr;

Display* display() {
    std::lock_guard lock(display_lock);
    if (!display_connection) {
        display_connection = XOpenDisplay(nullptr);
        if (!display_connection) throw std::runtime_error("cannot open the X display");
    }
    return display_connection;
}

// A window that vanished between the listing and a call must not end the process.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

class ErrorTrap {
public:
    ErrorTrap() : previous_(XSetErrorHandler(ignore_x_errors)) {}
    ~ErrorTrap() {
        XSync(display(), False);
        XSetErrorHandler(previous_);
    }

private:
    int (*previous_)(Display*, XErrorEvent*);
};

Atom atom(const char* name) {
    return XInternAtom(display(), name, False);
}

// The items of a 32-bit property (windows, atoms, cardinals); empty when it is absent.
std::vector<unsigned long> long_property(Window window, Atom property, Atom type) {
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display(), window, property, 0, 1L << 16, False, type, &actual_type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (actual_type == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

// The window manager's client list when a window manager that keeps one runs.
bool client_list(std::vector<unsigned long>& windows) {
    const Window root = DefaultRootWindow(display());
    const auto check = long_property(root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (check.empty()) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display(), check[0], &attributes)) return false;  // a manager that has gone
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display(), root, atom("_NET_CLIENT_LIST"), 0, 1L << 16, False, XA_WINDOW, &actual_type,
                           &format, &count, &after, &data) != Success)
        return false;
    const bool present = actual_type == XA_WINDOW && format == 32;
    if (data) {
        if (present) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            windows.assign(items, items + count);
        }
        XFree(data);
    }
    return present;
}

bool has_wm_state(Window window) {
    const Atom wm_state = atom("WM_STATE");
    return !long_property(window, wm_state, wm_state).empty();
}

std::string window_title(Window window) {
    // _NET_WM_NAME (UTF-8) first, then WM_NAME in whatever encoding it carries.
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display(), window, atom("_NET_WM_NAME"), 0, 1L << 16, False, atom("UTF8_STRING"),
                           &actual_type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8 && actual_type == atom("UTF8_STRING")) title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (!title.empty()) return title;
    XTextProperty text{};
    if (XGetWMName(display(), window, &text) && text.value) {
        char** list = nullptr;
        int n = 0;
        if (Xutf8TextPropertyToTextList(display(), &text, &list, &n) >= Success && list) {
            if (n > 0 && list[0]) title = list[0];
            XFreeStringList(list);
        }
        XFree(text.value);
    }
    return title;
}

// The window that carries a title: `window` itself when it has WM_STATE or a title, else its
// first descendant with WM_STATE (the client inside a frame of a manager without a client list).
Window client_of(Window window, int depth = 0) {
    if (has_wm_state(window) || !window_title(window).empty()) return window;
    if (depth >= 3) return 0;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display(), window, &root_return, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = client_of(children[i], depth + 1);
        if (children) XFree(children);
    }
    return found;
}

constexpr long kIconicState = 3;

bool iconic(Window window) {
    const Atom wm_state = atom("WM_STATE");
    const auto state = long_property(window, wm_state, wm_state);
    if (!state.empty() && static_cast<long>(state[0]) == kIconicState) return true;
    const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    for (unsigned long a : long_property(window, atom("_NET_WM_STATE"), XA_ATOM))
        if (a == hidden) return true;
    return false;
}

void send_active_window(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager-like tool acting for the user
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display(), DefaultRootWindow(display()), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

// The first `max_chars` code points of `text` (all of them when max_chars is negative), and
// their count.
std::string code_point_prefix(const std::string& text, long max_chars, int& count) {
    std::size_t pos = 0;
    count = 0;
    while (pos < text.size() && (max_chars < 0 || count < max_chars)) {
        utf8_next(text, pos);
        ++count;
    }
    return text.substr(0, pos);
}

bool manager_running() {
    std::vector<unsigned long> ignored;
    return client_list(ignored);
}

}  // namespace

unsigned long create_named_mutex(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return EINVAL;
    const std::string path = lock_folder() + "/" + name + ".lock";
    // Close-on-exec: a child (the download daemon) must never inherit the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<unsigned long>(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;  // held until the process ends
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? ERROR_ALREADY_EXISTS_CODE : static_cast<unsigned long>(error);
}

void enum_windows(const std::function<bool(WindowHandle)>& callback) {
    std::vector<unsigned long> windows;
    {
        ErrorTrap trap;
        if (!client_list(windows)) {
            Window root_return = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display(), DefaultRootWindow(display()), &root_return, &parent, &children, &count))
                throw std::runtime_error("cannot list the X windows");
            // XQueryTree lists bottom to top: walk from the top, as the window order goes.
            for (unsigned int i = count; i-- > 0;)
                if (Window client = client_of(children[i])) windows.push_back(client);
            if (children) XFree(children);
        }
    }
    for (unsigned long window : windows)
        if (!callback(static_cast<WindowHandle>(window))) return;
}

bool is_window_visible(WindowHandle window) {
    ErrorTrap trap;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display(), window, &attributes)) return false;
    // A minimised window counts as visible, as on Windows; a withdrawn one does not.
    return attributes.map_state == IsViewable || iconic(window);
}

int get_window_text_length(WindowHandle window) {
    ErrorTrap trap;
    int count = 0;
    code_point_prefix(window_title(window), -1, count);
    return count;
}

std::string get_window_text(WindowHandle window, int max_chars) {
    if (max_chars <= 0) return {};
    ErrorTrap trap;
    int count = 0;
    return code_point_prefix(window_title(window), max_chars - 1, count);
}

bool is_iconic(WindowHandle window) {
    ErrorTrap trap;
    return iconic(window);
}

void show_window(WindowHandle window, int command) {
    constexpr int kRestore = 9;
    if (command != kRestore) return;
    ErrorTrap trap;
    // Mapping an iconic window asks its manager to restore it; without one it simply appears.
    XMapRaised(display(), window);
    if (manager_running()) send_active_window(window);
    XFlush(display());
}

bool set_foreground_window(WindowHandle window) {
    ErrorTrap trap;
    if (manager_running()) {
        send_active_window(window);
    } else {
        XRaiseWindow(display(), window);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display(), window, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(display(), window, RevertToParent, CurrentTime);
    }
    XFlush(display());
    return true;
}

}  // namespace brisvane::platform
