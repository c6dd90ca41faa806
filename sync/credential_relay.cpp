#include "sync/credential_relay.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "base/logging.h"
#include "foundation/net/curl_easy.h"
#include "foundation/url_text.h"
#include "platform/loopback_socket.h"
#include "sync/logic/listing_entry.h"
#include "sync/logic/url_reference.h"

namespace brisvane {

// The one place where the downloads' password leaves its protected form: the Basic
// authentication the relay adds on the way to the profile's server.
class SecretForCredentialRelay {
public:
    static const std::string& password(const Credentials& credentials) { return credentials.password.clear_text({}); }
};

// Where a token leads. Named rather than anonymous: the relay's state holds it, and the library's
// sources are compiled in shared units.
namespace credential_relay_detail {
struct Route {
    std::string prefix;  // scheme "://" host and port, as the files' URLs write them
    Credentials credentials;
};
}  // namespace credential_relay_detail
using credential_relay_detail::Route;

namespace {

constexpr std::size_t kTokenLength = 32;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

std::string new_token() {
    static std::mutex mutex;
    static std::mt19937_64 random{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::lock_guard<std::mutex> guard(mutex);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    while (token.size() < kTokenLength) {
        std::uint64_t bits = random();
        for (int i = 0; i < 16 && token.size() < kTokenLength; ++i, bits >>= 4) token += kHex[bits & 15];
    }
    return token;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

using Header = std::pair<std::string, std::string>;

// Request headers of the daemon's that go on to the server. Anything about the connection, the
// host and authentication stays with the relay.
bool forwarded_request_header(std::string_view name) {
    for (const char* keep :
         {"Range", "If-Range", "If-Match", "If-None-Match", "If-Modified-Since", "If-Unmodified-Since", "Accept",
          "Accept-Encoding", "User-Agent", "Cookie", "Want-Digest", "Cache-Control", "Pragma"}) {
        if (equals_ignoring_case(name, keep)) return true;
    }
    return false;
}

// Reply headers of the server's that the relay makes itself (the framing) or that concern the
// connection to the server alone.
bool own_reply_header(std::string_view name) {
    for (const char* own : {"Connection", "Keep-Alive", "Transfer-Encoding", "Content-Length", "Proxy-Connection",
                            "Proxy-Authenticate", "Upgrade", "TE", "Trailer"}) {
        if (equals_ignoring_case(name, own)) return true;
    }
    return false;
}

const char* reason_text(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        case 502: return "Bad Gateway";
        default: return "Error";
    }
}

// The parsed head of one request of the daemon's.
struct RequestHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<Header> headers;

    const std::string* header(std::string_view name) const {
        for (const auto& [key, value] : headers)
            if (equals_ignoring_case(key, name)) return &value;
        return nullptr;
    }
};

bool parse_head(std::string_view text, RequestHead& head) {
    const auto line_end = text.find("\r\n");
    const std::string_view line = text.substr(0, line_end);
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    if (first == std::string_view::npos || last == first) return false;
    head.method = std::string(line.substr(0, first));
    head.target = std::string(line.substr(first + 1, last - first - 1));
    head.version = std::string(line.substr(last + 1));
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0") return false;
    for (const char c : head.target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view header = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const auto colon = header.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        head.headers.emplace_back(std::string(header.substr(0, colon)), std::string(trim(header.substr(colon + 1))));
    }
    return true;
}

// The part of a URL after its authority: the path (at least "/") and the query; the fragment is
// left out.
std::string path_and_query(const UrlParts& parts) {
    std::string out = parts.path.empty() ? "/" : parts.path;
    if (parts.has_query) out += "?" + parts.query;
    return out;
}

// The reply of one relayed request on its way back to the daemon: the server's status and
// headers, sent on before the first byte of the body (or at its end when there is none).
struct ReplyToDaemon {
    platform::StreamSocket* socket = nullptr;
    bool head_only = false;
    std::function<std::string(const std::string&)> location;  // a Location as the daemon gets it
    int status = 0;
    std::string reason;
    std::vector<Header> headers;
    bool head_sent = false;
    bool close_after = false;
    bool socket_failed = false;

