/*
 * Runs HTTP requests through libcurl. Each attempt takes an easy handle from an idle pool keyed by
 * origin and points its callbacks at a Transfer on the stack. It then performs the request and
 * returns the handle to the pool. All handles of one session share a DNS cache and TLS sessions
 * through a share object, locked per data kind. HttpSession::request turns each failed attempt
 * into an HttpError of some kind and retries only connection failures. Its waits grow
 * exponentially and the caller's keep_going flag can stop them. Bodies are capped at
 * max_body_bytes. A read time-out fails a transfer once no byte moves for the request's timeout.
 */
#include "foundation/net/webdav_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/net/curl_easy.h"
#include "foundation/url_text.h"

#ifndef BRISVANE_APP_VERSION
// Builds without the definition report "Brisvane/v0" from default_user_agent.
#define BRISVANE_APP_VERSION "v0"
#endif

namespace brisvane {

// The one place where a request's password leaves its protected form: handed to libcurl for the
// request's Basic authentication.
class SecretForHttpRequest {
public:
    // libcurl copies string options when they are set, so handing it this reference during prepare
    // is enough.
    static const std::string& password(const Credentials& auth) { return auth.password.clear_text({}); }
};

namespace {

using Clock = std::chrono::steady_clock;

// This is ASCII case folding. The cast to unsigned char is needed because std::tolower on a
// negative char value is undefined.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// How much of a body a headers-only request reads before it ends the transfer.
constexpr std::size_t kHeadersOnlyBodyBytes = 64 * 1024;

// There is one Transfer per attempt, living on attempt()'s stack. The callbacks reach it through
// libcurl's user pointers, and its flags tell request() why a transfer ended.
struct Transfer {
    HttpResponse response;
    std::size_t max_body = 0;
    bool headers_only = false;
    std::size_t skipped = 0;  // body bytes read and dropped (headers only)
    bool cut = false;         // a headers-only transfer ended on purpose
    bool too_large = false;
    bool stalled = false;
    bool cancelled = false;
    const std::atomic<bool>* keep_going = nullptr;
    std::chrono::milliseconds timeout{0};
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_dl = 0, last_ul = 0;
    CURL* handle = nullptr;
};

// Returning a count other than n makes libcurl abort with CURLE_WRITE_ERROR. Example for
// headers-only: chunks of 40 KiB and then 30 KiB make skipped reach 71680, which is over 65536, so
// cut is set. For normal requests, a chunk that would push the body past max_body sets too_large
// instead, and the partial body is discarded.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->headers_only) {
        t->skipped += n;
        if (t->skipped <= kHeadersOnlyBodyBytes) return n;
        t->cut = true;
        return 0;
    }
    if (t->response.body.size() + n > t->max_body) {
        t->too_large = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

// libcurl calls this once per header line, including the status line and the closing blank line.
// The blank line has no colon and is ignored.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.headers.clear();  // a new reply in a redirect chain (or after 100 Continue)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        // Repeated names are all kept in arrival order. HttpResponse::header returns the last of
        // them.
        t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
}

// The caller's stop signal, and the read time-out: no byte moved for `timeout` once the
// connection is up. libcurl calls this at least once a second, also while connecting.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (t->keep_going && !t->keep_going->load()) {
        t->cancelled = true;
        return 1;
    }
    auto now = Clock::now();
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // A pretransfer time of 0 means the connection is not up yet, so the connect time-out rules
    // there. Any change in either counter restarts the stall clock.
    if (pretransfer == 0 || dlnow != t->last_dl || ulnow != t->last_ul) {
        // Still connecting (the connect time-out rules there), or data moved.
        t->last_dl = dlnow;
        t->last_ul = ulnow;
        t->last_activity = now;
        return 0;
    }
    // Example: with a timeout of 30000 ms and counters unchanged for 30 s, stalled is set and the
    // transfer aborts. request() then throws "Read timed out (30000 ms)".
    if (now - t->last_activity >= t->timeout) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Only codes returning true here are retried by request(). CURLE_OPERATION_TIMEDOUT counts as a
// connection failure only if it struck before the connection was set up.
bool is_connect_failure(CURLcode code, bool connected) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return true;
        case CURLE_OPERATION_TIMEDOUT: return !connected;
        default: return false;
    }
}

