#pragma once
// TCP on the loopback interface: a listening socket on 127.0.0.1 with a port of the system's
// choice, and the connections it accepts. Used by the program's own local relays.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace brisvane::platform {

// One accepted connection. Closed when destroyed.
class StreamSocket {
public:
    StreamSocket() = default;
    explicit StreamSocket(std::intptr_t handle) : handle_(handle) {}
    ~StreamSocket();
    StreamSocket(StreamSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    StreamSocket& operator=(StreamSocket&& other) noexcept;
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    // Up to `size` bytes; 0 at the end of the stream or after an error.
    std::size_t read_some(char* data, std::size_t size);
    // False when the peer is gone or the socket failed.
    bool write_all(const char* data, std::size_t size);
    // Ends both directions (a reader blocked in read_some returns 0).
    void shut_down();

private:
    std::intptr_t handle_ = -1;
};

// A listening socket on 127.0.0.1. Throws std::runtime_error when it cannot be made.
class LoopbackServerSocket {
public:
    LoopbackServerSocket();
    ~LoopbackServerSocket();
    LoopbackServerSocket(const LoopbackServerSocket&) = delete;
    LoopbackServerSocket& operator=(const LoopbackServerSocket&) = delete;

    int port() const { return port_; }
    // The next connection; nothing once the socket is closed (or failed).
    std::optional<StreamSocket> accept();
    // Stops listening; a thread blocked in accept() returns.
    void close();

private:
    std::atomic<std::intptr_t> handle_{-1};
    int port_ = 0;
};

}  // namespace brisvane::platform