    bool send_head() {
        head_sent = true;
        const bool no_body = head_only || status == 204 || status == 304 || (status >= 100 && status < 200);
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        const std::string* length = nullptr;
        bool chunked = false;
        for (const auto& [name, value] : headers) {
            if (equals_ignoring_case(name, "Content-Length")) length = &value;
            if (equals_ignoring_case(name, "Transfer-Encoding")) chunked = true;
            if (own_reply_header(name)) continue;
            text += name + ": " + (equals_ignoring_case(name, "Location") ? location(value) : value) + "\r\n";
        }
        if (length && (no_body || !chunked)) {
            text += "Content-Length: " + *length + "\r\n";
        } else if (!no_body) {
            // A reply of unknown length ends with the connection.
            text += "Connection: close\r\n";
            close_after = true;
        }
        text += "\r\n";
        if (!socket->write_all(text.data(), text.size())) socket_failed = true;
        return !socket_failed;
    }
};

size_t on_reply_header(char* data, size_t, size_t n, void* user) {
    auto& reply = *static_cast<ReplyToDaemon*>(user);
    const std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new reply (after a proxy's or an interim one): its headers replace the last.
        reply.headers.clear();
        const auto space = line.find(' ');
        const std::string_view after = space == std::string_view::npos ? "" : line.substr(space + 1);
        reply.status = std::atoi(std::string(after.substr(0, 3)).c_str());
        reply.reason = std::string(trim(after.size() > 4 ? after.substr(4) : std::string_view()));
        if (reply.reason.empty()) reply.reason = "Status";
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0 && line[0] != ' ' && line[0] != '\t')
        reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    return n;
}

size_t on_reply_body(char* data, size_t, size_t n, void* user) {
    auto& reply = *static_cast<ReplyToDaemon*>(user);
    if (!reply.head_sent && !reply.send_head()) return 0;
    if (!reply.socket->write_all(data, n)) {
        reply.socket_failed = true;
        return 0;
    }
    return n;
}

// The handle set up for one request of the daemon's to the route's server: Basic
// authentication, no redirect followed, the daemon's own request headers that concern the file.
// Returns the header list, to be freed after the transfer.
struct curl_slist* set_up_request(CURL* h, const RequestHead& head, const std::string& upstream, const Route& route,
                                  const std::string& ca_file, ReplyToDaemon& reply) {
    curl_easy_reset(h);
    net::EasyOptions options;
    options.follow_redirects = false;  // the daemon decides where to go next
    net::apply_common_options(h, options);
    if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_URL, upstream.c_str());
    if (reply.head_only) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, route.credentials.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, SecretForCredentialRelay::password(route.credentials).c_str());
    // A server that stops sending for a minute is given up; the daemon tries again.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    // Large reads: fewer, larger writes to the daemon.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    struct curl_slist* list = nullptr;
    for (const auto& [name, value] : head.headers) {
        if (forwarded_request_header(name)) list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    if (!head.header("Accept")) list = curl_slist_append(list, "Accept:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_reply_header);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_reply_body);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    return list;
}

}  // namespace

struct CredentialRelay::Impl {
    std::string ca_file;
    platform::LoopbackServerSocket listener;
    std::string base;  // "http://127.0.0.1:<port>/"
    std::thread acceptor;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::map<std::string, Route, std::less<>> routes;                                 // by token
    std::map<std::tuple<std::string, std::string, std::string>, std::string> tokens;  // by route

    struct Connection {
        std::shared_ptr<platform::StreamSocket> socket;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connections;

    std::atomic<std::uint64_t> connection_count{0}, request_count{0}, refused_count{0};

    explicit Impl(std::string ca)
        : ca_file(std::move(ca)), base("http://127.0.0.1:" + std::to_string(listener.port()) + "/") {}