// The request's method and body on the handle.
void set_method_and_body(CURL* h, const HttpRequest& req) {
    const std::string& method = req.method;
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // Setting POSTFIELDS makes libcurl send a POST. The custom method is therefore set again for
    // PUT or any other method that carries a body, and a POST or PUT with an empty body still
    // sends a zero length.
    if (!req.body.empty() || method == "POST" || method == "PUT") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// The request's header lines for libcurl (the caller frees the list); without an "Expect" of the
// caller's, none is sent.
curl_slist* header_list(const HttpHeaders& request_headers) {
    // "Name;" is libcurl's form for sending a header with an empty value. A bare "Expect:" removes
    // the Expect: 100-continue that libcurl would otherwise add, so the body goes out without that
    // wait.
    curl_slist* headers = nullptr;
    bool has_expect = false;
    for (const auto& [name, value] : request_headers) {
        if (iequals(name, "Expect")) has_expect = true;
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
    }
    if (!has_expect) headers = curl_slist_append(headers, "Expect:");
    return headers;
}

}  // namespace

const char* http_error_kind_name(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::InvalidRequest: return "invalid request";
        case HttpErrorKind::Connect: return "connection failed";
        case HttpErrorKind::Timeout: return "timed out";
        case HttpErrorKind::Read: return "read failed";
        case HttpErrorKind::Cancelled: return "stopped";
    }
    return "error";
}

// The loop does not stop at the first match, so the last header of that name wins, and nullopt
// means none matched.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) found = v;
    return found;
}

std::string default_user_agent() {
    return std::string("Brisvane/") + BRISVANE_APP_VERSION;
}

