// The tray icon as the window uses it, with an icon of the test's own in place of the system's
// (the X11 icon in a real tray: tests/platform/posix/tray_test.cpp and the program's tests): what
// the icon is made with, its items run from a thread of their own as the tray's loop runs them,
// and an icon whose loop ends while the window lives.
#include "ui/main_window/tray_panel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app_fixture.h"

namespace brisvane::testing {
namespace {

using namespace std::chrono_literals;

// An icon whose loop waits until it is stopped, or fails when told to.
class FakeTrayIcon : public platform::TrayIcon {
public:
    void run() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || fail_; });
        if (!stopped_) throw std::runtime_error("the tray went away");
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        ++stops;
        if (stop_fails) throw std::runtime_error("cannot stop");
        stopped_ = true;
        changed_.notify_all();
        if (on_stop) on_stop();
    }
    void fail() {
        std::lock_guard lock(mutex_);
        fail_ = true;
        changed_.notify_all();
    }

    std::string name, title;
    std::vector<platform::TrayMenuItem> items;
    int stops = 0;
    bool stop_fails = false;
    std::function<void()> on_stop;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false, fail_ = false;
};

class Tray : public AppTest {
protected:
    BrisvaneApp& start_with_tray() {
        options_.tray_available = true;
        options_.make_tray_icon = [this](const std::string& name, const RgbaImage& picture, const std::string& title,
                                         std::vector<platform::TrayMenuItem> items) {
            EXPECT_EQ(picture.width, 64);
            EXPECT_EQ(picture.height, 64);
            icon->name = name;
            icon->title = title;
            icon->items = std::move(items);
            return icon;
        };
        return start();
    }
    // Runs menu item `index` on a thread of its own, as the tray's loop does.
    void run_item(std::size_t index) {
        std::thread([this, index] {
            try {
                icon->items.at(index).action();
            } catch (const std::exception& e) {
                item_error = e.what();
            }
        }).join();
    }

    std::shared_ptr<FakeTrayIcon> icon = std::make_shared<FakeTrayIcon>();
    std::string item_error;
};

TEST_F(Tray, IconIsMadeWithItsNameTitleAndTwoItemsShowBeingTheDefault) {
    BrisvaneApp& app = start_with_tray();
    EXPECT_EQ(app.tray_icon(), icon);
    EXPECT_EQ(icon->name, "Brisvane");
    EXPECT_EQ(icon->title, "Brisvane v1.2.2");
    ASSERT_EQ(icon->items.size(), 2u);
    EXPECT_EQ(icon->items[0].text, app.tr("show_window"));
    EXPECT_NE(icon->items[0].text, "show_window");
    EXPECT_TRUE(icon->items[0].is_default);
    EXPECT_EQ(icon->items[1].text, app.tr("quit_app"));
    EXPECT_NE(icon->items[1].text, "quit_app");
    EXPECT_FALSE(icon->items[1].is_default);
}

TEST_F(Tray, WithoutTheFacilityNoIconAndClosingQuits) {
    options_.make_tray_icon = [](auto&&...) -> std::shared_ptr<platform::TrayIcon> {
        ADD_FAILURE() << "no icon is made";
        return nullptr;
    };
    BrisvaneApp& app = start();
    EXPECT_FALSE(app.tray_icon());
    app.on_closing();
    EXPECT_TRUE(app.ended());
}

// The show item brings the hidden window back (or raises a shown one) and gives it the focus, on
// the event-loop thread. (Minimising needs a window manager, which the test display lacks.)
TEST_F(Tray, ShowItemBringsTheWindowBack) {
    BrisvaneApp& app = start_with_tray();
    tk_->call({"toplevel", ".other"});
    for (const char* from : {"withdrawn", "normal"}) {
        if (std::string(from) == "withdrawn") app.on_closing();
        tk_->call({"focus", "-force", ".other"});
        tk_->update();
        ASSERT_TRUE(pump_until([&] { return tk_->call({"focus"}) == ".other"; }, 5s));
        ASSERT_EQ(app.window().state(), from);
        ASSERT_FALSE(app.ended());
        run_item(0);
        EXPECT_TRUE(pump_until([&] { return app.window().state() == "normal" && app.window().is_mapped(); }, 5s))
            << from;
        EXPECT_TRUE(pump_until(
            [&] {
                return tk_->call({"winfo", "toplevel", tk_->call({"focus"})}) == ".";
            },
            5s))
            << from << ": the window has the focus";
        EXPECT_EQ(item_error, "");
    }
}

// The quit item takes the icon out before the quit reaches the window; a stop that fails hands
// nothing on.
TEST_F(Tray, QuitItemStopsTheIconThenQuits) {
    BrisvaneApp& app = start_with_tray();
    LogCapture log;
    icon->stop_fails = true;
    run_item(1);
    EXPECT_EQ(item_error, "cannot stop");
    pump_for(200ms);
    EXPECT_FALSE(app.ended()) << "the program runs on";

    icon->stop_fails = false;
    std::size_t terminated_at_stop = 99;
    icon->on_stop = [&] { terminated_at_stop = log.count_starting_with("=== Brisvane Terminated ==="); };
    run_item(1);
    EXPECT_EQ(terminated_at_stop, 0u) << "the icon left before the quit began";
    EXPECT_TRUE(pump_until([&] { return app.ended(); }, 5s));
    EXPECT_EQ(log.count_starting_with("=== Brisvane Terminated ==="), 1u);
    EXPECT_FALSE(app.window().exists());
    EXPECT_TRUE(tk_->quit_requested());
}

// An icon whose loop fails leaves the window no way back: the window is shown again and closing
// quits from then on.
TEST_F(Tray, IconThatFailsWhileTheWindowIsHiddenShowsTheWindowAgain) {
    BrisvaneApp& app = start_with_tray();
    app.on_closing();
    tk_->update();
    ASSERT_EQ(app.window().state(), "withdrawn");
    LogCapture log;
    icon->fail();
    EXPECT_TRUE(pump_until([&] { return app.window().state() == "normal"; }, 5s));
    EXPECT_FALSE(app.tray_icon());
    EXPECT_EQ(log.count_starting_with("Tray icon failed: the tray went away"), 1u);
    app.on_closing();
    EXPECT_TRUE(app.ended());
}

}  // namespace
}  // namespace brisvane::testing