    std::optional<Route> route(std::string_view token) const {
        std::lock_guard<std::mutex> guard(mutex);
        auto it = routes.find(token);
        if (it == routes.end()) return std::nullopt;
        return it->second;
    }

    void accept_loop() {
        while (!stopping.load()) {
            std::optional<platform::StreamSocket> accepted = listener.accept();
            if (!accepted) break;
            ++connection_count;
            auto socket = std::make_shared<platform::StreamSocket>(std::move(*accepted));
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard<std::mutex> guard(mutex);
            // Threads of connections that have ended are joined here, so that a long run keeps
            // none of them.
            for (auto it = connections.begin(); it != connections.end();) {
                if (it->done->load()) {
                    it->thread.join();
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
            if (stopping.load()) break;
            try {
                std::thread thread([this, socket, done] {
                    try {
                        serve(*socket);
                    } catch (const std::exception& e) {
                        log_warning(std::string("Download relay connection ended: ") + e.what());
                    } catch (...) {
                        log_warning("Download relay connection ended by an unknown error");
                    }
                    socket->shut_down();
                    done->store(true);
                });
                connections.push_back({socket, std::move(thread), done});
            } catch (const std::system_error&) {
                // No thread for it: the connection is closed and the daemon tries again.
            }
        }
    }

    void stop() {
        stopping.store(true);
        listener.close();
        if (acceptor.joinable()) acceptor.join();
        std::list<Connection> ending;
        {
            std::lock_guard<std::mutex> guard(mutex);
            ending.swap(connections);
        }
        for (auto& c : ending) c.socket->shut_down();
        for (auto& c : ending) c.thread.join();
    }

    bool refuse(platform::StreamSocket& socket, int status) {
        ++refused_count;
        const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason_text(status) +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket.write_all(reply.data(), reply.size());
        return false;
    }

    // Serves the requests of one connection of the daemon's, one after the other.
    void serve(platform::StreamSocket& socket) {
        struct Handle {
            CURL* h = net::new_easy_handle();
            ~Handle() { curl_easy_cleanup(h); }
        } handle;
        std::string buffer;
        char chunk[16 * 1024];
        while (!stopping.load()) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (buffer.size() > kMaxHeadBytes) {
                    refuse(socket, 431);
                    return;
                }
                const std::size_t n = socket.read_some(chunk, sizeof chunk);
                if (n == 0) return;
                buffer.append(chunk, n);
            }
            RequestHead head;
            const bool parsed = parse_head(std::string_view(buffer).substr(0, end), head);
            buffer.erase(0, end + 4);
            if (!parsed) return (void)refuse(socket, 400);
            if (head.method != "GET" && head.method != "HEAD") return (void)refuse(socket, 405);
            const std::string* length = head.header("Content-Length");
            if (head.header("Transfer-Encoding") || (length && *length != "0")) return (void)refuse(socket, 400);

            // "/<token>" followed by the path and query on the server.
            const std::string_view target = head.target;
            if (target.size() < 1 + kTokenLength || target[0] != '/') return (void)refuse(socket, 404);
            const std::string_view token = target.substr(1, kTokenLength);
            std::string_view rest = target.substr(1 + kTokenLength);
            if (!rest.empty() && rest[0] != '/' && rest[0] != '?') return (void)refuse(socket, 404);
            const std::optional<Route> found = route(token);
            if (!found) return (void)refuse(socket, 404);
            std::string upstream = found->prefix;
            if (rest.empty() || rest[0] == '?') upstream += "/";
            upstream += rest;

            const std::string* connection = head.header("Connection");
            const bool keep = head.version == "HTTP/1.1" && !(connection && equals_ignoring_case(*connection, "close"));
            if (!relay(handle.h, socket, head, upstream, *found, std::string(token)) || !keep) return;
        }
    }

