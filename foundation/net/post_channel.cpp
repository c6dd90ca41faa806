/*
 * Keeps a mutex-guarded pool of idle Handles, each a libcurl easy handle that Impl::take
 * configures once with the URL, POST, headers and three callbacks pointing back at the Handle
 * itself. post takes a handle, resets its per-request state and performs the request. It then adds
 * to the atomic counters and either turns a failure into an HttpError or lends the buffer to the
 * caller's reader before giving the handle back. on_header sizes the buffer from Content-Length,
 * on_body enforces max_reply_bytes, and on_connection vets each connection it has not seen before.
 */
#include "foundation/net/post_channel.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <mutex>
#include <vector>

#include "foundation/net/curl_easy.h"

namespace brisvane {

// Named rather than anonymous: the channel's state holds these types, and the library is compiled
// in units shared with the session's own callbacks.
namespace post_channel_detail {

// One handle with what it keeps between requests: its connection, its headers, its buffer.
struct Handle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    std::string buffer;
    char error[CURL_ERROR_SIZE] = {0};
    // -1 means no connection has been accepted yet, so the next one is always checked.
    int local_port = -1;  // of the connection the handle keeps, as last seen

    // The request under way.
    const PostChannel::Options* options = nullptr;
    // Set by on_body and on_connection when they abort the transfer, so post can tell why libcurl
    // failed.
    bool too_large = false;
    bool refused = false;
    // Growths of this request only; post adds them to the channel's counter.
    std::uint64_t growths = 0;

    // Cleanup also closes the connection the handle kept; freeing a null header list does nothing.
    ~Handle() {
        if (curl) curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
    }

    // Room for `bytes` of reply and the padding after them.
    void make_room(std::size_t bytes) {
        // Needs `options` set, which take does before any request. Doubling keeps repeated appends
        // cheap: capacity 1000, wanted 1100, reserves 2000.
        const std::size_t wanted = bytes + options->reply_padding;
        if (buffer.capacity() >= wanted) return;
        buffer.reserve(std::max(wanted, buffer.capacity() * 2));
    }
};

// Header names compare without regard to ASCII case; the cast keeps bytes above 127 from reaching
// tolower as negative values.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// libcurl calls this once per header line. Returning n accepts the line; any other value aborts
// the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* h = static_cast<Handle*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    constexpr std::string_view kLength = "content-length:";
    if (starts_with_nocase(line, kLength)) {
        line.remove_prefix(kLength.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::size_t length = 0;
        const auto parsed = std::from_chars(line.data(), line.data() + line.size(), length);
        // "Content-Length: 5000\r\n" parses as 5000 (from_chars stops at '\r') and, with the
        // default padding, reserves 5064 bytes. A bad or over-limit length leaves the buffer
        // alone, and on_body enforces the limit.
        if (parsed.ec == std::errc() && length <= h->options->max_reply_bytes) h->make_room(length);
    }
    return n;
}

// Runs for each piece of body as it arrives.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* h = static_cast<Handle*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the buffer never holds more than max_reply_bytes. Returning 0
    // makes libcurl fail the transfer with a write error.
    if (h->buffer.size() + n > h->options->max_reply_bytes) {
        h->too_large = true;
        return 0;
    }
    // Only a reply without a usable Content-Length, or one longer than announced, gets here and
    // counts as a growth.
    if (h->buffer.capacity() < h->buffer.size() + n + h->options->reply_padding) {
        ++h->growths;
        h->make_room(h->buffer.size() + n);
    }
    h->buffer.append(data, n);
    return n;
}

// Called once a connection is up (new or kept), before the request goes out over it.
int on_connection(void* user, char*, char*, int peer_port, int local_port) {
    auto* h = static_cast<Handle*>(user);
    // The same local port as the last accepted connection means libcurl reused the kept
    // connection, so it is not checked again.
    if (local_port == h->local_port) return CURL_PREREQFUNC_OK;  // the kept connection
    // Cleared first so that a refused connection's port is never remembered as accepted.
    h->local_port = -1;
    const auto& check = h->options->on_new_connection;
    if (check && !check(PostChannel::Connection{local_port, peer_port})) {
        h->refused = true;
        // Aborting here makes curl_easy_perform fail before any byte of the request is sent.
        return CURL_PREREQFUNC_ABORT;
    }
    h->local_port = local_port;
    return CURL_PREREQFUNC_OK;
}

}  // namespace post_channel_detail

struct PostChannel::Impl {
    Options options;
    std::mutex mutex;
    std::vector<std::unique_ptr<post_channel_detail::Handle>> idle;
    // Atomic because post updates them from many threads without holding the mutex.
    std::atomic<std::uint64_t> requests{0}, connections{0}, growths{0};

