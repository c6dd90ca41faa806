// The tray icon on X11: an icon window docked in the system tray by the XEmbed tray protocol,
// on an X connection of its own that only the thread running run() uses.
//
// - The tray manager owns the selection _NET_SYSTEM_TRAY_S<screen>; the icon sends it
//   SYSTEM_TRAY_REQUEST_DOCK, and the manager embeds the icon window and gives it its size.
// - The picture is scaled to that size. When the manager names an ARGB visual
//   (_NET_SYSTEM_TRAY_VISUAL) the window uses it and the tray composes the alpha; otherwise the
//   window shows the tray's background (ParentRelative) and the picture is blended over it.
// - A left click runs the default item; a right click opens the menu, a window of its own (override
//   redirect) drawn here, which holds the pointer and the keyboard while it is open; the title
//   shows as a tool tip while the pointer rests on the icon.
// - A manager that starts later, or again after it ended, announces itself with a MANAGER message
//   on the root window: the icon docks with it.
// - stop() wakes the loop through a pipe; on the icon's own thread (inside an action) it takes the
//   icon out of the tray at once.
#include "platform/tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/text.h"
#include "platform/tray_items.h"

namespace brisvane::platform {

namespace {

constexpr long SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr long XEMBED_VERSION = 0;
constexpr long XEMBED_MAPPED = 1;
constexpr auto kTooltipDelay = std::chrono::milliseconds(600);
constexpr int kDefaultIconSize = 24;

// ---- X errors on the icons' own connections
// The error handlers are one per process and Tk has one of its own: errors on a connection of a
// tray icon (a tray that vanished between two requests) are dropped here, every other error goes
// on to the handler that was there before.

std::mutex error_mutex;
std::set<Display*> icon_displays;
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    XErrorHandler previous;
    {
        std::lock_guard lock(error_mutex);
        if (icon_displays.count(display)) return 0;
        previous = previous_error_handler;
    }
    return previous ? previous(display, error) : 0;
}

// A lost connection of an icon (the X server ended) goes on to the display's exit handler, which
// ends the icon's loop; any other connection's loss goes on as before (to the end of the process).
int on_x_io_error(Display* display) {
    XIOErrorHandler previous;
    {
        std::lock_guard lock(error_mutex);
        if (icon_displays.count(display)) return 0;
        previous = previous_io_error_handler;
    }
    return previous ? previous(display) : 0;
}

void watch_errors(Display* display) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XErrorHandler previous = XSetErrorHandler(on_x_error);
        XIOErrorHandler previous_io = XSetIOErrorHandler(on_x_io_error);
        std::lock_guard lock(error_mutex);
        previous_error_handler = previous;
        previous_io_error_handler = previous_io;
    });
    std::lock_guard lock(error_mutex);
    icon_displays.insert(display);
}

void unwatch_errors(Display* display) {
    std::lock_guard lock(error_mutex);
    icon_displays.erase(display);
}

// Connections lost midway, which Xlib cannot close: held here until the process ends.
void keep_lost_connection(Display* display) {
    static std::mutex mutex;
    static auto* kept = new std::vector<Display*>();
    std::lock_guard lock(mutex);
    kept->push_back(display);
}

// ---- pictures

// `picture` scaled to `size` x `size` by area averaging, as premultiplied (r, g, b, a) in 0..1.
std::vector<float> scaled_premultiplied(const RgbaImage& picture, int size) {
    std::vector<float> out(static_cast<std::size_t>(size) * size * 4, 0.0f);
    if (picture.width <= 0 || picture.height <= 0 || size <= 0 ||
        picture.pixels.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return out;
    // The source pixels each destination pixel covers along one axis, with their weights.
    struct Span {
        int first;
        std::vector<float> weights;
    };
    auto spans = [size](int source) {
        std::vector<Span> result(size);
        const double scale = static_cast<double>(source) / size;
        for (int d = 0; d < size; ++d) {
            const double from = d * scale, to = (d + 1) * scale;
            Span& span = result[d];
            span.first = static_cast<int>(std::floor(from));
            for (int s = span.first; s < source && s < to; ++s) {
                const double overlap = std::min<double>(s + 1, to) - std::max<double>(s, from);
                span.weights.push_back(static_cast<float>(overlap / scale));
            }
        }
        return result;
    };
    const std::vector<Span> xs = spans(picture.width), ys = spans(picture.height);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t j = 0; j < ys[y].weights.size(); ++j) {
                for (std::size_t i = 0; i < xs[x].weights.size(); ++i) {
                    const std::uint8_t* p =
                        picture.at(xs[x].first + static_cast<int>(i), ys[y].first + static_cast<int>(j));
                    const float w = ys[y].weights[j] * xs[x].weights[i];
                    const float a = p[3] / 255.0f;
                    acc[0] += w * a * p[0] / 255.0f;
                    acc[1] += w * a * p[1] / 255.0f;
                    acc[2] += w * a * p[2] / 255.0f;
                    acc[3] += w * a;
                }
            }
            float* o = &out[(static_cast<std::size_t>(y) * size + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = std::clamp(acc[c], 0.0f, 1.0f);
        }
    }
    return out;
}

