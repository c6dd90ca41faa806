// The program itself, started as a process (the build's loopback variant: the vendor service and
// the analytics on a refused loopback port), each run with a private working directory, home and
// XDG folders. It starts the real daemon on port 6800 and ends the daemons of its own file, so
// CTest runs these tests alone with the port (resource lock daemon_port_6800).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/aria2_fixture.h"
#include "support/eventually.h"
#include "support/server_process.h"
#include "support/x11_tray.h"
#include "ui/toolkit/display.h"

// Last: Xlib defines None, Bool, Status and True as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/x11_stacking.h"

#ifndef BRISVANE_PROGRAM
#error "BRISVANE_PROGRAM must name the program under test"
#endif
#ifndef BRISVANE_DAEMON_LINK
#error "BRISVANE_DAEMON_LINK must name the daemon link beside the program"
#endif

namespace brisvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes now running that were started under `program` (the first word of their
// command line), not ended yet.
std::vector<pid_t> processes_of(const std::string& program) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        std::ifstream cmdline("/proc/" + std::string(e->d_name) + "/cmdline");
        std::string argv0;
        if (!std::getline(cmdline, argv0, '\0') || argv0 != program) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z')
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

// The program's own daemons: started from the daemon file beside the program.
std::vector<pid_t> daemon_processes() {
    return processes_of(BRISVANE_DAEMON_LINK);
}

// One run of the program in the folders of `home`.
class ProgramRun {
public:
    ProgramRun(const fs::path& home, bool with_display = true) : home_(home) {
        static int counter = 0;
        const std::string tag = std::to_string(counter++);
        out_ = home / ("stdout." + tag);
        err_ = home / ("stderr." + tag);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::chdir((home / "work").c_str());
            ::setenv("HOME", (home / "home").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            if (!with_display) ::unsetenv("DISPLAY");
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execl(BRISVANE_PROGRAM, BRISVANE_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // A run still going when its test ends is asked to quit first, so that its exit action
    // ends the daemon it started.
    ~ProgramRun() {
        if (reaped_ || pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (wait(10s)) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // The raw wait status once the process has ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = 20s) {
        if (reaped_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                reaped_ = true;
                return status_;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    std::string err() const { return read_file(err_); }
    std::string out() const { return read_file(out_); }

private:
    fs::path home_, out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        if (!display_) GTEST_SKIP() << "no X display";
        if (!daemon_processes().empty())
            GTEST_SKIP() << "a daemon of the program's file runs: the program would end it";
        for (const char* sub : {"work", "home", "run", "data", "config"}) fs::create_directories(dir_.path() / sub);
        fs::permissions(dir_.path() / "run", fs::perms::owner_all);
        settings(R"({"first_time_terms_accepted": true, "telemetry_enabled": false})");
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }
    void settings(const std::string& json) { std::ofstream(dir_.path() / "work" / "brisvane_config.json") << json; }

    // The program's main window: a top-level window titled "Brisvane v1.2.2", once it is mapped.
    Window main_window(std::chrono::milliseconds limit = 15s) {
        Window found = 0;
        eventually(
            [&] {
                Window root_return, parent, *children = nullptr;
                unsigned int n = 0;
                XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &n);
                for (unsigned int i = 0; i < n && !found; ++i) {
                    char* name = nullptr;
                    XWindowAttributes a;
                    if (XFetchName(display_, children[i], &name) && name) {
                        if (std::string(name) == "Brisvane v1.2.2" && XGetWindowAttributes(display_, children[i], &a) &&
                            a.map_state == IsViewable)
                            found = children[i];
                        XFree(name);
                    }
                }
                if (children) XFree(children);
                return found != 0;
            },
            limit, 50ms);
        return found;
    }
    int stacking_index(Window window) { return brisvane::testing::stacking_index(display_, window); }
    std::vector<pid_t> wait_for_daemon() {
        std::vector<pid_t> pids;
        eventually([&] { return !(pids = daemon_processes()).empty(); }, 15s, 20ms);
        return pids;
    }

    TempDir dir_;
    Display* display_ = nullptr;
};

TEST_F(Program, SecondStartBringsTheFirstForwardAndEndsWithoutTouchingItsDaemon) {
    ProgramRun first(dir_.path());
    const Window window = main_window();
    ASSERT_NE(window, 0u) << first.err();
    const std::vector<pid_t> daemon = wait_for_daemon();
    ASSERT_EQ(daemon.size(), 1u);

    // A window of the test's own covers the program's.
    const Window cover = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1200, 900, 0, 0, 0);
    XStoreName(display_, cover, "cover");
    XMapRaised(display_, cover);
    XSync(display_, False);
    ASSERT_GT(stacking_index(cover), stacking_index(window));

    ProgramRun second(dir_.path());
    const auto status = second.wait();
    ASSERT_TRUE(status.has_value()) << "the second start must end by itself";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(second.err(), "") << "a start turned away logs nothing: no file read, no daemon started";
    EXPECT_TRUE(eventually([&] { return stacking_index(window) > stacking_index(cover); }, 30s, 20ms))
        << "the running instance's window comes forward";
    EXPECT_EQ(daemon_processes(), daemon) << "the running instance's daemon is untouched";
    EXPECT_FALSE(first.wait(0ms).has_value());
    XDestroyWindow(display_, cover);
    XSync(display_, False);

    ::kill(first.pid(), SIGTERM);
    EXPECT_TRUE(first.wait().has_value());
}

TEST_F(Program, CloseButtonWithoutTrayQuitsAndEndsTheDaemon) {
    ProgramRun run(dir_.path());
    const Window window = main_window();
    ASSERT_NE(window, 0u) << run.err();
    ASSERT_FALSE(wait_for_daemon().empty());
    tk::testing::send_close_request(std::to_string(window));
    const auto status = run.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(daemon_processes().empty());
    EXPECT_NE(run.err().find("=== Brisvane Terminated ==="), std::string::npos);
}

// Another program destroys the main window (xdotool windowclose): the run ends as a quit does,
// with status 0 and its daemon ended, not with an X error.
TEST_F(Program, MainWindowDestroyedFromOutsideEndsTheRunWithoutAnXError) {
    ProgramRun run(dir_.path());
    const Window window = main_window();
    ASSERT_NE(window, 0u) << run.err();
    ASSERT_FALSE(wait_for_daemon().empty());
    XDestroyWindow(display_, window);
    XSync(display_, False);
    const auto status = run.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << run.err();
    EXPECT_EQ(run.err().find("X Error"), std::string::npos) << run.err();
    EXPECT_TRUE(daemon_processes().empty());
}

class QuitSignal : public Program, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, EndsTheRunAndLeavesNoDaemon) {
    ProgramRun run(dir_.path());
    ASSERT_NE(main_window(), 0u) << run.err();
    ASSERT_FALSE(wait_for_daemon().empty());
    ::kill(run.pid(), GetParam());
    const auto status = run.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << "ends as the signal would have";
    EXPECT_EQ(WTERMSIG(*status), GetParam());
    EXPECT_TRUE(daemon_processes().empty());
    EXPECT_NE(run.err().find("=== Brisvane Terminated ==="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Another program's daemon, named like the program's, started from a folder of its own.
class OtherProgramsDaemon {
public:
    explicit OtherProgramsDaemon(const fs::path& dir) {
        fs::create_directories(dir / "other");
        path_ = (dir / "other" / "aria2c.exe").string();
        fs::create_symlink(system_aria2c(), path_);
        process_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{path_, "--enable-rpc=true", "--rpc-listen-all=false",
                                     "--rpc-listen-port=" + std::to_string(free_loopback_port())},
            dir / "other.log");
    }
    bool running() const { return !processes_of(path_).empty(); }

private:
    std::string path_;
    std::unique_ptr<ServerProcess> process_;
};

TEST_F(Program, ErrorInConstructionEndsWithStatusOneAndEndsTheDaemons) {
    // A daemon of the program's file, as a stale one would be, beside another program's daemon.
    const int port = free_loopback_port();
    ServerProcess stale({BRISVANE_DAEMON_LINK, "--enable-rpc=true", "--rpc-listen-port=" + std::to_string(port),
                         "--rpc-listen-all=false"},
                        dir_.path() / "stale.log");
    OtherProgramsDaemon other(dir_.path());
    ASSERT_TRUE(eventually([&] { return !daemon_processes().empty() && other.running(); }, 10s, 20ms));
    ProgramRun run(dir_.path(), /*with_display=*/false);  // the window cannot be made
    const auto status = run.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(run.err().find("display"), std::string::npos) << run.err();
    EXPECT_TRUE(daemon_processes().empty()) << "the exit action ends the program's daemons";
    EXPECT_TRUE(other.running()) << "and leaves another program's daemon alone";
}

// The program ends the daemons of its own file, at start and at quit, and no other program's
// daemon, whatever its name.
TEST_F(Program, EndsItsOwnDaemonsAndLeavesOtherProgramsDaemonsAlone) {
    OtherProgramsDaemon other(dir_.path());
    ASSERT_TRUE(eventually([&] { return other.running(); }, 10s, 20ms));
    ProgramRun run(dir_.path());
    ASSERT_NE(main_window(), 0u) << run.err();
    ASSERT_EQ(wait_for_daemon().size(), 1u);
    EXPECT_TRUE(other.running()) << "the start's search for stale daemons passes it by";
    ::kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.wait().has_value());
    EXPECT_TRUE(daemon_processes().empty()) << "the quit ends the program's daemon";
    EXPECT_TRUE(other.running()) << "and no other";
}

TEST_F(Program, KilledInstanceLeavesNoStaleLock) {
    {
        ProgramRun crashed(dir_.path());
        ASSERT_NE(main_window(), 0u);
        const std::vector<pid_t> daemon = wait_for_daemon();
        ::kill(crashed.pid(), SIGKILL);  // no exit action can run
        ASSERT_TRUE(crashed.wait().has_value());
        for (pid_t pid : daemon) ::kill(pid, SIGKILL);  // its daemon outlives it: the test ends it
        eventually([] { return daemon_processes().empty(); }, 10s, 20ms);
    }
    ProgramRun next(dir_.path());
    EXPECT_FALSE(next.wait(3s).has_value()) << "the next start runs: " << next.err();
    EXPECT_NE(main_window(), 0u);
    ::kill(next.pid(), SIGTERM);
    next.wait();
}

// The program beside a tray host (trayer), both on an X server of the test's own: no window of
// another test sees the tray.
class ProgramWithTray : public Program {
protected:
    void SetUp() override {
        server_ = std::make_unique<PrivateXServer>("1280x1024x24");
        if (!server_->started()) GTEST_SKIP() << "Xvfb is missing";
        tray_ = std::make_unique<TrayHost>(dir_.path() / "trayer.log");
        ASSERT_TRUE(tray_->start());
        Program::SetUp();
        if (IsSkipped()) return;
        probe_ = std::make_unique<XProbe>();
        ASSERT_TRUE(probe_->connected());
    }
    void TearDown() override {
        Program::TearDown();
        probe_.reset();
        tray_.reset();
        server_.reset();
    }

    // The program's icon once it is docked and settled where the tray puts it, or 0.
    std::uintptr_t docked_icon() {
        std::uintptr_t icon = 0;
        ScreenBox last;
        eventually(
            [&] {
                icon = probe_->embedded_window(tray_->pid(), "Brisvane");
                if (!icon) return false;
                const ScreenBox box = probe_->box(icon);
                const bool settled = box.x == last.x && box.y == last.y && box.width == last.width &&
                                     box.height == last.height && box.width > 0;
                last = box;
                return settled;
            },
            20s, 100ms);
        return icon;
    }
    bool click_icon(std::uintptr_t icon, int button) {
        const ScreenBox box = probe_->box(icon);
        return click_at(box.centre_x(), box.centre_y(), button);
    }
    bool shown(Window window) { return probe_->map_state(window) == "IsViewable"; }
    bool hidden(Window window) { return probe_->map_state(window) == "IsUnmapped"; }

    std::unique_ptr<PrivateXServer> server_;
    std::unique_ptr<TrayHost> tray_;
    std::unique_ptr<XProbe> probe_;
};

// With a tray the close button hides the window while the program and its daemon go on; a left
// click on the icon shows it again (above a window that covered it). A tray that ends and starts
// again gets the icon back, and the icon still shows the window.
TEST_F(ProgramWithTray, CloseHidesTheWindowAndTheIconBringsItBackAlsoAfterTheTrayRestarts) {
    ProgramRun run(dir_.path());
    const Window window = main_window();
    ASSERT_NE(window, 0u) << run.err();
    const std::vector<pid_t> daemon = wait_for_daemon();
    ASSERT_EQ(daemon.size(), 1u);
    std::uintptr_t icon = docked_icon();
    ASSERT_NE(icon, 0u) << "the icon is in the tray";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first tray" : "tray started again");
        tk::testing::send_close_request(std::to_string(window));
        ASSERT_TRUE(eventually([&] { return hidden(window); }, 10s)) << "the close button hides the window";
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(run.wait(0ms).has_value()) << "the program runs on";
        EXPECT_EQ(daemon_processes(), daemon) << "and so does its daemon";

        ASSERT_TRUE(click_icon(icon, 1));
        EXPECT_TRUE(eventually([&] { return shown(window); }, 10s)) << "a left click shows the window";

        // Shown already, but covered: the click raises it.
        const Window cover = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1200, 900, 0, 0, 0);
        XMapRaised(display_, cover);
        XSync(display_, False);
        ASSERT_GT(stacking_index(cover), stacking_index(window));
        ASSERT_TRUE(click_icon(icon, 1));
        EXPECT_TRUE(eventually([&] { return stacking_index(window) > stacking_index(cover); }, 10s))
            << "the click raises the window";
        XDestroyWindow(display_, cover);
        XSync(display_, False);

        if (round == 0) {
            tray_->stop();
            ASSERT_TRUE(eventually([&] { return !probe_->tray_owned(); }, 10s));
            ASSERT_TRUE(tray_->start());
            icon = docked_icon();
            ASSERT_NE(icon, 0u) << "the icon came back with the tray";
        }
    }
}

// A later start brings back the window hidden in the tray, and also one hidden while no tray
// can show it any more (the tray host ended): the running instance shows it itself.
TEST_F(ProgramWithTray, ALaterStartShowsTheHiddenWindowWithOrWithoutATray) {
    ProgramRun run(dir_.path());
    const Window window = main_window();
    ASSERT_NE(window, 0u) << run.err();
    const std::vector<pid_t> daemon = wait_for_daemon();
    ASSERT_EQ(daemon.size(), 1u);
    ASSERT_NE(docked_icon(), 0u);

    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "hidden in the tray" : "hidden, the tray gone");
        if (!tray) {
            tray_->stop();
            ASSERT_TRUE(eventually([&] { return !probe_->tray_owned(); }, 10s));
        }
        tk::testing::send_close_request(std::to_string(window));
        ASSERT_TRUE(eventually([&] { return hidden(window); }, 10s));
        ProgramRun later(dir_.path());
        const auto status = later.wait();
        ASSERT_TRUE(status.has_value()) << "the later start ends by itself";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(later.err(), "");
        EXPECT_TRUE(eventually([&] { return shown(window); }, 10s)) << "the running instance shows its window";
        EXPECT_EQ(daemon_processes(), daemon);
    }
}

