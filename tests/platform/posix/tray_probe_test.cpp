#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "env_fixture.h"
#include "platform/tray.h"

extern char** environ;

namespace brisvane::platform {
namespace {

// Starts `argv` with the current environment; returns its process id, or -1.
pid_t spawn(std::vector<std::string> args, posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

// A private X server on a free display, and a tray host on it when asked for.
class TrayProbe : public testing_support::TempHomeTest {
protected:
    void TearDown() override {
        stop(tray_);
        stop(xvfb_);
        TempHomeTest::TearDown();
    }
    // Starts Xvfb, which picks a free display and writes its number to a pipe.
    void start_x() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "320x240x24"},
                      &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ASSERT_GT(xvfb_, 0) << "Xvfb is missing";
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void start_tray() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        tray_ = spawn({"trayer", "--edge", "top", "--align", "right"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
    }
    pid_t xvfb_ = -1;
    pid_t tray_ = -1;
};

TEST_F(TrayProbe, NoDisplayMeansNoTray) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(tray_available());
    setenv("DISPLAY", ":65000", 1);
    EXPECT_FALSE(tray_available());
}

TEST_F(TrayProbe, TrayManagerOwningTheSelectionMeansTray) {
    start_x();
    EXPECT_FALSE(tray_available()) << "a bare display has no tray";
    // Waits for the host to claim the selection; a host that dies before it does (seen on a
    // heavily loaded machine) is started again.
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        if (tray_ <= 0 || waitpid(tray_, nullptr, WNOHANG) == tray_) start_tray();
        ASSERT_GT(tray_, 0) << "trayer is missing";
        seen = tray_available();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(seen);
    stop(tray_);
    tray_ = -1;
    EXPECT_FALSE(tray_available()) << "the selection goes with its owner";
}

}  // namespace
}  // namespace brisvane::platform
