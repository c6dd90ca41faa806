// The X11 tray icon in a real tray host (trayer) on an X server of the test's own: docking, the
// picture at the tray's size, clicks and the menu through the pointer (XTEST), stopping from
// inside an action and from another thread, and docking again when the tray starts again.
#include "platform/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "env_fixture.h"
#include "support/event_queue.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/x11_tray.h"

// Last: Xlib defines None, Bool, Status and True as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brisvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::EventQueue;
using testing::eventually;

constexpr int kCyanR = 0x00, kCyanG = 0xD2, kCyanB = 0xFF;

// A 64 x 64 picture: transparent, with an opaque cyan disc of radius 24 in the middle.
RgbaImage disc_picture() {
    RgbaImage image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (std::hypot(x + 0.5 - 32, y + 0.5 - 32) <= 24) {
                std::uint8_t* p = image.at(x, y);
                p[0] = kCyanR, p[1] = kCyanG, p[2] = kCyanB, p[3] = 0xFF;
            }
    return image;
}

bool near(const testing::Rgb8& c, int r, int g, int b, int tolerance = 3) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

class X11Tray : public testing_support::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        server_ = std::make_unique<testing::PrivateXServer>();
        if (!server_->started()) GTEST_SKIP() << "Xvfb is missing";
        probe_ = std::make_unique<testing::XProbe>();
        ASSERT_TRUE(probe_->connected());
        tray_ = std::make_unique<testing::TrayHost>(home_ / "trayer.log");
    }
    void TearDown() override {
        if (icon) icon->stop();
        if (loop.joinable()) loop.join();
        icon.reset();
        tray_.reset();
        probe_.reset();
        server_.reset();
        TempHomeTest::TearDown();
    }

    // The program's two items: show (the default) and quit, which stops the icon from inside its
    // own action and then hands the quit on, telling whether the icon was still in the tray.
    void make(std::vector<TrayMenuItem> items = {}) {
        if (items.empty()) {
            items.push_back(
                {"show_window", [this] { events.post(on_tray_thread() ? "show:tray" : "show:other"); }, true});
            items.push_back({"quit_app",
                             [this] {
                                 icon->stop();
                                 events.post(probe_after_stop() ? "quit:icon-shown" : "quit:icon-gone");
                             },
                             false});
        }
        icon = make_tray_icon("Brisvane", disc_picture(), "Brisvane v1.2.2", std::move(items));
        loop = std::thread([this] {
            tray_thread = std::this_thread::get_id();
            icon->run();
            events.post("loop-ended");
        });
    }
    bool on_tray_thread() const { return std::this_thread::get_id() == tray_thread; }
    // Seen from another connection: is the icon still in the tray?
    bool probe_after_stop() {
        testing::XProbe other;
        return other.embedded_window(tray_->pid(), "Brisvane") != 0;
    }
    // The icon once it is docked, drawn and settled where the tray puts it (a tray lays its icons
    // out again as one arrives), or 0.
    std::uintptr_t docked_icon(std::chrono::milliseconds limit = 20s) {
        std::uintptr_t window = 0;
        testing::ScreenBox last;
        eventually(
            [&] {
                window = probe_->embedded_window(tray_->pid(), "Brisvane");
                if (!window) return false;
                const testing::ScreenBox box = probe_->box(window);
                const bool settled = box.x == last.x && box.y == last.y && box.width == last.width &&
                                     box.height == last.height &&
                                     near(probe_->pixel(window, box.width / 2, box.height / 2), kCyanR, kCyanG, kCyanB);
                last = box;
                return settled;
            },
            limit, 100ms);
        return window;
    }
    void click_icon(std::uintptr_t window, int button) {
        const testing::ScreenBox box = probe_->box(window);
        ASSERT_TRUE(testing::click_at(box.centre_x(), box.centre_y(), button));
    }

    std::unique_ptr<testing::PrivateXServer> server_;
    std::unique_ptr<testing::XProbe> probe_;
    std::unique_ptr<testing::TrayHost> tray_;
    EventQueue events;
    std::unique_ptr<TrayIcon> icon;
    std::thread loop;
    std::atomic<std::thread::id> tray_thread;
};

