#pragma once
// POST requests to one endpoint over kept connections: the transport of the download daemon's
// JSON-RPC client. Safe for many threads at once.
//
// A small pool of libcurl handles, each set up once and keeping its connection for the next
// request; a thread takes one for its request (a new one when all are busy) and gives it back.
// A reply is read into the handle's own buffer, made large enough for the announced length (plus
// the spare bytes the caller asks for) before the first byte arrives, and kept for the next reply:
// it is neither copied at each reallocation nor handed over, but lent to the caller while it
// reads it.
//
// Every new connection is shown to `on_new_connection` before anything is sent over it; the
// request is abandoned (an HttpError of kind Connect) when it refuses.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/net/webdav_session.h"

namespace brisvane {

class PostChannel {
public:
    // The two ends of a connection that was just set up.
    struct Connection {
        int local_port = 0;
        int peer_port = 0;
    };

    struct Options {
        std::string url;
        std::string content_type = "application/json";
        // A reply larger than this fails the request (HttpError of kind Read).
        std::size_t max_reply_bytes = std::size_t(256) << 20;
        // Spare capacity left after the reply in the buffer lent to the caller (a parser that
        // reads in place needs some).
        std::size_t reply_padding = 64;
        // Handles (and their connections) kept for the next requests.
        std::size_t max_idle_handles = 4;
        // A reply buffer that grew beyond this for one unusual reply is given up after it.
        std::size_t kept_buffer_bytes = std::size_t(16) << 20;
        // Return false to send nothing over this connection.
        std::function<bool(const Connection&)> on_new_connection;
    };

    // What a request cost, for tests and benchmarks.
    struct Counters {
        std::uint64_t requests = 0;
        std::uint64_t connections = 0;     // connections set up
        std::uint64_t buffer_growths = 0;  // times a reply buffer had to grow while a reply came in
    };

    explicit PostChannel(Options options);
    ~PostChannel();
    PostChannel(const PostChannel&) = delete;
    PostChannel& operator=(const PostChannel&) = delete;

    // Sends `body` and hands the reply body, whatever the HTTP status, to `read` (the text is the
    // string's size; at least reply_padding bytes of capacity follow it; the string may be changed
    // but not kept). `timeout` bounds setting up the connection and, again, the whole request.
    // Throws HttpError (Connect, Timeout or Read) when no reply could be had; what `read` throws
    // is passed on.
    void post(std::string_view body, std::chrono::milliseconds timeout, const std::function<void(std::string&)>& read);

    Counters counters() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brisvane
