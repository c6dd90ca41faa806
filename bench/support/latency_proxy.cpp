/*
 * A TCP proxy on loopback that adds a fixed one-way delay in each direction and counts HTTP
 * request heads going toward the target. An acceptor thread takes each client, connects to the
 * target port and starts two DelayedPipe threads, one per direction; each pipe has a reader that
 * stamps chunks with a due time and a writer that sends them when due. The destructor closes the
 * listener, shuts every socket down so the pipes see end of stream, then joins all threads.
 */
#include "bench/support/latency_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/loopback_socket.h"

namespace brisvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes from one end to the other, each chunk handed on `delay` after it arrived.
class DelayedPipe {
public:
    DelayedPipe(platform::StreamSocket& from, platform::StreamSocket& to, std::chrono::milliseconds delay,
                std::atomic<std::uint64_t>* heads)
        : from_(from), to_(to), delay_(delay), heads_(heads) {}

    // The reader stays on this thread and the writer runs on its own, so reading goes on while
    // earlier chunks wait; each chunk is delayed by delay_ once, not by the sum of the waits ahead
    // of it.
    void run() {
        std::thread writer([this] { write_loop(); });
        std::vector<char> buffer(256 * 1024);
        char tail[3] = {0, 0, 0};  // the last bytes seen, for heads split across reads
        for (;;) {
            const std::size_t n = from_.read_some(buffer.data(), buffer.size());
            if (n == 0) break;
            if (heads_) {
                for (std::size_t i = 0; i < n; ++i) {
                    // A head ends at "\r\n\r\n"; tail keeps the previous three bytes, so an end
                    // split as "\r\n\r" at the end of one read and "\n" at the start of the next
                    // still counts once.
                    if (buffer[i] == '\n' && tail[0] == '\r' && tail[1] == '\n' && tail[2] == '\r') ++*heads_;
                    tail[0] = tail[1];
                    tail[1] = tail[2];
                    tail[2] = buffer[i];
                }
            }
            std::lock_guard<std::mutex> guard(mutex_);
            queue_.push_back({Clock::now() + delay_, std::string(buffer.data(), n)});
            ready_.notify_one();
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ended_ = true;
            ready_.notify_one();
        }
        writer.join();
    }

private:
    void write_loop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return !queue_.empty() || ended_; });
            // The writer sends everything queued before it stops, leaving only when the queue is
            // empty and the reader has ended.
            if (queue_.empty()) break;
            auto [due, data] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(due);
            if (!to_.write_all(data.data(), data.size())) {
                // When the far end stops taking data, shutting down the source makes the reader's
                // read return 0, so both halves end.
                from_.shut_down();
                break;
            }
        }
        // Passes end of stream on to the other end once the queue is drained.
        to_.shut_down();
    }

    platform::StreamSocket& from_;
    platform::StreamSocket& to_;
    std::chrono::milliseconds delay_;
    std::atomic<std::uint64_t>* heads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<Clock::time_point, std::string>> queue_;
    bool ended_ = false;
};

platform::StreamSocket connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // On failure an empty StreamSocket is returned and the descriptor, if any, closed.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return platform::StreamSocket();
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return platform::StreamSocket(fd);
}

}  // namespace

struct LatencyProxy::Impl {
    int target_port;
    std::chrono::milliseconds delay;
    platform::LoopbackServerSocket listener;
    std::atomic<std::uint64_t> heads{0};
    std::thread acceptor;
    std::mutex mutex;
    // Both sockets of each connection are shared with its two pipe threads and kept here so the
    // destructor can shut them down.
    std::list<std::pair<std::shared_ptr<platform::StreamSocket>, std::shared_ptr<platform::StreamSocket>>> sockets;
    std::list<std::thread> threads;

    void accept_loop() {
        // accept yields nothing once the listener is closed, which ends this loop.
        while (auto client = listener.accept()) {
            auto a = std::make_shared<platform::StreamSocket>(std::move(*client));
            auto b = std::make_shared<platform::StreamSocket>(connect_to(target_port));
            std::lock_guard<std::mutex> guard(mutex);
            sockets.emplace_back(a, b);
            // Only the client-to-target pipe counts heads, so requests counts requests and not
            // replies.
            threads.emplace_back([this, a, b] { DelayedPipe(*a, *b, delay, &heads).run(); });
            threads.emplace_back([this, a, b] { DelayedPipe(*b, *a, delay, nullptr).run(); });
        }
    }
};

LatencyProxy::LatencyProxy(int target_port, std::chrono::milliseconds one_way)
    : impl_(new Impl{target_port, one_way, {}, {}, {}, {}, {}, {}}) {
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

LatencyProxy::~LatencyProxy() {
    impl_->listener.close();
    // The acceptor is joined before the lock is taken, so no new connection is added to the lists
    // while they are walked.
    impl_->acceptor.join();
    std::lock_guard<std::mutex> guard(impl_->mutex);
    for (auto& [a, b] : impl_->sockets) {
        // Shutting both sockets makes every blocked read return 0, so each pipe thread can end and
        // be joined.
        a->shut_down();
        b->shut_down();
    }
    for (auto& t : impl_->threads) t.join();
}

int LatencyProxy::port() const {
    return impl_->listener.port();
}

std::uint64_t LatencyProxy::requests() const {
    // Counts every "\r\n\r\n" sent toward the target since construction or the last reset,
    // including any inside a request body.
    return impl_->heads.load();
}

void LatencyProxy::reset_requests() {
    impl_->heads = 0;
}

std::string with_port(const std::string& url, int port) {
    const auto scheme_end = url.find("://");
    const auto host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const auto path_start = url.find('/', host_start);
    const std::string authority = url.substr(host_start, path_start - host_start);
    const auto colon = authority.rfind(':');
    const std::string host = colon == std::string::npos ? authority : authority.substr(0, colon);
    return url.substr(0, host_start) + host + ":" + std::to_string(port) +
           (path_start == std::string::npos ? "" : url.substr(path_start));
}

}  // namespace brisvane::bench
