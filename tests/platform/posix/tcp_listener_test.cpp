/*
 * Tests loopback_listener, which is given a port and an expected process id and reports whether
 * that process, another process (with its id) or nobody listens there for connections to
 * 127.0.0.1. A small Listener class opens a real listening socket on a kernel-chosen port. Asking
 * with this process's own id gives Expected, and asking with a different id gives Other naming
 * this process. The second test forks a child that listens and passes its port back through a
 * pipe, so the lookup sees a foreign owner that then goes away.
 */
#include "platform/tcp_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace brisvane::platform {
namespace {

using Owner = LoopbackListener::Owner;

// A listening socket of this process on `address` (IPv4 or IPv6 text), port chosen by the
// kernel unless given.
class Listener {
public:
    explicit Listener(const char* address, int port = 0, bool v6only = false) {
        const bool v6 = std::strchr(address, ':') != nullptr;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage storage{};
        socklen_t len;
        if (v6) {
            const int only = v6only ? 1 : 0;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET6, address, &a->sin6_addr);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, address, &a->sin_addr);
            len = sizeof *a;
        }
        // Port 0 lets the kernel choose a free port; a failed bind or listen throws with errno's
        // text.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd_, 4) != 0)
            throw std::runtime_error(std::string("cannot listen on ") + address + ": " + std::strerror(errno));
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &len);
        // getsockname reads back the port the kernel actually chose, converted from network byte
        // order.
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(LoopbackListener, TellsWhichProcessHoldsThePort) {
    // self + 100000 serves only as an id that differs from this process.
    const std::int64_t self = ::getpid();
    for (const char* address : {"127.0.0.1", "0.0.0.0", "::", "::ffff:127.0.0.1"}) {
        Listener l(address);
        const auto mine = loopback_listener(l.port(), self);
        EXPECT_EQ(mine.owner, Owner::Expected) << address;
        const auto theirs = loopback_listener(l.port(), self + 100000);
        EXPECT_EQ(theirs.owner, Owner::Other) << address;
        EXPECT_EQ(theirs.other_pid, self) << address;
    }
    // Sockets that never get a connection to 127.0.0.1, and a port nobody holds.
    Listener v6_loopback("::1");
    EXPECT_EQ(loopback_listener(v6_loopback.port(), self + 100000).owner, Owner::None);
    Listener other_loopback("127.0.0.2");
    EXPECT_EQ(loopback_listener(other_loopback.port(), self + 100000).owner, Owner::None);
}

TEST(LoopbackListener, AnotherProcessOnThePortIsNamed) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Listener l("127.0.0.1");
        const int port = l.port();
        (void)!::write(ready[1], &port, sizeof port);
        ::pause();
        ::_exit(0);
    }
    int port = 0;
    // A full int on the pipe means the child is already listening before the lookup runs.
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    const auto seen = loopback_listener(port, ::getpid());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(seen.owner, Owner::Other);
    EXPECT_EQ(seen.other_pid, child);
    // After waitpid the child's socket has closed with it, so even its own id finds no owner.
    EXPECT_EQ(loopback_listener(port, child).owner, Owner::None);  // gone with its process
}

}  // namespace
}  // namespace brisvane::platform
