#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace brisvane::platform {

StreamSocket::~StreamSocket() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

StreamSocket& StreamSocket::operator=(StreamSocket&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

std::size_t StreamSocket::read_some(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(handle_), data, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

bool StreamSocket::write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void StreamSocket::shut_down() {
    if (handle_ >= 0) ::shutdown(static_cast<int>(handle_), SHUT_RDWR);
}

LoopbackServerSocket::LoopbackServerSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string error = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + error);
    }
    handle_ = fd;
    port_ = ntohs(address.sin_port);
}

LoopbackServerSocket::~LoopbackServerSocket() {
    close();
}

std::optional<StreamSocket> LoopbackServerSocket::accept() {
    for (;;) {
        const int fd = ::accept4(static_cast<int>(handle_.load()), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return StreamSocket(fd);
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return std::nullopt;
    }
}

void LoopbackServerSocket::close() {
    const std::intptr_t handle = handle_.exchange(-1);
    if (handle < 0) return;
    // shutdown wakes a thread blocked in accept; the descriptor is released afterwards.
    ::shutdown(static_cast<int>(handle), SHUT_RDWR);
    ::close(static_cast<int>(handle));
}

}  // namespace brisvane::platform
