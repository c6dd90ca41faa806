// The listening sockets and their owning processes from the IP helper's TCP tables.
#include "platform/tcp_listener.h"

// winsock2.h before iphlpapi.h, which needs its types.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace brisvane::platform {
namespace {

// The table of one address family's listening sockets with their owners.
std::vector<unsigned char> listener_table(ULONG family) {
    std::vector<unsigned char> buffer(16 * 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD status = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (status == NO_ERROR) return buffer;
        if (status != ERROR_INSUFFICIENT_BUFFER)
            throw std::runtime_error("cannot read the TCP table (error " + std::to_string(status) + ")");
        buffer.resize(size + 1024);
    }
    throw std::runtime_error("cannot read the TCP table: it keeps growing");
}

std::uint16_t port_of(DWORD local_port) {
    const auto p = static_cast<std::uint16_t>(local_port & 0xFFFF);
    return static_cast<std::uint16_t>((p >> 8) | (p << 8));  // network byte order
}

// A table without owners (Wine's reports process 0 for every socket) leaves the owner unknown:
// another program, as far as the caller can tell.
void note(LoopbackListener& result, DWORD owner, std::int64_t expected_pid) {
    if (owner != 0 && static_cast<std::int64_t>(owner) == expected_pid) {
        if (result.owner == LoopbackListener::Owner::None) result.owner = LoopbackListener::Owner::Expected;
    } else if (result.owner != LoopbackListener::Owner::Other) {
        result.owner = LoopbackListener::Owner::Other;
        if (owner != 0) result.other_pid = static_cast<std::int64_t>(owner);
    }
}

}  // namespace

LoopbackListener loopback_listener(int port, std::int64_t expected_pid) {
    LoopbackListener result;
    const auto v4 = listener_table(AF_INET);
    const auto* t4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    const DWORD loopback = htonl(INADDR_LOOPBACK);
    for (DWORD i = 0; i < t4->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = t4->table[i];
        if (port_of(row.dwLocalPort) != port) continue;
        if (row.dwLocalAddr == loopback || row.dwLocalAddr == INADDR_ANY) note(result, row.dwOwningPid, expected_pid);
    }
    const auto v6 = listener_table(AF_INET6);
    const auto* t6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    static const unsigned char any[16] = {};
    static const unsigned char mapped_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    for (DWORD i = 0; i < t6->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = t6->table[i];
        if (port_of(row.dwLocalPort) != port) continue;
        if (std::memcmp(row.ucLocalAddr, any, 16) == 0 || std::memcmp(row.ucLocalAddr, mapped_loopback, 16) == 0)
            note(result, row.dwOwningPid, expected_pid);
    }
    return result;
}

}  // namespace brisvane::platform
