// The listening sockets from /proc/net/tcp and /proc/net/tcp6, their owners from the socket
// links in /proc/<pid>/fd (only the processes of this user can be seen).
#include "platform/tcp_listener.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brisvane::platform {
namespace {

constexpr const char* kListen = "0A";
// Local addresses as the kernel writes them (32-bit words in host order, here little-endian).
constexpr const char* kIpv4Loopback = "0100007F";
constexpr const char* kIpv4Any = "00000000";
constexpr const char* kIpv6Any = "00000000000000000000000000000000";
constexpr const char* kIpv6MappedLoopback = "0000000000000000FFFF00000100007F";

// The inodes of the sockets in `table` that listen on one of `addresses` at `port`.
void listening_inodes(const char* table, const std::vector<std::string>& addresses, int port,
                      std::set<std::string>& out) {
    std::ifstream in(table);
    if (!in) throw std::runtime_error(std::string("cannot read ") + table);
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, "%04X", static_cast<unsigned>(port));
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != kListen) continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || local.substr(colon + 1) != port_hex) continue;
        const std::string address = local.substr(0, colon);
        for (const auto& a : addresses)
            if (address == a) out.insert(inode);
    }
}

// The socket inodes among `wanted` that process `pid` holds open.
std::set<std::string> held_by(const std::string& pid, const std::set<std::string>& wanted) {
    std::set<std::string> found;
    const std::string dir = "/proc/" + pid + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        char target[64];
        const std::string link = dir + "/" + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(n));
        if (text.rfind("socket:[", 0) != 0 || text.back() != ']') continue;
        const std::string inode = text.substr(8, text.size() - 9);
        if (wanted.count(inode)) found.insert(inode);
    }
    closedir(d);
    return found;
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

LoopbackListener loopback_listener(int port, std::int64_t expected_pid) {
    std::set<std::string> inodes;
    listening_inodes("/proc/net/tcp", {kIpv4Loopback, kIpv4Any}, port, inodes);
    // A system without IPv6 has no such table.
    if (std::ifstream("/proc/net/tcp6"))
        listening_inodes("/proc/net/tcp6", {kIpv6Any, kIpv6MappedLoopback}, port, inodes);

    LoopbackListener result;
    if (inodes.empty()) return result;
    std::set<std::string> others = inodes;
    for (const auto& inode : held_by(std::to_string(expected_pid), inodes)) others.erase(inode);
    if (others.empty()) {
        result.owner = LoopbackListener::Owner::Expected;
        return result;
    }
    result.owner = LoopbackListener::Owner::Other;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            if (!all_digits(e->d_name) || std::to_string(expected_pid) == e->d_name) continue;
            if (!held_by(e->d_name, others).empty()) {
                result.other_pid = std::stoll(e->d_name);
                break;
            }
        }
        closedir(d);
    }
    return result;
}

}  // namespace brisvane::platform
