/*
 * Tests loopback_listener, which reports who holds a TCP port that accepts connections to
 * 127.0.0.1. Listener opens a socket on the given address and port 0, so the system chooses a free
 * port, and reads that port back. The test then asks about it with this process's id and with
 * another id. Under Wine the TCP table gives no owners, so the expected results change.
 */
#include "platform/tcp_listener.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

namespace brisvane::platform {
namespace {

using Owner = LoopbackListener::Owner;

struct Winsock {
    // Each test starts Winsock once, and the destructor balances it with WSACleanup.
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

class Listener {
public:
    explicit Listener(const char* address) {
        // A colon marks an IPv6 address, which selects the socket family and the sockaddr layout.
        const bool v6 = std::string(address).find(':') != std::string::npos;
        s_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Zeroing the storage leaves the port at 0, so bind takes any free port.
        sockaddr_storage storage{};
        int len;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &a->sin6_addr);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &a->sin_addr);
            len = sizeof *a;
        }
        // The socket listens but never accepts; it only has to appear in the TCP table.
        if (::bind(s_, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(s_, 4) != 0)
            throw std::runtime_error(std::string("cannot listen on ") + address);
        ::getsockname(s_, reinterpret_cast<sockaddr*>(&storage), &len);
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ~Listener() { ::closesocket(s_); }
    int port() const { return port_; }

private:
    SOCKET s_ = INVALID_SOCKET;
    int port_ = 0;
};

// Wine's TCP table names no owning process (process 0 for every socket).
bool table_names_owners() {
    // Only Wine's ntdll exports wine_get_version, so finding it means the table's owners cannot be
    // read.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

TEST(WindowsLoopbackListener, TellsWhichProcessHoldsThePort) {
    Winsock winsock;
    const std::int64_t self = GetCurrentProcessId();
    // The IPv4 loopback address and both wildcard addresses all accept connections to 127.0.0.1.
    for (const char* address : {"127.0.0.1", "0.0.0.0", "::"}) {
        Listener l(address);
        const auto mine = loopback_listener(l.port(), self);
        // A different expected id makes the real holder, this process, count as another one, whose
        // id is reported.
        const auto theirs = loopback_listener(l.port(), self + 4);
        EXPECT_EQ(theirs.owner, Owner::Other) << address;
        if (table_names_owners()) {
            EXPECT_EQ(mine.owner, Owner::Expected) << address;
            EXPECT_EQ(theirs.other_pid, self) << address;
        } else {  // an owner that cannot be told is never taken for the expected one
            // With every owner given as 0, even this process's own socket counts as Other, and no
            // pid is given.
            EXPECT_EQ(mine.owner, Owner::Other) << address;
            EXPECT_FALSE(theirs.other_pid.has_value()) << address;
        }
    }
    // Sockets that never get a connection to 127.0.0.1, and a port nobody holds.
    Listener v6_loopback("::1");
    EXPECT_EQ(loopback_listener(v6_loopback.port(), self).owner, Owner::None);
    Listener other_loopback("127.0.0.2");
    EXPECT_EQ(loopback_listener(other_loopback.port(), self).owner, Owner::None);
    int closed = 0;
    {
        Listener l("127.0.0.1");
        closed = l.port();
    }
    // The port was freed when its Listener closed its socket at the end of the block.
    EXPECT_EQ(loopback_listener(closed, self).owner, Owner::None);
}

}  // namespace
}  // namespace brisvane::platform