    // One request to the server and its reply back to the daemon. False when the connection
    // to the daemon cannot carry another request.
    bool relay(CURL* h, platform::StreamSocket& socket, const RequestHead& head, const std::string& upstream,
               const Route& route, const std::string& token) {
        ReplyToDaemon reply;
        reply.socket = &socket;
        reply.head_only = head.method == "HEAD";
        reply.location = [&](const std::string& value) { return location(value, upstream, route, token); };
        struct curl_slist* list = set_up_request(h, head, upstream, route, ca_file, reply);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(
            h, CURLOPT_XFERINFOFUNCTION, +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                return static_cast<Impl*>(user)->stopping.load() ? 1 : 0;
            });
        ++request_count;
        const CURLcode code = curl_easy_perform(h);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        if (code != CURLE_OK) {
            // Before the reply began the daemon is told that the server could not be reached;
            // after it, the connection ends short of the announced length.
            if (!reply.head_sent) refuse(socket, 502);
            return false;
        }
        if (!reply.head_sent && !reply.send_head()) return false;
        return !reply.close_after && !reply.socket_failed;
    }

    // A redirect within the route's origin comes back through the relay; any other goes on as
    // the server wrote it (resolved), for the daemon to follow without credentials.
    std::string location(const std::string& value, const std::string& upstream, const Route& route,
                         const std::string& token) const {
        const std::string resolved = sync::resolve_uri_reference(upstream, value);
        if (!sync::on_profile_server(resolved, route.prefix)) return resolved;
        return base + token + path_and_query(split_url(resolved));
    }
};

CredentialRelay::CredentialRelay(std::string ca_file) : impl_(std::make_unique<Impl>(std::move(ca_file))) {
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

CredentialRelay::~CredentialRelay() {
    impl_->stop();
}

int CredentialRelay::port() const {
    return impl_->listener.port();
}

std::string CredentialRelay::relay_url(std::string_view file_url, std::string_view server_url,
                                       const Credentials& credentials) {
    if (!sync::on_profile_server(file_url, server_url))
        throw std::invalid_argument("not a URL of the server's origin: " + url_for_log(file_url));
    const UrlParts parts = split_url(file_url);
    const std::string prefix = parts.scheme + "://" + std::string(authority_host_port(parts.authority));
    std::string token;
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        auto key = std::make_tuple(prefix, credentials.user, SecretForCredentialRelay::password(credentials));
        auto it = impl_->tokens.find(key);
        if (it == impl_->tokens.end()) {
            token = new_token();
            impl_->routes.emplace(token, Route{prefix, credentials});
            impl_->tokens.emplace(std::move(key), token);
        } else {
            token = it->second;
        }
    }
    return impl_->base + token + path_and_query(parts);
}

std::string CredentialRelay::origin_url(std::string_view uri) const {
    const std::string& base = impl_->base;
    if (uri.size() < base.size() + kTokenLength || uri.substr(0, base.size()) != base) return std::string(uri);
    const std::string_view token = uri.substr(base.size(), kTokenLength);
    const std::string_view rest = uri.substr(base.size() + kTokenLength);
    if (!rest.empty() && rest[0] != '/' && rest[0] != '?') return std::string(uri);
    const std::optional<Route> found = impl_->route(token);
    if (!found) return std::string(uri);
    return found->prefix + std::string(rest);
}

CredentialRelay::Counters CredentialRelay::counters() const {
    return {impl_->connection_count.load(), impl_->request_count.load(), impl_->refused_count.load()};
}

namespace {
std::atomic<CredentialRelay*> shared_relay{nullptr};
}

CredentialRelay& shared_credential_relay() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> guard(mutex);
    if (CredentialRelay* relay = shared_relay.load()) return *relay;
    // Lives as long as the process: the daemon may come back to it at any time.
    auto* relay = new CredentialRelay();
    shared_relay.store(relay);
    return *relay;
}

void show_files_at_their_origin(std::vector<DaemonTaskRecord>& tasks) {
    const CredentialRelay* relay = shared_relay.load();
    if (!relay) return;
    for (auto& task : tasks) {
        for (auto& file : task.files) {
            for (auto& uri : file.uris) uri = relay->origin_url(uri);
        }
    }
}

}  // namespace brisvane
