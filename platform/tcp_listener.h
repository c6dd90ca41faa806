#pragma once
// Who listens on a TCP port of the loopback interface: the check that a client talks to the
// daemon it started, and not to another program that took the daemon's port.
#include <cstdint>
#include <optional>

namespace brisvane::platform {

struct LoopbackListener {
    enum class Owner {
        None,      // nothing listens where a connection to 127.0.0.1:port would arrive
        Expected,  // every such listening socket belongs to the expected process
        Other,     // one belongs to another process
    };
    Owner owner = Owner::None;
    // Other: that process, when this user may see it.
    std::optional<std::int64_t> other_pid;
};

// Looks at the listening sockets where a connection to 127.0.0.1:`port` may arrive: bound to
// 127.0.0.1 or to every IPv4 address, and IPv6 sockets bound to every address or to
// ::ffff:127.0.0.1 (a dual-stack socket takes IPv4 connections too). Throws std::runtime_error
// when the system's socket tables cannot be read.
LoopbackListener loopback_listener(int port, std::int64_t expected_pid);

}  // namespace brisvane::platform