TEST_F(X11Tray, DocksAndShowsThePictureOverTheTraysBackground) {
    ASSERT_TRUE(tray_->start());
    make();
    const std::uintptr_t window = docked_icon();
    ASSERT_NE(window, 0u) << "the icon is embedded in the tray's window";
    EXPECT_EQ(probe_->top_level_window("Brisvane"), 0u) << "and is no window of its own on the desktop";

    const testing::ScreenBox box = probe_->box(window);
    ASSERT_GE(box.width, 16);
    ASSERT_GE(box.height, 16);
    // The disc at the tray's size: cyan in the middle, the tray's own colour in the corner.
    ASSERT_TRUE(eventually(
        [&] { return near(probe_->pixel(window, box.width / 2, box.height / 2), kCyanR, kCyanG, kCyanB); }, 5s))
        << "centre";
    const testing::Rgb8 corner = probe_->pixel(window, 0, 0);
    EXPECT_FALSE(near(corner, kCyanR, kCyanG, kCyanB, 40)) << "corner";

    // Drawn again (the window exposed anew), the picture does not pile up on what it drew before:
    // a pixel on the disc's blended rim keeps its colour.
    int rim_x = -1;
    const int row = box.height / 2;
    for (int x = 0; x < box.width / 2 && rim_x < 0; ++x) {
        const testing::Rgb8 c = probe_->pixel(window, x, row);
        if (!near(c, corner.r, corner.g, corner.b, 8) && !near(c, kCyanR, kCyanG, kCyanB, 8)) rim_x = x;
    }
    ASSERT_GE(rim_x, 0) << "the disc's edge is blended over the background";
    const testing::Rgb8 rim = probe_->pixel(window, rim_x, row);
    for (int i = 0; i < 3; ++i) probe_->cover_for_a_moment(box);
    const testing::Rgb8 again = probe_->pixel(window, rim_x, row);
    EXPECT_TRUE(near(again, rim.r, rim.g, rim.b, 1))
        << rim.r << "," << rim.g << "," << rim.b << " became " << again.r << "," << again.g << "," << again.b;
}

TEST_F(X11Tray, LeftClickRunsTheDefaultItemOnTheTraysThread) {
    ASSERT_TRUE(tray_->start());
    make();
    const std::uintptr_t window = docked_icon();
    ASSERT_NE(window, 0u);
    click_icon(window, 1);
    EXPECT_EQ(events.next(), "show:tray");
    click_icon(window, 1);
    EXPECT_EQ(events.next(), "show:tray");
    EXPECT_EQ(probe_->popup_menu_window(), 0u) << "a left click opens no menu";
}

TEST_F(X11Tray, RightClickOpensTheMenuWhoseQuitItemTakesTheIconOutBeforeItReturns) {
    ASSERT_TRUE(tray_->start());
    make();
    const std::uintptr_t window = docked_icon();
    ASSERT_NE(window, 0u);
    click_icon(window, 3);
    std::uintptr_t menu = 0;
    ASSERT_TRUE(eventually([&] { return (menu = probe_->popup_menu_window()) != 0; }, 10s)) << "the menu opened";
    const testing::ScreenBox box = probe_->box(menu);
    // Two items of equal height: the second in the lower half.
    ASSERT_TRUE(testing::click_at(box.centre_x(), box.y + box.height * 3 / 4, 1));
    EXPECT_EQ(events.next(), "quit:icon-gone");
    EXPECT_EQ(events.next(), "loop-ended");
    loop.join();
    EXPECT_EQ(probe_->popup_menu_window(), 0u);
    EXPECT_NO_THROW(icon->stop()) << "a second stop, as the quit does, is harmless";
}

