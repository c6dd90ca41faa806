// The daemon's start and the forced end of stale daemons. Every process here is a stand-in
// started by the test under an image name of its own, so the forced end can touch nothing else.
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
using Json = nlohmann::ordered_json;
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

    // An image name of this test's own: unique per process and call.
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
    const std::string bystander_name = unique_name("bvo");
    const std::int64_t bystander = start(fake_daemon(bystander_name));
    const Json config =
        Json::parse(R"({"global_speed_limit":2.5,"global_max_concurrent":3,"global_max_connections":8})");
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

    kill_existing_aria2(name);
    EXPECT_FALSE(alive(second->id));
    EXPECT_TRUE(alive(bystander));  // another image name is never touched
}

TEST_F(DaemonProcess, AMissingExecutableIsLoggedAndTheProgramGoesOn) {
    LogCapture log;
    const std::string path = (bin_ / unique_name("bvm")).string();
    Aria2Controller aria2(Aria2Controller::DEFAULT_RPC_URL, "s");
    EXPECT_FALSE(start_aria2_daemon(Json::object(), path, aria2).has_value());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_EQ(records[0].message.rfind("Failed to start Aria2c daemon: ", 0), 0u) << records[0].message;
}

TEST_F(DaemonProcess, ForcedEndMatchesCopiesLinksAndLongNamesOnly) {
    // A copy under the name (its executable file bears it) and a link (started under it).
    const std::string copy_name = unique_name("bvc");
    const fs::path copy = bin_ / copy_name;
    fs::copy_file(BRISVANE_FAKE_DAEMON, copy);
    fs::permissions(copy, fs::perms::owner_all);
    const std::int64_t copied = start(copy.string());
    const std::int64_t linked = start(fake_daemon(copy_name + "l"));

    // Names longer than the kernel keeps: the same first 15 characters, different ends.
    const std::string long_name = unique_name("brisvane-long-name-");
    const std::string decoy_name = long_name + "x";
    const std::int64_t target = start(fake_daemon(long_name));
    const std::int64_t decoy = start(fake_daemon(decoy_name));
    ASSERT_TRUE(eventually([&] {
        return fs::exists(started_file(copy_name)) && fs::exists(started_file(long_name)) &&
               fs::exists(started_file(decoy_name)) && fs::exists(started_file(copy_name + "l"));
    }));

    platform::kill_processes_by_image_name(copy_name);
    EXPECT_FALSE(alive(copied));
    EXPECT_TRUE(alive(linked));
    platform::kill_processes_by_image_name(long_name);
    EXPECT_FALSE(alive(target));
    EXPECT_TRUE(alive(decoy));

    // Nothing of that name, no name, or a path: nothing happens.
    platform::kill_processes_by_image_name(unique_name("bvn"));
    platform::kill_processes_by_image_name("");
    platform::kill_processes_by_image_name(bin_.string() + "/" + decoy_name);
    EXPECT_TRUE(alive(decoy));
    EXPECT_TRUE(alive(linked));
}

}  // namespace
}  // namespace brisvane
