/*
 * Runs a libmicrohttpd server on loopback whose replies a test scripts per path, with a fallback
 * handler, and records every request it receives. libmicrohttpd calls access several times for one
 * request. The first call captures method, path, headers, query and client port into a PerRequest,
 * and later calls append body chunks. The call with no data left records the request, chooses a
 * reply, waits out any delay, then sends the reply or drops the connection. completed frees the
 * PerRequest, and one mutex with its condition variable guards the routes, the handler and the
 * request log.
 */
#include "support/fault_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "support/inet.h"
#include "support/server_process.h"

namespace brisvane::testing {

namespace {

bool iequals(const std::string& a, const std::string& b) {
    // Header names compare without regard to case, so header("content-type") finds Content-Type.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Only the characters that break element text are escaped; hrefs go between tags and never into
// attributes, so quotes stay as they are.
std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Keeps URLs as sent: no percent-decoding of the path or the arguments.
size_t keep_escaped(void*, struct MHD_Connection*, char* s) {
    // Returning the unchanged length leaves the string undecoded, so a path such as /a%20b reaches
    // the routes and the log as it was sent.
    return std::strlen(s);
}

}  // namespace

std::optional<std::string> FaultRequest::header(const std::string& name) const {
    // When a request repeats a header, the first one of that name wins.
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

FaultReply FaultReply::status_only(int status) {
    FaultReply r;
    r.status = status;
    return r;
}

FaultReply FaultReply::text(int status, std::string body, std::string content_type) {
    FaultReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

std::string multistatus_xml(const std::vector<DavEntry>& entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    for (const auto& e : entries) {
        xml += "<D:response><D:href>" + xml_escape(e.href) + "</D:href><D:propstat><D:prop>";
        // A folder is written as a collection with no length; a file gets an empty resource type
        // and its size.
        xml += e.is_dir ? "<D:resourcetype><D:collection/></D:resourcetype>"
                        : "<D:resourcetype/><D:getcontentlength>" + std::to_string(e.size) + "</D:getcontentlength>";
        xml += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    }
    xml += "</D:multistatus>\n";
    return xml;
}

FaultReply FaultReply::multistatus(const std::vector<DavEntry>& entries) {
    return text(207, multistatus_xml(entries), "application/xml; charset=utf-8");
}

FaultReply FaultReply::drop_connection() {
    FaultReply r;
    r.drop = true;
    return r;
}

struct FaultServer::Impl {
    MHD_Daemon* daemon = nullptr;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, std::vector<FaultReply>> routes;
    std::map<std::string, std::size_t> route_hits;
    Handler handler;
    std::vector<FaultRequest> requests;
    std::atomic<int> connections{0};
    bool stopping = false;

    struct PerRequest {
        FaultRequest request;
    };

    FaultReply choose(const FaultRequest& req) {
        Handler h;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = routes.find(req.path);
            if (it != routes.end() && !it->second.empty()) {
                // Hits are counted per path and clamped to the last reply, so a sequence {503,
                // 200} answers 503 once, then 200 for every later request.
                std::size_t n = route_hits[req.path]++;
                return it->second[std::min(n, it->second.size() - 1)];
            }
            // The handler is copied and then called outside the lock, so it may itself call
            // requests(), on() or other locked members without deadlock.
            h = handler;
        }
        if (h) return h(req);
        return FaultReply::text(404, "not found");
    }

    static MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto* req = static_cast<FaultRequest*>(cls);
        req->headers.emplace_back(key ? key : "", value ? value : "");
        return MHD_YES;
    }

    static MHD_Result collect_arg(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto* q = static_cast<std::string*>(cls);
        if (!q->empty()) *q += "&";
        *q += key ? key : "";
        if (value) *q += std::string("=") + value;
        return MHD_YES;
    }

    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* upload_data, size_t* upload_size, void** con_cls) {
        auto* self = static_cast<Impl*>(cls);
        if (*con_cls == nullptr) {
            auto* pr = new PerRequest;
            pr->request.method = method;
            pr->request.path = url;
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_header, &pr->request);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect_arg, &pr->request.query);
            if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
                const sockaddr* sa = info->client_addr;
                // Only the port of an IPv4 client is recorded; for other address families
                // client_port keeps its default.
                if (sa && sa->sa_family == AF_INET)
                    pr->request.client_port = ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
            }
            *con_cls = pr;
            // The first call only sets up the request; returning without a response lets
            // libmicrohttpd deliver the body, if there is one.
            return MHD_YES;
        }
        auto* pr = static_cast<PerRequest*>(*con_cls);
        if (*upload_size > 0) {
            pr->request.body.append(upload_data, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        // A copy goes to the log and to choose, so neither depends on the PerRequest that
        // completed frees.
        FaultRequest req = pr->request;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->requests.push_back(req);
        }
        // Wakes wait_for_requests before the reply is chosen, so a test can see a request while
        // its reply is still delayed.
        self->changed.notify_all();
        FaultReply reply = self->choose(req);
        if (reply.delay.count() > 0) {
            std::unique_lock<std::mutex> lock(self->mutex);
            // The wait ends early once the destructor sets stopping, so a long delay does not hold
            // up MHD_stop_daemon.
            self->changed.wait_for(lock, reply.delay, [self] { return self->stopping; });
        }
        // Returning MHD_NO closes the connection without sending any reply.
        if (reply.drop) return MHD_NO;
        MHD_Response* response =
            MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
        for (const auto& [k, v] : reply.headers) MHD_add_response_header(response, k.c_str(), v.c_str());
        MHD_Result rc = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        // The queued connection holds its own reference, so the response can be released here.
        MHD_destroy_response(response);
        return rc;
    }

    static void completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
        delete static_cast<PerRequest*>(*con_cls);
        *con_cls = nullptr;
    }

    static void notify_connection(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
        // Counts connections, not requests: several requests over one kept-alive connection count
        // once.
        if (code == MHD_CONNECTION_NOTIFY_STARTED) static_cast<Impl*>(cls)->connections++;
    }
};

