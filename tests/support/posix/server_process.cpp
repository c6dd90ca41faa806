// The POSIX half of support/server_process.h.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/aria2_fixture.h"
#include "support/inet.h"
#include "support/server_process.h"

extern char** environ;

namespace brisvane::testing {
namespace fs = std::filesystem;

// Binding to port 0 makes the kernel pick a free loopback port, which getsockname reads back.
// SOCK_CLOEXEC keeps the socket out of spawned servers. A listening socket queues up to 16
// connections, and a non-listening one only holds the port while it lives.
LoopbackSocket::LoopbackSocket(bool listening) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in addr = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(fd, 16) != 0)) {
        const int e = errno;
        ::close(fd);
        throw std::system_error(e, std::generic_category(), "bind/listen on loopback");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    socket_ = fd;
    port_ = ntohs(addr.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
    if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

// True only when something accepts a TCP connection on the port right now; the socket is closed at
// once without sending data.
bool port_accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr = loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// mkdtemp replaces the trailing XXXXXX in place and needs a writable NUL-terminated buffer, hence
// the copy.
TempDir::TempDir(const std::string& prefix) {
    fs::path base = fs::temp_directory_path();
    std::string templ = (base / (prefix + "XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = buf.data();
    // Servers whose workers run as an unprivileged user must be able to enter it.
    ::chmod(path_.c_str(), 0755);
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const fs::path& log_file,
                             const std::vector<std::pair<std::string, std::string>>& extra_env)
    : log_file_(log_file) {
    if (argv.empty()) throw std::invalid_argument("ServerProcess: empty command");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The child gets the parent's environment minus each variable named in extra_env, then the
    // extra values. With {"HOME", "/x"}, "HOME=..." is dropped, "HOMEDIR=..." is kept because the
    // match includes "=", and "HOME=/x" is appended.
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool overridden = false;
        for (const auto& [k, v] : extra_env)
            if (entry.rfind(k + "=", 0) == 0) overridden = true;
        if (!overridden) env_store.push_back(entry);
    }
    for (const auto& [k, v] : extra_env) env_store.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The child reads /dev/null and appends stdout and stderr to log_file; fd 2 is duplicated from
    // fd 1 only after fd 1 is opened, so the order of these actions matters.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a terminal's Ctrl-C reaches the test first; we still only
    // ever signal the one PID we started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path; it returns an error number
    // instead of setting errno.
    int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + argv[0]);
    pid_ = pid;
}

ServerProcess::~ServerProcess() {
    stop();
}

// A nonblocking waitpid that reaps an exited child and keeps its status, so later calls and wait()
// do not wait again.
bool ServerProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = status;
        return false;
    }
    return true;
}

// Sends SIGTERM and polls every 10 ms for up to 5 seconds, then falls back to SIGKILL through
// kill().
void ServerProcess::stop() {
    if (pid_ <= 0 || reaped_) return;
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
}

// Blocks until the killed child is reaped.
void ServerProcess::kill() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
    reaped_ = true;
}

int ServerProcess::wait() {
    if (pid_ > 0 && !reaped_) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
        reaped_ = true;
    }
    // The exit code of a normal exit, or -1 when the child ended by a signal.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string ServerProcess::log() const {
    return read_file(log_file_);
}

// Directories get 0755 and files 0644. Symlinks are skipped, so no chmod reaches their targets,
// and errors are not reported.
void make_world_readable(const fs::path& root) {
    std::error_code ec;
    ::chmod(root.c_str(), 0755);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto& p = it->path();
        if (it->is_symlink(ec)) continue;
        ::chmod(p.c_str(), it->is_directory(ec) ? 0755 : 0644);
    }
}

std::string host_path(const fs::path& path) {
    return path.string();
}

int current_process_id() {
    return static_cast<int>(::getpid());
}

// Splits PATH on ':' and returns the first executable aria2c, or "" when there is none. For
// "/a::/b" it tries /a, skips the empty entry, then tries /b; without PATH it searches /usr/bin
// and /bin.
std::string system_aria2c() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // The "<=" lets the entry after the last ':' be read.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        const fs::path candidate = fs::path(dir) / "aria2c";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

bool host_runs_as_root() {
    return ::geteuid() == 0;
}

void make_host_folder_link(const fs::path& target, const fs::path& link) {
    fs::create_directory_symlink(target, link);
}

fs::path host_proc_dir() {
    return "/proc";
}

}  // namespace brisvane::testing
