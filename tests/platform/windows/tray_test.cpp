#include "platform/tray.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/logging.h"
#include "platform/windows/tray_hooks.h"
#include "support/event_queue.h"
#include "win_fixture.h"

namespace brisvane::test {
namespace {

using namespace brisvane::platform;

using brisvane::testing::EventQueue;

RgbaImage picture() {
    RgbaImage image(64, 64);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 0x1F;
        image.pixels[i + 1] = 0x6A;
        image.pixels[i + 2] = 0xA5;
        image.pixels[i + 3] = (i / 4) % 64 < 32 ? 0xFF : 0x80;
    }
    return image;
}

class WindowsTray : public ::testing::Test {
protected:
    // The two items of the program's icon: show (the default) and quit, which stops the icon
    // from inside its own action before handing the quit to the event thread.
    void make(const std::string& title) {
        std::vector<TrayMenuItem> items;
        items.push_back({"show_window", [this] { events.post("show:" + thread_tag()); }, true});
        items.push_back({"quit_app",
                         [this] {
                             icon->stop();
                             events.post(std::string("quit:") + (win::tray_icon_shown(*icon) ? "shown" : "gone"));
                         },
                         false});
        icon = make_tray_icon("Brisvane", picture(), title, std::move(items));
        loop = std::thread([this] {
            tray_thread = GetCurrentThreadId();
            icon->run();
            events.post("loop-ended");
        });
        window = reinterpret_cast<HWND>(win::wait_for_tray_window(*icon));
    }
    void TearDown() override {
        if (icon) icon->stop();
        if (loop.joinable()) loop.join();
    }
    std::string thread_tag() { return GetCurrentThreadId() == tray_thread ? "tray-thread" : "other-thread"; }

    EventQueue events;
    std::unique_ptr<TrayIcon> icon;
    std::thread loop;
    DWORD tray_thread = 0;
    HWND window = nullptr;
};

TEST_F(WindowsTray, IconAppearsAndActionsReachTheEventThread) {
    EXPECT_TRUE(tray_available());
    make("Brisvane v1.2.2");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(win::tray_icon_shown(*icon)) << "Shell_NotifyIcon accepted the icon";
    EXPECT_FALSE(IsWindowVisible(window)) << "the icon's window is never shown";

    // Activating the icon (a left click) runs the default item on the tray's thread.
    PostMessageW(window, win::TRAY_CALLBACK_MESSAGE, 1, WM_LBUTTONUP);
    EXPECT_EQ(events.next(), "show:tray-thread");
    PostMessageW(window, win::TRAY_CALLBACK_MESSAGE, 1, WM_LBUTTONUP);
    EXPECT_EQ(events.next(), "show:tray-thread");

    // Choosing the quit item: the icon has left the tray before the quit is posted, and the
    // loop ends once the action has returned.
    PostMessageW(window, WM_COMMAND, win::tray_command_id(1), 0);
    EXPECT_EQ(events.next(), "quit:gone");
    EXPECT_EQ(events.next(), "loop-ended");
    loop.join();
    EXPECT_NO_THROW(icon->stop()) << "a second stop, as the quit does, is harmless";
}

TEST_F(WindowsTray, StopFromAnotherThreadEndsTheLoop) {
    make(std::string(200, 'T'));  // a title longer than the shell keeps
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(win::tray_icon_shown(*icon));
    std::thread([this] { icon->stop(); }).join();
    EXPECT_EQ(events.next(), "loop-ended");
    loop.join();
    EXPECT_FALSE(win::tray_icon_shown(*icon));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowsTray, MenuCommandRunsItsItemOnly) {
    make("Brisvane");
    // A menu command of the show item runs it as well, and an unknown command runs nothing.
    PostMessageW(window, WM_COMMAND, win::tray_command_id(7), 0);
    PostMessageW(window, WM_COMMAND, win::tray_command_id(0), 0);
    EXPECT_EQ(events.next(), "show:tray-thread");
}

// The menu (a right click) opens with the show item as its default; choosing the quit item with
// the keyboard runs it.
TEST_F(WindowsTray, ContextMenuShowsDefaultItemAndRunsTheChosenOne) {
    make("Brisvane");
    ASSERT_NE(window, nullptr);
    PostMessageW(window, win::TRAY_CALLBACK_MESSAGE, 1, WM_RBUTTONUP);
    HWND popup = nullptr;
    for (int i = 0; i < 400 && !popup; ++i) {
        popup = FindWindowW(L"#32768", nullptr);
        if (!popup || !IsWindowVisible(popup)) popup = nullptr, Sleep(25);
    }
    ASSERT_NE(popup, nullptr) << "the menu opened";
    DWORD_PTR reply = 0;
    ASSERT_TRUE(SendMessageTimeoutW(popup, MN_GETHMENU, 0, 0, SMTO_BLOCK, 10000, &reply));
    auto menu = reinterpret_cast<HMENU>(reply);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(win::tray_command_id(0)));
    wchar_t text[64] = {};
    GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"quit_app");

    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostMessageW(window, WM_KEYDOWN, key, 0);
        PostMessageW(window, WM_KEYUP, key, 0);
    }
    EXPECT_EQ(events.next(), "quit:gone");
    EXPECT_EQ(events.next(), "loop-ended");
}

class CapturedLog : public LogHandler {
public:
    void emit(const LogRecord& record) noexcept override {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(level_name(record.level)) + " " + record.message);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(WindowsTrayActions, FailingActionIsLoggedAndTheLoopGoesOn) {
    auto log = std::make_shared<CapturedLog>();
    add_log_handler(log);
    EventQueue events;
    std::vector<TrayMenuItem> items;
    items.push_back({"show_window", [&] { events.post("show"); }, true});
    items.push_back({"broken", [] { throw std::runtime_error("boom"); }, false});
    auto icon = make_tray_icon("Brisvane", RgbaImage{}, "Brisvane", std::move(items));
    std::thread loop([&] { icon->run(); });
    auto window = reinterpret_cast<HWND>(win::wait_for_tray_window(*icon));
    ASSERT_NE(window, nullptr);

    PostMessageW(window, WM_COMMAND, win::tray_command_id(1), 0);
    PostMessageW(window, win::TRAY_CALLBACK_MESSAGE, 1, WM_LBUTTONUP);
    EXPECT_EQ(events.next(), "show");
    icon->stop();
    loop.join();
    remove_log_handler(log);
    EXPECT_EQ(log->lines, std::vector<std::string>{"ERROR Tray menu action failed: boom"});
}

// Windows made on this thread while a CBT hook watches it.
int windows_made = 0;
LRESULT CALLBACK count_window_creation(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) ++windows_made;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(WindowsTrayLifecycle, StopBeforeRunReturnsAtOnce) {
    auto icon = make_tray_icon("Brisvane", RgbaImage{}, "Brisvane", {});
    icon->stop();
    windows_made = 0;
    HHOOK hook = SetWindowsHookExW(WH_CBT, count_window_creation, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    icon->run();  // returns without making the icon's window or showing anything
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(windows_made, 0);
    EXPECT_FALSE(win::tray_icon_shown(*icon));
}

}  // namespace
}  // namespace brisvane::test