// One channel of a TrueColor pixel: the mask's shift and width.
struct Channel {
    unsigned long mask = 0;
    int shift = 0, bits = 0;
    explicit Channel(unsigned long m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while ((m >> (shift + bits)) & 1) ++bits;
    }
    float get(unsigned long pixel) const {
        if (!bits) return 0;
        return static_cast<float>((pixel & mask) >> shift) / static_cast<float>((1ul << bits) - 1);
    }
    unsigned long put(float value) const {
        if (!bits) return 0;
        const auto max = static_cast<float>((1ul << bits) - 1);
        return (static_cast<unsigned long>(std::lround(std::clamp(value, 0.0f, 1.0f) * max)) << shift) & mask;
    }
};

// ---- text in the server's core fonts (the menu and the tool tip)

class CoreFont {
public:
    void load(Display* display) {
        // A Unicode font when the server has one, else the "fixed" font every server has.
        for (const char* name : {"-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
                                 "-*-dejavu sans-medium-r-normal--13-*-*-*-*-*-iso10646-1", "fixed"}) {
            font_ = XLoadQueryFont(display, name);
            if (font_) break;
        }
        if (!font_) throw std::runtime_error("the X server has no font for the tray menu");
        wide_ = font_->min_byte1 != 0 || font_->max_byte1 != 0;
    }
    void free(Display* display) {
        if (font_) XFreeFont(display, font_);
        font_ = nullptr;
    }
    Font id() const { return font_->fid; }
    int ascent() const { return font_->ascent; }
    int height() const { return font_->ascent + font_->descent; }
    int width(const std::string& text) const {
        if (wide_) {
            auto chars = wide(text);
            return XTextWidth16(font_, chars.data(), static_cast<int>(chars.size()));
        }
        auto bytes = narrow(text);
        return XTextWidth(font_, bytes.data(), static_cast<int>(bytes.size()));
    }
    void draw(Display* display, Drawable d, GC gc, int x, int y, const std::string& text) const {
        if (wide_) {
            auto chars = wide(text);
            XDrawString16(display, d, gc, x, y, chars.data(), static_cast<int>(chars.size()));
        } else {
            auto bytes = narrow(text);
            XDrawString(display, d, gc, x, y, bytes.data(), static_cast<int>(bytes.size()));
        }
    }

private:
    // Characters the font cannot hold show as "?".
    static std::vector<XChar2b> wide(const std::string& text) {
        std::vector<XChar2b> out;
        for (std::size_t pos = 0; pos < text.size();) {
            char32_t cp = utf8_next(text, pos);
            if (cp > 0xFFFF) cp = '?';
            out.push_back({static_cast<unsigned char>(cp >> 8), static_cast<unsigned char>(cp & 0xFF)});
        }
        return out;
    }
    static std::string narrow(const std::string& text) {
        std::string out;
        for (std::size_t pos = 0; pos < text.size();) {
            const char32_t cp = utf8_next(text, pos);
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        }
        return out;
    }
    XFontStruct* font_ = nullptr;
    bool wide_ = false;
};

// ---- the icon

