// The POSIX single instance: the lock file that stands for the named mutex, and the window search
// over the X11 top-level windows (windows of the test's own on the test run's display).
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "env_fixture.h"
#include "foundation/single_instance.h"

// Last: Xlib defines None, Bool, Status and True as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/x11_stacking.h"

namespace brisvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LockFile : public testing_support::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        runtime_ = home_ / "run";
        fs::create_directories(runtime_);
        const char* v = std::getenv("XDG_RUNTIME_DIR");
        saved_runtime_ = v ? std::optional<std::string>(v) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_runtime_) setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        TempHomeTest::TearDown();
    }
    // A child process that takes the lock and holds it until it is killed; returns once it holds.
    pid_t holder(const std::string& name) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const char ok = create_named_mutex(name) == 0 ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        EXPECT_EQ(ok, '1');
        return pid;
    }
    fs::path runtime_;
    std::optional<std::string> saved_runtime_;
};

TEST_F(LockFile, HeldByAnotherProcessUntilItDies) {
    const pid_t first = holder("Brisvane_Test_Lock");
    EXPECT_TRUE(fs::exists(runtime_ / "Brisvane_Test_Lock.lock"));
    EXPECT_EQ(create_named_mutex("Brisvane_Test_Lock"), ERROR_ALREADY_EXISTS_CODE);
    ::kill(first, SIGKILL);  // no clean-up of its own: the kernel drops the lock
    ::waitpid(first, nullptr, 0);
    EXPECT_EQ(create_named_mutex("Brisvane_Test_Lock"), 0u);
    // This process holds it now: another taking of the name finds it held, as on Windows.
    EXPECT_EQ(create_named_mutex("Brisvane_Test_Lock"), ERROR_ALREADY_EXISTS_CODE);
}

TEST_F(LockFile, WithoutARuntimeFolderTheDataFolderHoldsIt) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    EXPECT_EQ(create_named_mutex("Brisvane_Data_Lock"), 0u);
    const fs::path lock = home_ / "data" / "brisvane" / "Brisvane_Data_Lock.lock";
    ASSERT_TRUE(fs::exists(lock));
    EXPECT_EQ(fs::status(lock.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(LockFile, NamesThatAreNoFileNameFailWithoutTakingAnything) {
    const unsigned long result = create_named_mutex("a/b");
    EXPECT_NE(result, 0u);
    EXPECT_NE(result, ERROR_ALREADY_EXISTS_CODE);
}

// Top-level windows of the test's own; no window manager runs on the test display.
class WindowSearch : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        if (!display_) GTEST_SKIP() << "no X display";
    }
    void TearDown() override {
        if (!display_) return;
        for (Window w : made_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }
    Window make(const std::string& title, bool mapped, bool utf8_name = false) {
        const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
        if (utf8_name) {
            XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False),
                            XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        } else {
            XStoreName(display_, w, title.c_str());
        }
        if (mapped) XMapRaised(display_, w);
        XSync(display_, False);
        made_.push_back(w);
        return w;
    }
    void set_iconic(Window w) {
        const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
        long state[2] = {3, 0};  // IconicState
        XChangeProperty(display_, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(state),
                        2);
        XSync(display_, False);
    }
    int stacking_index(Window window) { return brisvane::testing::stacking_index(display_, window); }
    bool mapped(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
    }
    bool search() {
        bool stopped = true;
        enum_windows([&](WindowHandle h) {
            const bool go_on = enum_windows_callback(h);
            if (!go_on) found_ = static_cast<Window>(h);
            stopped = !go_on;
            return go_on;
        });
        return stopped;
    }
    Display* display_ = nullptr;
    std::vector<Window> made_;
    Window found_ = 0;
};

TEST_F(WindowSearch, RaisesTheTopmostVisibleWindowWhoseTitleHoldsTheName) {
    const Window lower = make("Brisvane v1.2.2", true);
    const Window upper = make("日本語 — Brisvane v1.2.2", true, /*utf8_name=*/true);
    make("Brisvane hidden in the tray", false);
    const Window cover = make("Another program", true);
    make("brisvane in lower case", true);
    ASSERT_TRUE(search());
    EXPECT_EQ(found_, upper) << "the window order goes from the top";
    EXPECT_GT(stacking_index(upper), stacking_index(cover));
    EXPECT_LT(stacking_index(lower), stacking_index(cover));
    EXPECT_EQ(get_window_text(upper, get_window_text_length(upper) + 1), "日本語 — Brisvane v1.2.2");
    EXPECT_EQ(get_window_text_length(upper), 21);
}

TEST_F(WindowSearch, MinimisedWindowIsRestored) {
    const Window minimised = make("Brisvane v1.2.2", false);
    set_iconic(minimised);
    EXPECT_TRUE(is_window_visible(minimised));
    EXPECT_TRUE(is_iconic(minimised));
    ASSERT_TRUE(search());
    EXPECT_EQ(found_, minimised);
    XSync(display_, False);
    EXPECT_TRUE(mapped(minimised));
}

TEST_F(WindowSearch, NothingToBringForwardWhenOnlyHiddenOrOtherWindowsExist) {
    make("Brisvane withdrawn", false);
    make("Text editor", true);
    EXPECT_FALSE(search());
    EXPECT_EQ(found_, 0u);
}

}  // namespace
}  // namespace brisvane::platform