// Example: with backoff_factor 0.5, retry 1 waits 0 ms, retry 2 waits 0.5 × 2 × 1000 = 1000 ms,
// and retry 3 waits 2000 ms. Each wait is capped at backoff_max.
std::chrono::milliseconds RetryPolicy::wait_before_retry(int retry) const {
    if (retry <= 1 || backoff_factor <= 0) return std::chrono::milliseconds(0);
    double ms = backoff_factor * std::pow(2.0, retry - 1) * 1000.0;
    ms = std::min(ms, static_cast<double>(backoff_max.count()));
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

struct HttpSession::Impl {
    Options options;
    CURLSH* share = nullptr;
    // There is one mutex per curl_lock_data kind, and every access takes it exclusively, whatever
    // access kind libcurl asks for.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    std::mutex pool_mutex;
    std::map<std::string, std::vector<CURL*>> idle;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
    }

    // Idle handles are reused last-in, first-out. A failure to create a new handle surfaces as an
    // InvalidRequest HttpError.
    CURL* take(const std::string& origin) {
        {
            std::lock_guard<std::mutex> guard(pool_mutex);
            auto it = idle.find(origin);
            if (it != idle.end() && !it->second.empty()) {
                CURL* h = it->second.back();
                it->second.pop_back();
                return h;
            }
        }
        try {
            return net::new_easy_handle();
        } catch (const std::exception& e) {
            throw HttpError(HttpErrorKind::InvalidRequest, e.what(), 0);
        }
    }

    void give_back(const std::string& origin, CURL* h) {
        {
            std::lock_guard<std::mutex> guard(pool_mutex);
            auto& list = idle[origin];
            // Once an origin already holds max_idle_handles_per_origin idle handles, the extra one
            // is cleaned up instead of pooled.
            if (list.size() < options.max_idle_handles_per_origin) {
                list.push_back(h);
                return;
            }
        }
        curl_easy_cleanup(h);
    }

    // The wait before a retry; false when the caller stopped the request meanwhile.
    bool sleep(std::chrono::milliseconds ms, const std::atomic<bool>* keep_going) const {
        // An injected sleep function runs to the end. keep_going is only checked after it returns.
        if (options.sleep) {
            options.sleep(ms);
        } else {
            const auto until = Clock::now() + ms;
            // Sleeping in slices of at most 100 ms lets a stop request be seen within about that
            // time.
            while (Clock::now() < until && !(keep_going && !keep_going->load()))
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(100)));
        }
        return !(keep_going && !keep_going->load());
    }

    // What one attempt gave: the reply, or the failure and what is known about it.
    struct Attempt {
        std::optional<HttpResponse> response;
        CURLcode code = CURLE_OK;
        std::string message;     // libcurl's text for a failure
        bool connected = false;  // the connection was set up before the failure
        bool too_large = false;  // the reply passed max_body_bytes
        bool stalled = false;    // no byte moved within the request's time-out
        bool cancelled = false;  // the caller's keep_going turned false
    };

    // Sets the request on the handle, all but its header lines: the address, the session's
    // options, the callbacks into `t`, the method, the body and the credentials.
    void prepare(CURL* h, const HttpRequest& req, const std::string& url, Transfer& t, char* errbuf) const {
        curl_easy_setopt(h, CURLOPT_SHARE, share);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        net::EasyOptions common;
        common.user_agent = options.user_agent;
        // req.timeout serves both as the connect time-out and as on_progress's stall limit.
        // max_request_time bounds the whole transfer.
        common.connect_timeout = req.timeout;
        common.total_timeout = options.max_request_time;
        // Redirects are followed only when both the session and the request allow them.
        common.follow_redirects = options.follow_redirects && req.follow_redirects;
        common.max_redirects = options.max_redirects;
        common.via_proxy = options.via_proxy;
        common.reuse_connection = options.reuse_connections;
        common.accept_encoding = options.accept_encoding;
        net::apply_common_options(h, common);
        // Without NOPROGRESS 0, libcurl never calls on_progress, and both cancelling and the stall
        // check would stop working.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        set_method_and_body(h, req);
        if (req.auth) {
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_USERNAME, req.auth->user.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, SecretForHttpRequest::password(*req.auth).c_str());
        }
    }

    Attempt attempt(const HttpRequest& req, const std::string& url, const std::string& origin) {
        CURL* h = take(origin);
        // curl_easy_reset clears the previous request's options but keeps the handle's live
        // connections and caches, so pooled handles still reuse connections.
        curl_easy_reset(h);
        Transfer t;
        t.handle = h;
        t.max_body = options.max_body_bytes;
        t.headers_only = req.headers_only;
        t.keep_going = req.keep_going;
        t.timeout = req.timeout;
        // The buffer is zeroed, so an empty first byte means libcurl wrote no text and
        // curl_easy_strerror supplies the message.
        char errbuf[CURL_ERROR_SIZE] = {0};
        prepare(h, req, url, t, errbuf);
        curl_slist* headers = header_list(req.headers);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

        Attempt result;
        result.code = curl_easy_perform(h);
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        result.connected = pretransfer > 0;
        result.too_large = t.too_large;
        result.stalled = t.stalled;
        result.cancelled = t.cancelled;
        // A headers-only transfer that was cut on purpose is counted as a success. Its status and
        // headers were already read.
        if (result.code == CURLE_WRITE_ERROR && t.cut) result.code = CURLE_OK;
        if (result.code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
            char* effective = nullptr;
            curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
            long connects = 0;
            curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
            t.response.status = status;
            // After redirects, the effective URL is the last address requested.
            t.response.url = url_for_log(effective ? effective : url);
            t.response.new_connections = connects;
            result.response = std::move(t.response);
        } else {
            result.message = errbuf[0] ? errbuf : curl_easy_strerror(result.code);
        }
        // Detach everything that points into this frame before the handle goes back.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        curl_slist_free_all(headers);
        // The handle goes back only after the options pointing at headers and errbuf in this frame
        // are cleared.
        give_back(origin, h);
        return result;
    }
};

HttpSession::HttpSession() : HttpSession(Options{}) {}

