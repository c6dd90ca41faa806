#pragma once
// Building blocks for test fixtures that run real servers on loopback.
//
//   TempDir dir;                              // mkdtemp under $TMPDIR (or /tmp), mode 0755,
//   dir.path() / "x";                         // removed with everything in it on destruction
//   int port = free_loopback_port();          // a port on 127.0.0.1 nothing listens on now
//   RefusedPort refused;                      // 127.0.0.1:refused.port() refuses connections
//                                             // for as long as the object lives
//   ServerProcess p({"/usr/sbin/nginx", "-p", ...}, dir.path() / "server.log");
//   wait_for_port(port, p, 10s);              // true once the port accepts connections
//   p.stop();                                 // SIGTERM to the PID it started, then SIGKILL
//
// Nothing here ever signals a process it did not start itself.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace brisvane::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "brisvane-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int free_loopback_port();

// Holds a socket bound to a loopback port without listening on it: connections to that port
// are refused (RST) while the object lives, and no other program can take the port meanwhile.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A child process started by a test, with standard input from /dev/null and standard output
// and error appended to `log_file`. Stopped (SIGTERM, then SIGKILL after 5 s) on destruction.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                  const std::vector<std::pair<std::string, std::string>>& extra_env = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int pid() const { return pid_; }
    // True while the child has not exited (reaps it when it has).
    bool running();
    // Ends the child we started and waits for it. Idempotent.
    void stop();
    // Waits for the child to exit by itself; its exit status (-1 when killed by a signal).
    int wait();
    // Everything the child wrote so far.
    std::string log() const;

private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::filesystem::path log_file_;
};

// Waits until 127.0.0.1:port accepts a TCP connection. Gives up early when `process` exits.
bool wait_for_port(int port, ServerProcess& process, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Runs a short helper program to its end; returns its exit status (-1 when it could not run).
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log_file);

// Recursively makes a tree readable by other users (folders 0755, files 0644), so a server
// whose workers run as an unprivileged user can serve it.
void make_world_readable(const std::filesystem::path& root);

// Reads a whole file; an empty text when it does not exist.
std::string read_file(const std::filesystem::path& file);

}  // namespace brisvane::testing
