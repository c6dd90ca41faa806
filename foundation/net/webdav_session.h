#pragma once
// The shared HTTP session of the WebDAV crawler (libcurl), safe for many threads at once.
//
// It reuses connections (a pool of libcurl handles per scheme, host and port, with the DNS and
// TLS-session caches shared), follows redirects (http and https only, at most 30), and applies
// one retry policy: a failure to set up the connection (refused, name not resolved, connect
// time-out, failed TLS handshake) is tried again up to `total` times with waits of 0, 2, 4 ...
// seconds, each announced by a warning line; a failure while waiting for or reading the reply,
// and every reply whatever its status (500 to 504 included), goes straight back to the caller.
// (libcurl itself sends a request once more on a fresh connection when a kept-alive one turns
// out to have been closed by the server before any byte of the reply; that is no retry.)
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/secret_text.h"

namespace brisvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::optional<Credentials> auth;  // HTTP Basic authentication when set
    // Limit for setting up the connection, and for each wait for more of the reply.
    std::chrono::milliseconds timeout{10000};
    // false: a redirect is the reply (its status and Location), not followed.
    bool follow_redirects = true;
    // The status and headers are the reply: its body is read no further than a small amount
    // (so that a short one leaves the connection for reuse) and not kept.
    bool headers_only = false;
    // When set, the request (a wait between connection attempts included) is given up within
    // about a second after this turns false: HttpError of kind Cancelled.
    const std::atomic<bool>* keep_going = nullptr;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // of the final reply, in the order received
    std::string body;
    std::string url;           // the final address, after redirects (without user information)
    long new_connections = 0;  // connections opened for this request; 0 when one was reused

    // Case-insensitive header lookup (the last one of that name).
    std::optional<std::string> header(std::string_view name) const;
};

enum class HttpErrorKind {
    InvalidRequest,  // a URL that cannot be requested (syntax, a scheme other than http/https)
    Connect,         // the connection could not be set up, after every retry
    Timeout,         // the reply did not come (or stalled) within the time-out
    Read,            // the connection broke or the reply was unusable (too many redirects, too big)
    Cancelled,       // the caller's keep_going turned false
};

const char* http_error_kind_name(HttpErrorKind kind);

class HttpError : public std::runtime_error {
public:
    // `cause`: the bare reason without the request (libcurl's text for a transport failure, or
    // what the session found wrong with the reply); empty: the message.
    HttpError(HttpErrorKind kind, const std::string& message, int attempts, std::string cause = {})
        : std::runtime_error(message),
          kind_(kind),
          attempts_(attempts),
          cause_(cause.empty() ? std::string(message) : std::move(cause)) {}
    HttpErrorKind kind() const { return kind_; }
    int attempts() const { return attempts_; }
    const std::string& cause() const { return cause_; }

private:
    HttpErrorKind kind_;
    int attempts_;
    std::string cause_;
};

struct RetryPolicy {
    int total = 3;  // retries after the first attempt
    double backoff_factor = 1.0;
    std::chrono::milliseconds backoff_max{120000};

    // The wait before retry number `retry` (1-based): 0 for the first, then
    // factor * 2^(retry - 1), capped at backoff_max.
    std::chrono::milliseconds wait_before_retry(int retry) const;
    static RetryPolicy none() { return RetryPolicy{0, 0.0, std::chrono::milliseconds(0)}; }
};

// "Brisvane/<version>": the User-Agent of the program's requests unless a client sets its own.
std::string default_user_agent();

class HttpSession {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    struct Options {
        RetryPolicy retry;
        Sleeper sleep;                                  // empty: std::this_thread::sleep_for
        std::string user_agent = default_user_agent();  // empty: no User-Agent header
        bool follow_redirects = true;
        long max_redirects = 30;
        bool via_proxy = true;          // false: never through a proxy
        bool reuse_connections = true;  // false: each request has a connection of its own
        bool accept_encoding = true;    // ask for compressed replies
        // Guards against servers that never stop sending: a reply body larger than this, or
        // a request still running after max_request_time, fails (Read / Timeout).
        std::size_t max_body_bytes = std::size_t(512) * 1024 * 1024;
        std::chrono::milliseconds max_request_time{std::chrono::minutes(5)};
        std::size_t max_idle_handles_per_origin = 16;
    };

    HttpSession();
    explicit HttpSession(Options options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends the request with the retry policy. Returns the final reply, whatever its status;
    // throws HttpError when no reply could be had.
    HttpResponse request(const HttpRequest& request);
    HttpResponse request(std::string method, std::string url, HttpHeaders headers = {}, std::string body = {},
                         std::optional<Credentials> auth = std::nullopt,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A new session with the crawler's retry policy (3 retries, backoff factor 1).
std::unique_ptr<HttpSession> get_webdav_session();

// The process-wide session of every crawler thread, made on first use and never destroyed
// (background threads may still use it while the process ends).
HttpSession& webdav_session();
extern HttpSession& WEBDAV_SESSION;

}  // namespace brisvane