// curl_global_once runs before curl_share_init. The share's user pointer is the heap-held Impl,
// whose address stays fixed for the session's life.
HttpSession::HttpSession(Options options) : impl_(std::make_unique<Impl>()) {
    net::curl_global_once();
    impl_->options = std::move(options);
    impl_->share = curl_share_init();
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// Only idle handles are cleaned up here. The share is released after them, because they still
// refer to it.
HttpSession::~HttpSession() {
    for (auto& [origin, list] : impl_->idle)
        for (CURL* h : list) curl_easy_cleanup(h);
    curl_share_cleanup(impl_->share);
}

HttpResponse HttpSession::request(std::string method, std::string url, HttpHeaders headers, std::string body,
                                  std::optional<Credentials> auth, std::chrono::milliseconds timeout) {
    HttpRequest req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.headers = std::move(headers);
    req.body = std::move(body);
    req.auth = std::move(auth);
    req.timeout = timeout;
    return request(req);
}

HttpResponse HttpSession::request(const HttpRequest& req) {
    const std::string url = requote_url(req.url);
    // Pool keys come from the requoted address, so equal origins share handles.
    const std::string origin = url_origin(url);  // the key of the handle pool
    const std::string where = req.method + " " + url_for_log(url);
    // A negative retry total is treated as 0, which means a single attempt.
    const int total = std::max(0, impl_->options.retry.total);
    for (int attempt = 1;; ++attempt) {
        if (req.keep_going && !req.keep_going->load())
            throw HttpError(HttpErrorKind::Cancelled, "Request stopped: " + where, attempt);
        Impl::Attempt tried = impl_->attempt(req, url, origin);
        // Any reply is returned whatever its status. Error statuses are left to the caller.
        if (tried.response) return std::move(*tried.response);
        const std::string& message = tried.message;
        if (tried.cancelled) throw HttpError(HttpErrorKind::Cancelled, "Request stopped: " + where, attempt);

        if (tried.code == CURLE_UNSUPPORTED_PROTOCOL || tried.code == CURLE_URL_MALFORMAT)
            throw HttpError(HttpErrorKind::InvalidRequest, "Invalid URL for " + where + ": " + message, attempt,
                            message);
        if (tried.too_large) {
            const std::string limit = std::to_string(impl_->options.max_body_bytes) + " bytes";
            throw HttpError(HttpErrorKind::Read, "Reply of " + where + " is larger than " + limit, attempt,
                            "reply larger than " + limit);
        }
        if (tried.stalled) {
            const std::string cause = "Read timed out (" + std::to_string(req.timeout.count()) + " ms)";
            throw HttpError(HttpErrorKind::Timeout, cause + " for " + where, attempt, cause);
        }
        // Failures other than connection failures are never retried. A time-out after the
        // connection was up, such as the total time cap, becomes a Timeout error.
        if (!is_connect_failure(tried.code, tried.connected)) {
            HttpErrorKind kind = tried.code == CURLE_OPERATION_TIMEDOUT ? HttpErrorKind::Timeout : HttpErrorKind::Read;
            throw HttpError(kind, "Request failed for " + where + ": " + message, attempt, message);
        }
        // Example with total 2: attempt 1 fails to connect, so retry 1 logs "1 retries left" and
        // waits 0 ms. Attempt 2 fails, retry 2 logs "0 retries left". Attempt 3 fails, and retry 3
        // > 2 throws after 3 attempts.
        const int retry = attempt;  // the number of the retry that would come next
        if (retry > total)
            throw HttpError(
                HttpErrorKind::Connect,
                "Max retries exceeded for " + where + " (" + std::to_string(attempt) + " attempts): " + message,
                attempt, message);
        log_warning("Retrying (" + std::to_string(total - retry) + " retries left) after connection failure (" +
                    message + "): " + where);
        // A stop during the wait ends the request at once, without another attempt.
        if (!impl_->sleep(impl_->options.retry.wait_before_retry(retry), req.keep_going))
            throw HttpError(HttpErrorKind::Cancelled, "Request stopped: " + where, attempt);
    }
}

// This session keeps RetryPolicy's defaults, unlike vendor_session, which sets none().
std::unique_ptr<HttpSession> get_webdav_session() {
    HttpSession::Options options;
    options.retry = RetryPolicy{};
    return std::make_unique<HttpSession>(std::move(options));
}

HttpSession& webdav_session() {
    // The session is released, never deleted, so it outlives every caller at process end.
    static HttpSession* session = get_webdav_session().release();
    return *session;
}

// This binds at static initialisation, creating the session on first use.
HttpSession& WEBDAV_SESSION = webdav_session();

}  // namespace brisvane
