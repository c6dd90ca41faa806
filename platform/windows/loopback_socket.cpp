#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace brisvane::platform {
namespace {

void winsock_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET sock(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

}  // namespace

StreamSocket::~StreamSocket() {
    if (handle_ != -1) closesocket(sock(handle_));
}

StreamSocket& StreamSocket::operator=(StreamSocket&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) closesocket(sock(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

std::size_t StreamSocket::read_some(char* data, std::size_t size) {
    const int n = ::recv(sock(handle_), data, static_cast<int>(size > 1 << 30 ? 1 << 30 : size), 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool StreamSocket::write_all(const char* data, std::size_t size) {
    // In pieces: under Wine a blocking send of several MiB that waits for the peer is not ended
    // by shut_down, a send of a 64 KiB piece is (and the next one is refused).
    constexpr std::size_t kPiece = 64 * 1024;
    while (size > 0) {
        const int n = ::send(sock(handle_), data, static_cast<int>(size > kPiece ? kPiece : size), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void StreamSocket::shut_down() {
    if (handle_ == -1) return;
    // shutdown refuses the calls that come after it (WSAESHUTDOWN) but leaves a recv already
    // blocked in another thread waiting (so under Wine; Windows documents nothing else);
    // cancelling the socket's pending operations ends it (WSA_OPERATION_ABORTED). In this order
    // no call can slip between the two.
    ::shutdown(sock(handle_), SD_BOTH);
    CancelIoEx(reinterpret_cast<HANDLE>(sock(handle_)), nullptr);
}

LoopbackServerSocket::LoopbackServerSocket() {
    winsock_once();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        throw std::runtime_error("cannot make a socket (error " + std::to_string(WSAGetLastError()) + ")");
    // Nobody else may bind this port while we hold it.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 64) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = WSAGetLastError();
        closesocket(s);
        throw std::runtime_error("cannot listen on 127.0.0.1 (error " + std::to_string(error) + ")");
    }
    handle_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(address.sin_port);
}

LoopbackServerSocket::~LoopbackServerSocket() {
    close();
}

std::optional<StreamSocket> LoopbackServerSocket::accept() {
    const SOCKET s = ::accept(sock(handle_.load()), nullptr, nullptr);
    if (s == INVALID_SOCKET) return std::nullopt;
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return StreamSocket(static_cast<std::intptr_t>(s));
}

void LoopbackServerSocket::close() {
    const std::intptr_t handle = handle_.exchange(-1);
    if (handle == -1) return;
    closesocket(sock(handle));
}

}  // namespace brisvane::platform