// The menu's quit item takes the icon out and ends the run as the window's quit does: the
// terminated line, no daemon left, exit status 0.
TEST_F(ProgramWithTray, QuitItemOfTheMenuEndsTheRunAndTheDaemon) {
    ProgramRun run(dir_.path());
    ASSERT_NE(main_window(), 0u) << run.err();
    ASSERT_EQ(wait_for_daemon().size(), 1u);
    const std::uintptr_t icon = docked_icon();
    ASSERT_NE(icon, 0u);
    ASSERT_TRUE(click_icon(icon, 3));
    std::uintptr_t menu = 0;
    ASSERT_TRUE(eventually([&] { return (menu = probe_->popup_menu_window()) != 0; }, 10s)) << "the menu opened";
    const ScreenBox box = probe_->box(menu);
    ASSERT_TRUE(click_at(box.centre_x(), box.y + box.height * 3 / 4, 1));  // the second of two items
    const auto status = run.wait();
    ASSERT_TRUE(status.has_value()) << "the quit item ends the program";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(daemon_processes().empty());
    EXPECT_NE(run.err().find("=== Brisvane Terminated ==="), std::string::npos);
    EXPECT_EQ(probe_->embedded_window(tray_->pid(), "Brisvane"), 0u);
}

}  // namespace
}  // namespace brisvane::testing