TEST_F(X11Tray, MenuClosesWithoutRunningAnythingOnEscapeOrAClickElsewhere) {
    ASSERT_TRUE(tray_->start());
    make();
    const std::uintptr_t window = docked_icon();
    ASSERT_NE(window, 0u);

    click_icon(window, 3);
    ASSERT_TRUE(eventually([&] { return probe_->popup_menu_window() != 0; }, 10s));
    ASSERT_TRUE(testing::press_key("Escape"));
    EXPECT_TRUE(eventually([&] { return probe_->popup_menu_window() == 0; }, 10s));

    click_icon(window, 3);
    ASSERT_TRUE(eventually([&] { return probe_->popup_menu_window() != 0; }, 10s));
    ASSERT_TRUE(testing::click_at(20, 400, 1));
    EXPECT_TRUE(eventually([&] { return probe_->popup_menu_window() == 0; }, 10s));

    // The keyboard chooses as well: down to the first item, Return.
    click_icon(window, 3);
    ASSERT_TRUE(eventually([&] { return probe_->popup_menu_window() != 0; }, 10s));
    ASSERT_TRUE(testing::press_key("Down"));
    ASSERT_TRUE(testing::press_key("Return"));
    EXPECT_EQ(events.next(), "show:tray") << "nothing ran before: the first event is this one";
}

TEST_F(X11Tray, RestingPointerShowsTheToolTip) {
    ASSERT_TRUE(tray_->start());
    make();
    const std::uintptr_t window = docked_icon();
    ASSERT_NE(window, 0u);
    const testing::ScreenBox box = probe_->box(window);
    ASSERT_TRUE(testing::move_pointer(box.centre_x(), box.centre_y()));
    EXPECT_TRUE(eventually([&] { return probe_->tooltip_window() != 0; }, 10s));
    ASSERT_TRUE(testing::move_pointer(10, 400));
    EXPECT_TRUE(eventually([&] { return probe_->tooltip_window() == 0; }, 10s));
}

TEST_F(X11Tray, DocksAgainWhenTheTrayStartsAgain) {
    ASSERT_TRUE(tray_->start());
    make();
    const std::uintptr_t first = docked_icon();
    ASSERT_NE(first, 0u);

    tray_->stop();
    // The icon window the tray gives back does not stay on the desktop.
    EXPECT_TRUE(eventually([&] { return probe_->top_level_window("Brisvane") == 0; }, 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe_->top_level_window("Brisvane"), 0u);

    ASSERT_TRUE(tray_->start());
    const std::uintptr_t second = docked_icon();
    ASSERT_NE(second, 0u) << "the icon came back";
    click_icon(second, 1);
    EXPECT_EQ(events.next(), "show:tray");
}

TEST_F(X11Tray, IconMadeBeforeAnyTrayDocksOnceOneStarts) {
    make();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe_->top_level_window("Brisvane"), 0u);
    ASSERT_TRUE(tray_->start());
    EXPECT_NE(docked_icon(), 0u);
}

TEST_F(X11Tray, StopFromAnotherThreadEndsTheLoopAndTakesTheIconOut) {
    ASSERT_TRUE(tray_->start());
    make();
    ASSERT_NE(docked_icon(), 0u);
    std::thread([this] { icon->stop(); }).join();
    EXPECT_EQ(events.next(), "loop-ended");
    loop.join();
    EXPECT_TRUE(eventually([&] { return probe_->embedded_window(tray_->pid(), "Brisvane") == 0; }, 5s));
}

TEST_F(X11Tray, FailingActionIsLoggedAndTheIconGoesOn) {
    ASSERT_TRUE(tray_->start());
    testing::LogCapture log;
    std::atomic<int> calls{0};
    std::vector<TrayMenuItem> items;
    items.push_back({"broken",
                     [&] {
                         if (calls++ == 0) throw std::runtime_error("boom");
                         events.post("second");
                     },
                     true});
    make(std::move(items));
    const std::uintptr_t window = docked_icon();
    ASSERT_NE(window, 0u);
    click_icon(window, 1);
    click_icon(window, 1);
    EXPECT_EQ(events.next(), "second");
    EXPECT_EQ(log.messages(LogLevel::Error), std::vector<std::string>{"Tray menu action failed: boom"});
}

