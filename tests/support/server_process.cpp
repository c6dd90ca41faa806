/*
 * Platform-independent test helpers: removing temporary folders, waiting for a spawned server's
 * port, picking a free loopback port, running a program to completion and reading a whole file.
 */
#include "support/server_process.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace brisvane::testing {
namespace fs = std::filesystem;

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Polls every 20 ms and gives up early once the process has exited.
bool wait_for_port(int port, ServerProcess& process, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (port_accepts(port)) return true;
        if (!process.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int free_loopback_port() {
    return LoopbackSocket(false).port();
}

int run_program(const std::vector<std::string>& argv, const fs::path& log_file) {
    ServerProcess p(argv, log_file);
    return p.wait();
}

// A file that cannot be opened yields "".
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace brisvane::testing
