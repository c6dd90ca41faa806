#pragma once
// A TCP proxy on 127.0.0.1 that delays every byte by a fixed time in each direction, as a
// network with that one-way latency would (the bandwidth of loopback is left as it is), and
// counts the HTTP requests that pass through it (request heads: bodies are not expected).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace brisvane::bench {

class LatencyProxy {
public:
    // Forwards to 127.0.0.1:`target_port`, `one_way` late each way.
    LatencyProxy(int target_port, std::chrono::milliseconds one_way);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    int port() const;
    // Request heads seen from clients so far ("\r\n\r\n" in the client's stream).
    std::uint64_t requests() const;
    void reset_requests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// `url` with its port replaced (the URL's host is 127.0.0.1).
std::string with_port(const std::string& url, int port);

}  // namespace brisvane::bench
