// The daemon's start and the forced end of stale daemons. Every process here is a stand-in
// started by the test from a folder of its own, and the forced end takes only the processes of
// one program file: it can touch nothing else.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/logging.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "sync/daemon.h"

#ifndef BRISVANE_FAKE_DAEMON
#error "BRISVANE_FAKE_DAEMON must name the stand-in daemon"
#endif

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using namespace std::chrono_literals;

// The stand-in writes its files at once: look often, give up after 10 s.
bool eventually(const std::function<bool()>& condition) {
    return testing::eventually(condition, 10s, 5ms);
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string link_target(const std::string& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// True while the process exists and is not a zombie.
bool alive(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class DaemonProcess : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        fs::create_directories(bin_);
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        for (std::int64_t pid : started_) {  // only what this test started
            if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0 || errno != ESRCH)
                ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
        }
    }

    // A file name of this test's own: unique per process and call.
    std::string unique_name(const std::string& tag) {
        return tag + std::to_string(::getpid() % 100000) + std::to_string(counter_++);
    }
    // A stand-in daemon reachable under `name` (a symbolic link, as the build places aria2c).
    std::string fake_daemon(const std::string& name) {
        const fs::path path = bin_ / name;
        fs::create_symlink(BRISVANE_FAKE_DAEMON, path);
        return path.string();
    }
    std::int64_t start(const std::string& program) {
        const std::int64_t pid = platform::start_hidden_process(program, {}).id;
        started_.push_back(pid);
        return pid;
    }
    fs::path started_file(const std::string& name) const { return dir_.path() / (name + ".started"); }

    testing::TempDir dir_{"brisvane-daemon-"};
    fs::path bin_ = dir_.path() / "bin";
    fs::path old_cwd_;
    std::vector<std::int64_t> started_;
    int counter_ = 0;
};

TEST_F(DaemonProcess, StartsHiddenWithTheCommandLineAndEndsTheStaleOne) {
    const std::string name = unique_name("bvd");
    const std::string path = fake_daemon(name);
    // Another program's daemon of the same name, in a folder of its own.
    fs::create_directories(bin_ / "other");
    const std::int64_t bystander = start(fake_daemon("other/" + name));
    ASSERT_TRUE(eventually([&] { return fs::exists(started_file(name)); }));  // it writes the same record
    fs::remove(started_file(name));
    const ConfigRecord config = ConfigRecord::from_json(
        Json::parse(R"({"global_speed_limit":2.5,"global_max_concurrent":3,"global_max_connections":8})"));
    const std::string secret = "0123456789abcdef0123456789abcdef";

    LogCapture log;
    Aria2Controller aria2(Aria2Controller::DEFAULT_RPC_URL, secret);
    const auto first = start_aria2_daemon(config, path, aria2);
    ASSERT_TRUE(first.has_value());
    started_.push_back(first->id);
    ASSERT_TRUE(eventually([&] { return fs::exists(started_file(name)); }));

    std::vector<std::string> expected = {fs::canonical(dir_.path()).string(), path};
    for (const std::string& arg : aria2_daemon_arguments(config, secret)) expected.push_back(arg);
    EXPECT_EQ(lines_of(started_file(name)), expected);
    const std::string fd = "/proc/" + std::to_string(first->id) + "/fd/";
    EXPECT_EQ(link_target(fd + "0"), "/dev/null");
    EXPECT_EQ(link_target(fd + "1"), "/dev/null");
    EXPECT_EQ(link_target(fd + "2"), "/dev/null");
    EXPECT_FALSE(fs::exists(fd + "3"));                                                 // nothing of ours is inherited
    EXPECT_EQ(::getsid(static_cast<pid_t>(first->id)), static_cast<pid_t>(first->id));  // no terminal of ours

    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[0].message, "Aria2c daemon process started with RPC Secret Lock. Path: " + path);

    // A second start ends the first daemon (and waits for it) before it starts the new one.
    fs::remove(started_file(name));
    const auto second = start_aria2_daemon(config, path, aria2);
    ASSERT_TRUE(second.has_value());
    started_.push_back(second->id);
    EXPECT_FALSE(alive(first->id));
    EXPECT_TRUE(eventually([&] { return fs::exists(started_file(name)); }));
    EXPECT_TRUE(alive(second->id));

    kill_existing_aria2(path);
    EXPECT_FALSE(alive(second->id));
    EXPECT_TRUE(alive(bystander)) << "another program's daemon of the same name is never touched";
}

TEST_F(DaemonProcess, AMissingExecutableIsLoggedAndTheProgramGoesOn) {
    LogCapture log;
    const std::string path = (bin_ / unique_name("bvm")).string();
    Aria2Controller aria2(Aria2Controller::DEFAULT_RPC_URL, "s");
    EXPECT_FALSE(start_aria2_daemon(ConfigRecord(), path, aria2).has_value());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_EQ(records[0].message.rfind("Failed to start Aria2c daemon: ", 0), 0u) << records[0].message;
}

// The forced end takes the processes of the program's own daemon file only: those started under
// its path (a link, as the build places aria2c beside the program) and those running that very
// file (a copy, reached through any path). Daemons of the same name that other programs started,
// from their own folders, are left alone.
TEST_F(DaemonProcess, ForcedEndTakesTheProgramsOwnDaemonOnly) {
    const std::string name = "aria2c.exe";
    for (const char* folder : {"program", "copied", "other", "other-copy"}) fs::create_directories(bin_ / folder);
    const std::string linked = fake_daemon(std::string("program/") + name);
    const fs::path copied = bin_ / "copied" / name;
    fs::copy_file(BRISVANE_FAKE_DAEMON, copied);
    fs::permissions(copied, fs::perms::owner_all);
    fs::create_directory_symlink(bin_ / "copied", bin_ / "copied-alias");
    const fs::path other_copy = bin_ / "other-copy" / name;
    fs::copy_file(BRISVANE_FAKE_DAEMON, other_copy);
    fs::permissions(other_copy, fs::perms::owner_all);

    const std::int64_t own_linked[] = {start(linked), start(linked)};
    const std::int64_t own_copied = start((bin_ / "copied-alias" / name).string());
    const std::int64_t other_linked = start(fake_daemon(std::string("other/") + name));
    const std::int64_t other_copied = start(other_copy.string());

    kill_existing_aria2(linked);
    for (std::int64_t pid : own_linked) EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(alive(own_copied));
    EXPECT_TRUE(alive(other_linked));
    EXPECT_TRUE(alive(other_copied));

    kill_existing_aria2(copied.string());
    EXPECT_FALSE(alive(own_copied)) << "the copy runs the program's own file, whatever path reached it";
    EXPECT_TRUE(alive(other_linked));
    EXPECT_TRUE(alive(other_copied));

    // A path that names nothing, or no path: nothing happens.
    kill_existing_aria2((bin_ / unique_name("bvn")).string());
    platform::kill_program_processes("");
    EXPECT_TRUE(alive(other_linked));
    EXPECT_TRUE(alive(other_copied));
}

}  // namespace
}  // namespace brisvane