class X11TrayIcon final : public TrayIcon {
public:
    X11TrayIcon(std::string name, RgbaImage picture, std::string title, std::vector<TrayMenuItem> items)
        : name_(std::move(name)), picture_(std::move(picture)), title_(std::move(title)), items_(std::move(items)) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw std::runtime_error("cannot open the X display for the tray icon");
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            XCloseDisplay(display_);
            throw std::runtime_error(std::string("cannot make the tray icon's wake-up pipe: ") + std::strerror(errno));
        }
        watch_errors(display_);
        // A lost connection (the X server ended) ends the icon's loop, not the process: the
        // program's own connection decides about that.
        XSetIOErrorExitHandler(
            display_, [](Display*, void* self) { static_cast<X11TrayIcon*>(self)->connection_lost_ = true; }, this);
    }

    ~X11TrayIcon() override {
        {
            std::unique_lock lock(mutex_);
            stop_requested_ = true;
            wake();
            // The loop must be gone before the connection is; its own thread cannot wait for it.
            if (running_ && std::this_thread::get_id() != loop_thread_) changed_.wait(lock, [&] { return !running_; });
        }
        unwatch_errors(display_);
        // A connection lost midway leaves Xlib's lock of it taken, so closing it would hang: it is
        // kept as it is until the process ends (the X server is gone; so, soon, is the program).
        if (!connection_lost_) XCloseDisplay(display_);
        else keep_lost_connection(display_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    void run() override {
        {
            std::lock_guard lock(mutex_);
            if (stop_requested_ || running_) return;
            running_ = true;
            loop_thread_ = std::this_thread::get_id();
        }
        try {
            loop();
        } catch (...) {
            finish();
            throw;
        }
        finish();
        if (connection_lost_) log_warning("The tray icon lost its connection to the X server");
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
        // Inside an action the icon leaves the tray at once; the loop ends once the action returns.
        if (running_ && std::this_thread::get_id() == loop_thread_) {
            close_menu();
            hide_tooltip();
            drop_icon();
            XSync(display_, False);
        }
        wake();
    }

private:
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stop_requested_ || connection_lost_;
    }
    void wake() {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);  // a full pipe wakes the loop as well
    }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    void loop() {
        screen_ = DefaultScreen(display_);
        root_ = RootWindow(display_, screen_);
        selection_ = atom(("_NET_SYSTEM_TRAY_S" + std::to_string(screen_)).c_str());
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        tray_visual_ = atom("_NET_SYSTEM_TRAY_VISUAL");
        manager_atom_ = atom("MANAGER");
        xembed_info_ = atom("_XEMBED_INFO");
        font_.load(display_);
        white_ = color(0xFF, 0xFF, 0xFF);
        border_ = color(0x88, 0x88, 0x88);
        text_ = color(0x22, 0x22, 0x22);
        lit_ = color(0x00, 0x88, 0xAA);
        tip_ = color(0xFF, 0xFF, 0xE1);

        // The root window carries the MANAGER messages of trays that start.
        XSelectInput(display_, root_, StructureNotifyMask);
        dock();

        while (!stopping()) {
            while (XPending(display_) > 0 && !stopping()) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            if (stopping()) break;
            // Nothing waits in Xlib's queue now (XPending flushed the requests, then read): no
            // Xlib call may come between it and the wait, since sending can read events too.
            int timeout = -1;
            if (tooltip_due_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *tooltip_due_ - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, timeout);
            if (fds[1].revents & POLLIN) {
                char buffer[64];
                while (::read(wake_[0], buffer, sizeof buffer) > 0) {}
            }
            if (tooltip_due_ && std::chrono::steady_clock::now() >= *tooltip_due_) {
                tooltip_due_.reset();
                show_tooltip();
            }
        }
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            close_menu();
            hide_tooltip();
            drop_icon();
            font_.free(display_);
            XSync(display_, False);
            running_ = false;
        }
        changed_.notify_all();
    }

    // ---- docking

    // Docks with the tray that owns the selection now (a fresh icon window each time), or waits
    // for one to announce itself.
    void dock() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Window owner = XGetSelectionOwner(display_, selection_);
            if (!owner) {
                drop_icon();
                manager_ = 0;
                return;
            }
            if (owner == manager_ && icon_) return;
            drop_icon();
            manager_ = owner;
            // Its end (DestroyNotify) takes the icon out.
            XSelectInput(display_, manager_, StructureNotifyMask);
            make_icon_window();
            XEvent request{};
            request.xclient.type = ClientMessage;
            request.xclient.window = manager_;
            request.xclient.message_type = opcode_;
            request.xclient.format = 32;
            request.xclient.data.l[0] = CurrentTime;
            request.xclient.data.l[1] = SYSTEM_TRAY_REQUEST_DOCK;
            request.xclient.data.l[2] = static_cast<long>(icon_);
            XSendEvent(display_, manager_, False, NoEventMask, &request);
            XSync(display_, False);
            // A tray that ended meanwhile sent no DestroyNotify to us: ask again.
            if (XGetSelectionOwner(display_, selection_) == manager_) return;
        }
    }

    // The visual the tray asks its icons to use, when it names one of 32 bits (ARGB).
    std::optional<XVisualInfo> tray_argb_visual() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<XVisualInfo> result;
        if (XGetWindowProperty(display_, manager_, tray_visual_, 0, 1, False, XA_VISUALID, &type, &format, &count,
                               &after, &data) == Success &&
            data && type == XA_VISUALID && format == 32 && count == 1) {
            XVisualInfo wanted{};
            wanted.visualid = static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data));
            wanted.screen = screen_;
            int n = 0;
            if (XVisualInfo* found = XGetVisualInfo(display_, VisualIDMask | VisualScreenMask, &wanted, &n)) {
                if (n > 0 && found[0].depth == 32 && found[0].c_class == TrueColor) result = found[0];
                XFree(found);
            }
        }
        if (data) XFree(data);
        return result;
    }

    void make_icon_window() {
        XSetWindowAttributes attributes{};
        unsigned long mask = CWEventMask;
        attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                                EnterWindowMask | LeaveWindowMask;
        int depth = CopyFromParent;
        Visual* visual = CopyFromParent;
        argb_ = false;
        if (auto argb = tray_argb_visual()) {
            argb_ = true;
            visual_ = argb->visual;
            depth = 32;
            visual = argb->visual;
            colormap_ = XCreateColormap(display_, root_, argb->visual, AllocNone);
            attributes.colormap = colormap_;
            attributes.background_pixel = 0;
            attributes.border_pixel = 0;
            mask |= CWColormap | CWBackPixel | CWBorderPixel;
        } else {
            visual_ = DefaultVisual(display_, screen_);
            attributes.background_pixmap = ParentRelative;
            mask |= CWBackPixmap;
        }
        icon_ = XCreateWindow(display_, root_, 0, 0, kDefaultIconSize, kDefaultIconSize, 0, depth, InputOutput, visual,
                              mask, &attributes);
        width_ = height_ = kDefaultIconSize;

        XSizeHints hints{};
        hints.flags = PMinSize | PBaseSize;
        hints.min_width = hints.min_height = kDefaultIconSize;
        hints.base_width = hints.base_height = kDefaultIconSize;
        XSetWMNormalHints(display_, icon_, &hints);
        XStoreName(display_, icon_, name_.c_str());
        XChangeProperty(display_, icon_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name_.data()), static_cast<int>(name_.size()));
        XClassHint class_hint{const_cast<char*>("brisvane-tray"), const_cast<char*>("Brisvane")};
        XSetClassHint(display_, icon_, &class_hint);
        // The tray maps the window once it is embedded.
        const long info[2] = {XEMBED_VERSION, XEMBED_MAPPED};
        XChangeProperty(display_, icon_, xembed_info_, xembed_info_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
    }

    // Takes the icon window out of the tray (destroyed: a window the tray gave back would
    // otherwise stand on the desktop).
    void drop_icon() {
        if (icon_) XDestroyWindow(display_, icon_);
        icon_ = 0;
        if (colormap_) XFreeColormap(display_, colormap_);
        colormap_ = 0;
        tooltip_due_.reset();
    }

    // ---- events

    void handle(XEvent& event) {
        switch (event.type) {
            case ClientMessage: on_client_message(event.xclient); break;
            case DestroyNotify:
                if (event.xdestroywindow.window == manager_) {
                    // The tray ended: the icon waits for the next one.
                    close_menu();
                    hide_tooltip();
                    drop_icon();
                    manager_ = 0;
                    dock();  // another tray may own the selection already
                } else if (event.xdestroywindow.window == icon_) {
                    icon_ = 0;
                }
                break;
            case ReparentNotify:
                // Given back to the root window by a tray that went away.
                if (event.xreparent.window == icon_ && event.xreparent.parent == root_) drop_icon();
                break;
            case ConfigureNotify:
                if (event.xconfigure.window == icon_) {
                    width_ = event.xconfigure.width;
                    height_ = event.xconfigure.height;
                }
                break;
            case Expose:
                if (event.xexpose.count != 0) break;
                if (event.xexpose.window == icon_) draw_icon();
                else if (event.xexpose.window == menu_) draw_menu();
                else if (event.xexpose.window == tooltip_) draw_tooltip();
                break;
            case EnterNotify:
                if (event.xcrossing.window == icon_ && !menu_)
                    tooltip_due_ = std::chrono::steady_clock::now() + kTooltipDelay;
                break;
            case LeaveNotify:
                if (event.xcrossing.window == icon_) hide_tooltip();
                break;
            case MotionNotify:
                if (event.xmotion.window == menu_) highlight(item_at(event.xmotion.x, event.xmotion.y));
                break;
            case ButtonPress: on_button_press(event.xbutton); break;
            case ButtonRelease: on_button_release(event.xbutton); break;
            case KeyPress:
                if (menu_) on_menu_key(event.xkey);
                break;
            case MappingNotify: XRefreshKeyboardMapping(&event.xmapping); break;
            default: break;
        }
    }

    void on_client_message(const XClientMessageEvent& message) {
        if (message.window == root_ && message.message_type == manager_atom_ &&
            static_cast<Atom>(message.data.l[1]) == selection_) {
            // A tray started (or started again): dock with it.
            if (static_cast<Window>(message.data.l[2]) != manager_ || !icon_) {
                close_menu();
                hide_tooltip();
                drop_icon();
                manager_ = 0;
                dock();
            }
        }
    }

    void on_button_press(const XButtonEvent& button) {
        hide_tooltip();
        if (!menu_) {
            // A click on the icon is a press and a release on it.
            icon_pressed_ = button.window == icon_;
            return;
        }
        icon_pressed_ = false;
        // A press anywhere but on the menu closes it.
        if (button.window != menu_ || !inside_menu(button.x, button.y)) close_menu();
    }

    void on_button_release(const XButtonEvent& button) {
        if (menu_) {
            if (button.window != menu_) return;
            const int index = item_at(button.x, button.y);
            if (index < 0) return;
            close_menu();
            run_tray_item(items_, static_cast<std::size_t>(index));
            return;
        }
        if (button.window != icon_ || !icon_pressed_) return;
        icon_pressed_ = false;
        const bool inside = button.x >= 0 && button.y >= 0 && button.x < width_ && button.y < height_;
        if (!inside) return;
        if (button.button == Button1) run_default_tray_item(items_);
        else if (button.button == Button3) open_menu(button.x_root, button.y_root);
    }

    // ---- drawing the icon

    void draw_icon() {
        if (!icon_ || width_ <= 0 || height_ <= 0) return;
        const int size = std::min(width_, height_);
        const int left = (width_ - size) / 2, top = (height_ - size) / 2;
        const std::vector<float> picture = scaled_premultiplied(picture_, size);
        XImage* image = nullptr;
        if (!argb_) {
            // The tray's background as it shows through the window.
            XClearWindow(display_, icon_);
            image = XGetImage(display_, icon_, 0, 0, width_, height_, AllPlanes, ZPixmap);
        }
        if (!image) {
            const int depth = argb_ ? 32 : DefaultDepth(display_, screen_);
            image = XCreateImage(display_, visual_, depth, ZPixmap, 0, nullptr, width_, height_, 32, 0);
            if (!image) return;
            image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), height_));
            if (!image->data) {
                XDestroyImage(image);
                return;
            }
        }
        const Channel red(visual_->red_mask), green(visual_->green_mask), blue(visual_->blue_mask);
        const Channel alpha(argb_ ? 0xFF000000ul : 0ul);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const float* p = &picture[(static_cast<std::size_t>(y) * size + x) * 4];
                unsigned long pixel;
                if (argb_) {
                    // Premultiplied, as the tray composes it.
                    pixel = red.put(p[0]) | green.put(p[1]) | blue.put(p[2]) | alpha.put(p[3]);
                } else {
                    const unsigned long under = XGetPixel(image, left + x, top + y);
                    const float keep = 1.0f - p[3];
                    pixel = red.put(p[0] + red.get(under) * keep) | green.put(p[1] + green.get(under) * keep) |
                            blue.put(p[2] + blue.get(under) * keep);
                }
                XPutPixel(image, left + x, top + y, pixel);
            }
        }
        GC gc = XCreateGC(display_, icon_, 0, nullptr);
        XPutImage(display_, icon_, gc, image, 0, 0, 0, 0, width_, height_);
        XFreeGC(display_, gc);
        XDestroyImage(image);
    }

    // ---- popup windows: the menu and the tool tip

    unsigned long color(unsigned short r, unsigned short g, unsigned short b) {
        XColor c{};
        c.red = static_cast<unsigned short>(r * 257);
        c.green = static_cast<unsigned short>(g * 257);
        c.blue = static_cast<unsigned short>(b * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(display_, DefaultColormap(display_, screen_), &c)) return BlackPixel(display_, screen_);
        return c.pixel;
    }

    // A borderless window above everything else at (x, y), kept on the screen.
    Window make_popup(int x, int y, int width, int height, const char* type, long events) {
        const int screen_w = DisplayWidth(display_, screen_), screen_h = DisplayHeight(display_, screen_);
        x = std::clamp(x, 0, std::max(0, screen_w - width));
        y = std::clamp(y, 0, std::max(0, screen_h - height));
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.save_under = True;
        attributes.background_pixel = white_;
        attributes.border_pixel = border_;
        attributes.event_mask = events;
        Window window =
            XCreateWindow(display_, root_, x, y, width, height, 1, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        XStoreName(display_, window, name_.c_str());
        const Atom window_type = atom(type);
        XChangeProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&window_type), 1);
        XMapRaised(display_, window);
        return window;
    }

    int item_height() const { return font_.height() + 10; }
    static constexpr int kMenuPad = 3;
    static constexpr int kMenuTextInset = 18;

    void open_menu(int x_root, int y_root) {
        close_menu();
        hide_tooltip();
        if (items_.empty()) return;
        int text_width = 0;
        for (const auto& item : items_) text_width = std::max(text_width, font_.width(item.text));
        menu_w_ = text_width + 2 * kMenuTextInset;
        menu_h_ = static_cast<int>(items_.size()) * item_height() + 2 * kMenuPad;
        // Below the pointer, or above it when the tray sits at the bottom of the screen.
        int y = y_root;
        if (y + menu_h_ > DisplayHeight(display_, screen_)) y = y_root - menu_h_;
        menu_ = make_popup(x_root, y, menu_w_, menu_h_, "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
        highlighted_ = -1;
        // The menu holds the pointer and the keyboard: a click elsewhere or Escape closes it.
        XGrabPointer(display_, menu_, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        XGrabKeyboard(display_, menu_, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    }

    void close_menu() {
        if (!menu_) return;
        XUngrabPointer(display_, CurrentTime);
        XUngrabKeyboard(display_, CurrentTime);
        XDestroyWindow(display_, menu_);
        menu_ = 0;
        highlighted_ = -1;
    }

    bool inside_menu(int x, int y) const { return x >= 0 && y >= 0 && x < menu_w_ && y < menu_h_; }

    int item_at(int x, int y) const {
        if (!inside_menu(x, y) || y < kMenuPad) return -1;
        const int index = (y - kMenuPad) / item_height();
        return index < static_cast<int>(items_.size()) ? index : -1;
    }

    void highlight(int index) {
        if (index == highlighted_) return;
        highlighted_ = index;
        draw_menu();
    }

    void on_menu_key(XKeyEvent& key) {
        const KeySym sym = XLookupKeysym(&key, 0);
        const int count = static_cast<int>(items_.size());
        if (sym == XK_Escape) {
            close_menu();
        } else if (sym == XK_Down) {
            highlight(highlighted_ < 0 ? 0 : (highlighted_ + 1) % count);
        } else if (sym == XK_Up) {
            highlight(highlighted_ <= 0 ? count - 1 : highlighted_ - 1);
        } else if ((sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) && highlighted_ >= 0) {
            const int index = highlighted_;
            close_menu();
            run_tray_item(items_, static_cast<std::size_t>(index));
        }
    }

    void draw_menu() {
        if (!menu_) return;
        GC gc = XCreateGC(display_, menu_, 0, nullptr);
        XSetFont(display_, gc, font_.id());
        XSetForeground(display_, gc, white_);
        XFillRectangle(display_, menu_, gc, 0, 0, menu_w_, menu_h_);
        for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
            const int top = kMenuPad + i * item_height();
            const bool lit = i == highlighted_;
            if (lit) {
                XSetForeground(display_, gc, lit_);
                XFillRectangle(display_, menu_, gc, 0, top, menu_w_, item_height());
            }
            XSetForeground(display_, gc, lit ? white_ : text_);
            const int baseline = top + (item_height() - font_.height()) / 2 + font_.ascent();
            font_.draw(display_, menu_, gc, kMenuTextInset, baseline, items_[i].text);
            // The default item stands out in (doubled) bold.
            if (items_[i].is_default) font_.draw(display_, menu_, gc, kMenuTextInset + 1, baseline, items_[i].text);
        }
        XFreeGC(display_, gc);
    }

    void show_tooltip() {
        if (!icon_ || menu_ || title_.empty()) return;
        Window root_return, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(display_, icon_, &root_return, &child, &x, &y, &wx, &wy, &buttons)) return;
        hide_tooltip();
        tooltip_w_ = font_.width(title_) + 12;
        tooltip_h_ = font_.height() + 8;
        // Below the pointer, or above it near the bottom of the screen.
        int top = y + 20;
        if (top + tooltip_h_ > DisplayHeight(display_, screen_)) top = y - tooltip_h_ - 8;
        tooltip_ = make_popup(x + 8, top, tooltip_w_, tooltip_h_, "_NET_WM_WINDOW_TYPE_TOOLTIP", ExposureMask);
    }

    void hide_tooltip() {
        tooltip_due_.reset();
        if (tooltip_) XDestroyWindow(display_, tooltip_);
        tooltip_ = 0;
    }

    void draw_tooltip() {
        if (!tooltip_) return;
        GC gc = XCreateGC(display_, tooltip_, 0, nullptr);
        XSetFont(display_, gc, font_.id());
        XSetForeground(display_, gc, tip_);
        XFillRectangle(display_, tooltip_, gc, 0, 0, tooltip_w_, tooltip_h_);
        XSetForeground(display_, gc, text_);
        font_.draw(display_, tooltip_, gc, 6, 4 + font_.ascent(), title_);
        XFreeGC(display_, gc);
    }

    const std::string name_;
    const RgbaImage picture_;
    const std::string title_;
    const std::vector<TrayMenuItem> items_;

    Display* display_ = nullptr;
    int wake_[2] = {-1, -1};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id loop_thread_;
    bool running_ = false;
    bool stop_requested_ = false;
    std::atomic<bool> connection_lost_{false};

    // Used by the loop's thread only (and by stop() on that thread).
    int screen_ = 0;
    Window root_ = 0, manager_ = 0, icon_ = 0, menu_ = 0, tooltip_ = 0;
    Atom selection_ = 0, opcode_ = 0, tray_visual_ = 0, manager_atom_ = 0, xembed_info_ = 0;
    unsigned long white_ = 0, border_ = 0, text_ = 0, lit_ = 0, tip_ = 0;  // colours of the popup windows
    Visual* visual_ = nullptr;
    Colormap colormap_ = 0;
    bool argb_ = false;
    int width_ = 0, height_ = 0;
    int menu_w_ = 0, menu_h_ = 0, highlighted_ = -1;
    int tooltip_w_ = 0, tooltip_h_ = 0;
    bool icon_pressed_ = false;
    std::optional<std::chrono::steady_clock::time_point> tooltip_due_;
    CoreFont font_;
};

}  // namespace

std::unique_ptr<TrayIcon> make_tray_icon(const std::string& name, const RgbaImage& picture, const std::string& title,
                                         std::vector<TrayMenuItem> items) {
    return std::make_unique<X11TrayIcon>(name, picture, title, std::move(items));
}

}  // namespace brisvane::platform
