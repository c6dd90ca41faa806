// POSIX stand-ins for the named mutex and the hand-over channel. The "mutex" is an exclusive
// flock on a lock file of that name in the user's runtime folder: the kernel releases it when the
// process dies, so a crash leaves no stale lock. The channel is a Unix socket beside it, in that
// folder of the user's own (mode 0700); both ends also check that the other runs as this user.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/logging.h"
#include "platform/posix/xdg_dirs.h"

namespace brisvane::platform {

namespace {

constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kReply = "ok\n";
// How long one side waits for the other's few bytes before it gives the connection up.
constexpr auto kExchangeLimit = std::chrono::seconds(2);

// The folder of the lock files: $XDG_RUNTIME_DIR (private to the user, emptied at log-out), else
// the program's data folder.
std::string lock_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
    const std::string data = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (data.empty()) throw std::runtime_error("cannot find the home folder");
    const std::string folder = data + "/brisvane";
    make_folders(folder, 0700);
    return folder;
}

bool plain_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos;
}

sockaddr_un channel_address(const std::string& name) {
    if (!plain_name(name)) throw std::runtime_error("not a channel name: " + name);
    const std::string path = lock_folder() + "/" + name + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("channel path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// True when the other end of `fd` runs as this user.
bool peer_is_this_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

void set_exchange_limit(int fd, std::chrono::milliseconds limit) {
    const auto ms = std::max<long long>(limit.count(), 1);
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads what the other end sends, up to `wanted.size()` bytes or the end; true when it is
// exactly `wanted`.
bool receive(int fd, std::string_view wanted) {
    std::string got;
    char buffer[16];
    while (got.size() < wanted.size()) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, wanted.size() - got.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got == wanted;
}

bool send_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class PosixShowRequestListener final : public ShowRequestListener {
public:
    PosixShowRequestListener(const std::string& name, std::function<void()> on_show) : on_show_(std::move(on_show)) {
        const sockaddr_un address = channel_address(name);
        path_ = address.sun_path;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
        // The caller holds the named mutex: a socket file left there belongs to an instance
        // that has ended.
        ::unlink(path_.c_str());
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            const int error = errno;
            ::close(listener_);
            throw std::runtime_error("cannot listen on " + path_ + ": " + std::strerror(error));
        }
        ::chmod(path_.c_str(), 0600);
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            const int error = errno;
            ::close(listener_);
            ::unlink(path_.c_str());
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(error));
        }
        thread_ = std::thread([this] { serve(); });
    }

    ~PosixShowRequestListener() override {
        const char stop = 1;
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(path_.c_str());
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            Socket client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0 || !peer_is_this_user(client.get())) continue;
            set_exchange_limit(client.get(), std::chrono::duration_cast<std::chrono::milliseconds>(kExchangeLimit));
            if (!receive(client.get(), kRequest)) continue;
            try {
                on_show_();
            } catch (const std::exception& e) {
                log_error(std::string("Failed to show the window for another start: ") + e.what());
            }
            send_all(client.get(), kReply);
        }
    }

    std::function<void()> on_show_;
    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

unsigned long create_named_mutex(const std::string& name) {
    if (!plain_name(name)) return EINVAL;
    const std::string path = lock_folder() + "/" + name + ".lock";
    // Close-on-exec: a child (the download daemon) must never inherit the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<unsigned long>(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;  // held until the process ends
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? ERROR_ALREADY_EXISTS_CODE : static_cast<unsigned long>(error);
}

std::unique_ptr<ShowRequestListener> listen_for_show_requests(const std::string& name, std::function<void()> on_show) {
    return std::make_unique<PosixShowRequestListener>(name, std::move(on_show));
}

bool request_show(const std::string& name, std::chrono::milliseconds limit) {
    sockaddr_un address{};
    try {
        address = channel_address(name);
    } catch (const std::exception&) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Socket channel(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (channel.get() < 0) return false;
        if (::connect(channel.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (!peer_is_this_user(channel.get())) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            set_exchange_limit(channel.get(), std::max(left, std::chrono::milliseconds(kExchangeLimit)));
            return send_all(channel.get(), kRequest) && receive(channel.get(), kReply);
        }
        // Not listening yet: the running instance may still be starting.
        if (errno != ENOENT && errno != ECONNREFUSED) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace brisvane::platform
