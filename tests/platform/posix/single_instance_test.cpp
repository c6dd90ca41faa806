// The POSIX single instance: the lock file that stands for the named mutex, and the channel on
// which a later start asks the running instance for its window.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "env_fixture.h"
#include "support/show_counter.h"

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

using Shows = brisvane::testing::ShowCounter;

using ShowChannel = LockFile;

// A later start, another process, asks the running instance for its window: the listener's
// action runs once per request, and the start learns that its request was taken.
TEST_F(ShowChannel, ALaterStartsRequestRunsTheShowAction) {
    Shows shows;
    const auto listener = listen_for_show_requests("Brisvane_Test_Channel", shows.action());
    const pid_t later = ::fork();
    if (later == 0) ::_exit(request_show("Brisvane_Test_Channel", 10s) ? 0 : 1);
    int status = -1;
    ::waitpid(later, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(shows.count(), 1);
    EXPECT_TRUE(request_show("Brisvane_Test_Channel", 0ms));
    EXPECT_EQ(shows.count(), 2);
    // The channel lies in the user's own runtime folder, open to this user alone.
    const fs::path socket = runtime_ / "Brisvane_Test_Channel.sock";
    ASSERT_TRUE(fs::is_socket(socket));
    EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// No instance listens (none runs, or its listener has ended): nothing takes the request. A socket
// file that an ended instance left behind is taken over by the next one.
TEST_F(ShowChannel, WithoutAListeningInstanceNothingTakesTheRequest) {
    EXPECT_FALSE(request_show("Brisvane_Test_None", 0ms));
    Shows shows;
    { const auto ended = listen_for_show_requests("Brisvane_Test_Gone", shows.action()); }
    EXPECT_FALSE(request_show("Brisvane_Test_Gone", 0ms));
    const pid_t crashed = ::fork();
    if (crashed == 0) {
        const auto left = listen_for_show_requests("Brisvane_Test_Gone", [] {});
        ::_exit(0);  // no clean-up: its socket file stays
    }
    ::waitpid(crashed, nullptr, 0);
    ASSERT_TRUE(fs::exists(runtime_ / "Brisvane_Test_Gone.sock"));
    EXPECT_FALSE(request_show("Brisvane_Test_Gone", 0ms));
    const auto next = listen_for_show_requests("Brisvane_Test_Gone", shows.action());
    EXPECT_TRUE(request_show("Brisvane_Test_Gone", 0ms));
    EXPECT_EQ(shows.count(), 1);
}

// A start that comes while the running instance is starting still waits for it to listen.
TEST_F(ShowChannel, ARequestWaitsForAnInstanceThatIsStillStarting) {
    Shows shows;
    std::optional<bool> taken;
    std::thread later([&] { taken = request_show("Brisvane_Test_Starting", 10s); });
    const auto listener = listen_for_show_requests("Brisvane_Test_Starting", shows.action());
    later.join();
    EXPECT_EQ(taken, true);
    EXPECT_EQ(shows.count(), 1);
}

// Whatever else reaches the channel is dropped: only the request itself shows the window.
TEST_F(ShowChannel, AnythingButTheRequestIsDropped) {
    Shows shows;
    const auto listener = listen_for_show_requests("Brisvane_Test_Other", shows.action());
    for (const std::string text :
         {std::string("rm -rf ~\n"), std::string("sho"), std::string("show"), std::string(4096, 'x')}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (runtime_ / "Brisvane_Test_Other.sock").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char reply[8];
        EXPECT_LE(::recv(fd, reply, sizeof reply, 0), 0) << "no answer to " << text.substr(0, 20);
        ::close(fd);
    }
    EXPECT_EQ(shows.count(), 0);
    EXPECT_TRUE(request_show("Brisvane_Test_Other", 0ms));
    EXPECT_EQ(shows.count(), 1);
}

TEST_F(ShowChannel, NamesThatAreNoFileNameTakeNothing) {
    EXPECT_THROW(listen_for_show_requests("a/b", [] {}), std::runtime_error);
    EXPECT_FALSE(request_show("a/b", 0ms));
}

}  // namespace
}  // namespace brisvane::platform