TEST_F(X11Tray, EndOfTheXServerEndsTheLoopAndNotTheProcess) {
    ASSERT_TRUE(tray_->start());
    make();
    ASSERT_NE(docked_icon(), 0u);
    tray_->stop();
    probe_.reset();
    server_->stop();
    EXPECT_EQ(events.next(), "loop-ended");
}

// A tray of the test's own that asks for ARGB icons: it owns the selection, names a 32-bit
// visual in _NET_SYSTEM_TRAY_VISUAL and embeds the icon that docks, 32 x 32.
class ArgbTray {
public:
    ArgbTray() : display_(XOpenDisplay(nullptr)) {}
    ~ArgbTray() {
        if (display_) XCloseDisplay(display_);
    }
    bool start() {
        if (!display_) return false;
        const int screen = DefaultScreen(display_);
        const Window root = RootWindow(display_, screen);
        XVisualInfo argb;
        if (!XMatchVisualInfo(display_, screen, 32, TrueColor, &argb)) return false;
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 40, 0, 0, WhitePixel(display_, screen));
        const auto visual_id = static_cast<unsigned long>(argb.visualid);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&visual_id), 1);
        XMapWindow(display_, window_);
        const Atom selection = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = static_cast<long>(selection);
        manager.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, root, False, StructureNotifyMask, &manager);
        XSync(display_, False);
        return true;
    }
    // Waits for a dock request and embeds the icon it names; the icon's window, or 0.
    std::uintptr_t embed_next() {
        const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        Window icon = 0;
        eventually(
            [&] {
                XEvent e;
                while (XCheckTypedWindowEvent(display_, window_, ClientMessage, &e))
                    if (e.xclient.message_type == opcode && e.xclient.data.l[1] == 0)
                        icon = static_cast<Window>(e.xclient.data.l[2]);
                return icon != 0;
            },
            10s);
        if (!icon) return 0;
        XReparentWindow(display_, icon, window_, 4, 4);
        XResizeWindow(display_, icon, 32, 32);
        XMapWindow(display_, icon);
        XSync(display_, False);
        return icon;
    }

private:
    Display* display_;
    Window window_ = 0;
};

TEST_F(X11Tray, TrayThatNamesAnArgbVisualGetsAPremultipliedPicture) {
    ArgbTray tray;
    ASSERT_TRUE(tray.start()) << "the X server has no 32-bit visual";
    make();
    const std::uintptr_t window = tray.embed_next();
    ASSERT_NE(window, 0u) << "the icon asked to dock";
    EXPECT_EQ(probe_->depth(window), 32);
    // Opaque cyan in the middle, nothing at all in the corner.
    EXPECT_TRUE(eventually([&] { return probe_->raw_pixel(window, 16, 16) == 0xFF00D2FFu; }, 5s))
        << std::hex << probe_->raw_pixel(window, 16, 16);
    EXPECT_EQ(probe_->raw_pixel(window, 0, 0), 0u);
    // On the rim, no colour channel exceeds the alpha: the colours are premultiplied.
    for (int x = 0; x < 16; ++x) {
        const std::uint32_t p = probe_->raw_pixel(window, x, 16);
        const std::uint32_t a = p >> 24;
        EXPECT_LE((p >> 16) & 0xFF, a);
        EXPECT_LE((p >> 8) & 0xFF, a);
        EXPECT_LE(p & 0xFF, a);
    }
}

TEST(X11TrayLifecycle, StopBeforeRunReturnsAtOnceAndNoDisplayFails) {
    testing::PrivateXServer server;
    if (!server.started()) GTEST_SKIP() << "Xvfb is missing";
    auto icon = make_tray_icon("Brisvane", RgbaImage{}, "Brisvane", {});
    icon->stop();
    icon->run();  // returns without showing anything
    icon.reset();

    setenv("DISPLAY", ":65000", 1);
    EXPECT_THROW(make_tray_icon("Brisvane", RgbaImage{}, "Brisvane", {}), std::runtime_error);
}

}  // namespace
}  // namespace brisvane::platform
