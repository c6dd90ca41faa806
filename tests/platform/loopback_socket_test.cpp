// The loopback connections of the program's local relays: a thread that waits on one is woken by
// another thread that ends it, as a relay's stop relies on. The same cases for both
// implementations.
#include "platform/loopback_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/inet.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace brisvane::test {
namespace {

using namespace std::chrono_literals;

// A client connection of the test's own (closed when destroyed).
class Client {
public:
    explicit Client(int port) {
        handle_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const sockaddr_in address = testing::loopback(port);
        if (::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the loopback socket");
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Waits for one byte from the other end; false when none comes.
    bool receive_byte() {
        char byte;
        return ::recv(handle_, &byte, 1, 0) == 1;
    }

    void close() {
#ifdef _WIN32
        if (handle_ != INVALID_SOCKET) ::closesocket(handle_);
        handle_ = INVALID_SOCKET;
#else
        if (handle_ >= 0) ::close(handle_);
        handle_ = -1;
#endif
    }

private:
#ifdef _WIN32
    SOCKET handle_ = INVALID_SOCKET;
#else
    int handle_ = -1;
#endif
};

// Runs `blocked` on a thread of its own, then `wake` here, and waits for `blocked` to return.
// False when it did not return within a minute; `unblock` then ends the wait another way, so
// that the thread can be joined.
bool returns_when_woken(const std::function<void()>& blocked, const std::function<void()>& wake,
                        const std::function<void()>& unblock) {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::thread thread([&] {
        blocked();
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
        changed.notify_all();
    });
    wake();
    bool in_time;
    {
        std::unique_lock<std::mutex> lock(mutex);
        in_time = changed.wait_for(lock, 60s, [&] { return returned; });
    }
    if (!in_time) unblock();
    thread.join();
    return in_time;
}

// A reader or a writer that waits on an idle peer returns once another thread shuts the socket
// down, and so does every later call. The writer is shut down while it surely waits: its one
// call has begun to send. The reader may be shut down before it begins to wait.
TEST(LoopbackSocket, ShutDownWakesAThreadThatWaitsOnTheConnection) {
    struct Case {
        std::string what;
        std::function<bool(platform::StreamSocket&)> call;  // true when it failed as it should
        bool peer_sees_the_call;                            // the client receives a byte of it
    };
    const std::vector<Case> cases = {
        {"read",
         [](platform::StreamSocket& s) {
             char byte;
             return s.read_some(&byte, 1) == 0;
         },
         false},
        // More than the system buffers of both ends hold: the writer waits for the idle peer.
        {"write",
         [](platform::StreamSocket& s) {
             const std::string block(64 << 20, 'x');
             return !s.write_all(block.data(), block.size());
         },
         true},
    };
    for (const auto& c : cases) {
        platform::LoopbackServerSocket listener;
        Client client(listener.port());
        std::optional<platform::StreamSocket> accepted = listener.accept();
        ASSERT_TRUE(accepted) << c.what;
        bool failed = false;
        const auto shut_down_while_it_waits = [&] {
            if (c.peer_sees_the_call) {
                EXPECT_TRUE(client.receive_byte()) << c.what;
            }
            accepted->shut_down();
        };
        EXPECT_TRUE(
            returns_when_woken([&] { failed = c.call(*accepted); }, shut_down_while_it_waits, [&] { client.close(); }))
            << c.what << " still waits after shut_down";
        EXPECT_TRUE(failed) << c.what;
        EXPECT_TRUE(c.call(*accepted)) << c.what << " after shut_down";
    }
}

}  // namespace
}  // namespace brisvane::test