    // The lock is held only to pop an idle handle; a new handle is built outside it.
    std::unique_ptr<post_channel_detail::Handle> take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                std::unique_ptr<post_channel_detail::Handle> h = std::move(idle.back());
                idle.pop_back();
                return h;
            }
        }
        auto h = std::make_unique<post_channel_detail::Handle>();
        try {
            h->curl = net::new_easy_handle();
        } catch (const std::exception& e) {
            throw HttpError(HttpErrorKind::InvalidRequest, e.what(), 0);
        }
        // Points into Impl, which outlives every handle, since the pool and the requests live
        // inside it.
        h->options = &options;
        // No redirects, no proxy, no compression, no User-Agent; the connection is kept for the
        // next request.
        net::EasyOptions common;
        common.user_agent.clear();
        common.follow_redirects = false;
        common.via_proxy = false;
        common.reuse_connection = true;
        common.accept_encoding = false;
        net::apply_common_options(h->curl, common);
        CURL* c = h->curl;
        curl_easy_setopt(c, CURLOPT_URL, options.url.c_str());
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        h->headers = curl_slist_append(h->headers, ("Content-Type: " + options.content_type).c_str());
        h->headers = curl_slist_append(h->headers, "Expect:");  // no wait for a "100 Continue"
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, h->headers);
        // libcurl writes a readable failure message here, which post prefers over the generic text
        // for the code.
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h->error);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &post_channel_detail::on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, h.get());
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &post_channel_detail::on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, h.get());
        curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &post_channel_detail::on_connection);
        curl_easy_setopt(c, CURLOPT_PREREQDATA, h.get());
        return h;
    }

    void give_back(std::unique_ptr<post_channel_detail::Handle> h) {
        // Swapping with an empty string frees the capacity: a 20 MiB buffer is dropped under the
        // default 16 MiB, so one large reply does not stay in memory.
        if (h->buffer.capacity() > options.kept_buffer_bytes) std::string().swap(h->buffer);
        std::lock_guard lock(mutex);
        // Handles beyond max_idle_handles are destroyed, closing their connections.
        if (idle.size() < options.max_idle_handles) idle.push_back(std::move(h));
    }
};

PostChannel::PostChannel(Options options) : impl_(std::make_unique<Impl>()) {
    net::curl_global_once();
    impl_->options = std::move(options);
}

PostChannel::~PostChannel() = default;

PostChannel::Counters PostChannel::counters() const {
    return Counters{impl_->requests.load(), impl_->connections.load(), impl_->growths.load()};
}

void PostChannel::post(std::string_view body, std::chrono::milliseconds timeout,
                       const std::function<void(std::string&)>& read) {
    std::unique_ptr<post_channel_detail::Handle> h = impl_->take();
    CURL* c = h->curl;
    // Reset because the handle carries the previous request's state.
    h->buffer.clear();
    h->too_large = false;
    h->refused = false;
    h->growths = 0;
    h->error[0] = '\0';
    // The same bound is used for connecting and for the whole request, floored at 1 ms so that 0
    // cannot mean libcurl's default.
    const long ms = static_cast<long>(std::max<long long>(1, timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
    // The size is given explicitly so the body may hold zero bytes and libcurl never measures it
    // with strlen.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl reads the body from the caller's memory, so `body` must stay alive until
    // curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());

    const CURLcode code = curl_easy_perform(c);
    // The handle then keeps no pointer to the caller's body while it sits idle.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    long connects = 0;
    // The number of new connections this transfer made; 0 when the kept one was reused.
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects);
    ++impl_->requests;
    impl_->connections += static_cast<std::uint64_t>(std::max(0L, connects));
    impl_->growths += h->growths;

    if (code != CURLE_OK) {
        h->local_port = -1;  // whatever the handle kept is not trusted again without a look
        const std::string message = h->error[0] ? h->error : curl_easy_strerror(code);
        const bool refused = h->refused, too_large = h->too_large;
        // The handle goes back to the pool before throwing, so a failure does not shrink it.
        impl_->give_back(std::move(h));
        const std::string where = "POST " + impl_->options.url;
        // Checked before the code, because libcurl reports these two as a plain callback abort or
        // write error.
        if (refused)
            throw HttpError(HttpErrorKind::Connect, "Connection refused by the listener check for " + where, 1,
                            "the program on the port was not accepted");
        if (too_large) {
            const std::string limit = std::to_string(impl_->options.max_reply_bytes) + " bytes";
            throw HttpError(HttpErrorKind::Read, "Reply of " + where + " is larger than " + limit, 1,
                            "reply larger than " + limit);
        }
        switch (code) {
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
                throw HttpError(HttpErrorKind::Connect, "Connection failed for " + where + ": " + message, 1, message);
            case CURLE_OPERATION_TIMEDOUT:
                throw HttpError(HttpErrorKind::Timeout, "Timed out: " + where + ": " + message, 1, message);
            case CURLE_URL_MALFORMAT:
            case CURLE_UNSUPPORTED_PROTOCOL:
                throw HttpError(HttpErrorKind::InvalidRequest, "Invalid URL for " + where + ": " + message, 1, message);
            default: throw HttpError(HttpErrorKind::Read, "Request failed for " + where + ": " + message, 1, message);
        }
    }
    // Gives the handle back even when `read` throws. The buffer stays with the handle and is
    // reused for the next reply.
    struct GiveBack {
        Impl& impl;
        std::unique_ptr<post_channel_detail::Handle>& h;
        ~GiveBack() { impl.give_back(std::move(h)); }
    } give_back{*impl_, h};
    read(h->buffer);
}

}  // namespace brisvane