FaultServer::FaultServer() : FaultServer(0) {}

FaultServer::FaultServer(int port) : impl_(std::make_unique<Impl>()) {
    // A free port may be taken before the daemon binds it, so a chosen port gets up to five tries;
    // a port fixed by the caller gets one.
    for (int attempt = 0; attempt < (port ? 1 : 5) && !impl_->daemon; ++attempt) {
        port_ = port ? port : free_loopback_port();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        impl_->daemon = MHD_start_daemon(
            MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD, static_cast<uint16_t>(port_), nullptr,
            nullptr, &Impl::access, impl_.get(), MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_NOTIFY_COMPLETED,
            &Impl::completed, nullptr, MHD_OPTION_NOTIFY_CONNECTION, &Impl::notify_connection, impl_.get(),
            MHD_OPTION_UNESCAPE_CALLBACK, &keep_escaped, nullptr, MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
    }
    if (!impl_->daemon) throw std::runtime_error("FaultServer: cannot start libmicrohttpd");
}

FaultServer::~FaultServer() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set under the lock before the daemon stops, so the wait of every delayed reply ends and
        // its thread can finish.
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    MHD_stop_daemon(impl_->daemon);
}

void FaultServer::on(const std::string& path, FaultReply reply) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Replacing a route also resets its hit count, so a new sequence starts again at its first
    // reply.
    impl_->routes[path] = {std::move(reply)};
    impl_->route_hits[path] = 0;
}

void FaultServer::on_sequence(const std::string& path, std::vector<FaultReply> replies) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes[path] = std::move(replies);
    impl_->route_hits[path] = 0;
}

void FaultServer::set_handler(Handler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

std::vector<FaultRequest> FaultServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

std::size_t FaultServer::request_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests.size();
}

int FaultServer::connection_count() const {
    return impl_->connections.load();
}

bool FaultServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // Counts requests since the last clear_requests, which leaves route hits and the connection
    // count unchanged.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

void FaultServer::clear_requests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace brisvane::testing
