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
//
// Windows test programs (cross-built, run under Wine) start Windows programs themselves. A
// program named by an absolute POSIX path ("/usr/sbin/apache2") is one of the machine Wine runs
// on: a Windows program can start it but neither read its output nor learn its exit status, so
// it is started by the host launcher (tests/support/host_launcher.py) that scripts/test-windows.sh
// runs beside the tests and names in BRISVANE_TEST_HOST_LAUNCHER ("127.0.0.1:<port> <token>").
// Paths handed to such a program go through host_path().
#include <chrono>
#include <cstdint>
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

// A TCP socket bound to a free port on 127.0.0.1, closed on destruction. Listening, it takes
// connections (the system completes them) and never answers; not listening, connections to its
// port are refused (RST). Either way no other program can take the port while it lives.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int free_loopback_port();

// True when 127.0.0.1:port accepts a TCP connection now.
bool port_accepts(int port);

// Connections to 127.0.0.1:port() are refused for as long as the object lives.
class RefusedPort {
public:
    int port() const { return socket_.port(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

private:
    LoopbackSocket socket_{false};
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
    // Ends the child at once, without the time to end by itself that stop() gives, and waits.
    void kill();
    // Waits for the child to exit by itself; its exit status (-1 when killed by a signal).
    int wait();
    // Everything the child wrote so far.
    std::string log() const;

private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::filesystem::path log_file_;
    [[maybe_unused]] std::intptr_t handle_ = 0;  // Windows: the process handle (0 for a program of the host)
};

// Waits until 127.0.0.1:port accepts a TCP connection. Gives up early when `process` exits.
bool wait_for_port(int port, ServerProcess& process, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Runs a short helper program to its end; returns its exit status (-1 when it could not run).
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log_file);

// Recursively makes a tree readable by other users (folders 0755, files 0644), so a server
// whose workers run as an unprivileged user can serve it.
void make_world_readable(const std::filesystem::path& root);

// `path` as the machine's own programs name it: unchanged on POSIX systems; under Wine the
// POSIX path of the file (Z:\tmp\x is /tmp/x).
std::string host_path(const std::filesystem::path& path);

// This process's id (as the system's process tools and aria2's --stop-with-process take it).
int current_process_id();

// True when the machine's own programs run as root (servers then drop to an unprivileged user).
bool host_runs_as_root();

// Makes `link` a symbolic link to the folder `target` (taken as given: relative to the link's
// folder when relative), as the servers of the machine see it. Wine makes no symbolic links: a
// Windows test asks the host launcher.
void make_host_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

// The process table of the machine the servers run on (/proc; under Wine the same folder seen
// through the drive that shows the machine's files).
std::filesystem::path host_proc_dir();

// Reads a whole file; an empty text when it does not exist.
std::string read_file(const std::filesystem::path& file);

}  // namespace brisvane::testing
