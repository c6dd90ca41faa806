#pragma once
// A scriptable HTTP server on a free loopback port (libmicrohttpd), for replies that real
// WebDAV servers never give: any status, any body, slow replies, dropped connections.
//
//   FaultServer server;                                   // listening on 127.0.0.1:<port>
//   server.on("/dav/", FaultReply::multistatus({{"/dav/", true}, {"/dav/a.txt", false}}));
//   server.on("/dav/locked/", FaultReply::status(401));
//   server.on("/dav/slow/", FaultReply::multistatus({}).after(std::chrono::seconds(3)));
//   server.on("/dav/drop/", FaultReply::drop());           // closes without any reply
//   server.set_handler([](const FaultRequest& r) { ... return FaultReply::status(503); });
//   server.url("/dav/");                                   // "http://127.0.0.1:<port>/dav/"
//   server.wait_for_requests(1, 5s);  server.requests();   // what arrived, in order
//
// Recipes for what static servers cannot do:
//   server.on("/dav/", FaultReply::status_only(401));              // also 404, 429, 503 ...
//   server.on("/dav/", FaultReply::text(207, "<html>not xml"));    // a 207 that is not XML
//   server.on("/dav/", FaultReply::multistatus({                   // hrefs as the server likes
//       {"/dav/", true},
//       {server.url("/dav/full%20url.txt"), false},                 //   a full URL
//       {"/dav/../../etc/passwd", false},                            //   ".." segments
//       {"/dav/C:/Windows/win.ini", false}, {"C:\\x.txt", false}}));  //   drive names
//   server.on("/dav/", FaultReply::multistatus({}).after(20s));    // slower than the time-out
//   server.on_sequence("/dav/", {FaultReply::status_only(503), FaultReply::multistatus({...})});
//   RefusedPort refused; refused.url();                            // connections refused
//   FaultServer(port);                                             // listen on a given port
//
// Paths are matched exactly as sent (not percent-decoded, query removed). Unknown paths get
// 404. Each request is recorded with its method, raw path, query, headers, body and the
// client's port (the same port on two requests means the connection was reused). A delayed
// reply waits on its own thread; the destructor cuts every wait short.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisvane::testing {

struct FaultRequest {
    std::string method;
    std::string path;   // as sent, still percent-encoded
    std::string query;  // as sent, without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int client_port = 0;

    // Case-insensitive header lookup; nullopt when absent.
    std::optional<std::string> header(const std::string& name) const;
};

struct DavEntry {
    std::string href;  // written into <D:href> after XML escaping
    bool is_dir = false;
    long long size = 0;
};

struct FaultReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // wait this long before answering
    bool drop = false;                   // close the connection without a reply

    static FaultReply status_only(int status);
    static FaultReply text(int status, std::string body, std::string content_type = "text/plain");
    // A 207 multistatus listing in the "DAV:" namespace.
    static FaultReply multistatus(const std::vector<DavEntry>& entries);
    static FaultReply drop_connection();
    FaultReply after(std::chrono::milliseconds wait) const {
        FaultReply r = *this;
        r.delay = wait;
        return r;
    }
};

// The XML of a multistatus listing (used by FaultReply::multistatus).
std::string multistatus_xml(const std::vector<DavEntry>& entries);

class FaultServer {
public:
    using Handler = std::function<FaultReply(const FaultRequest&)>;

    FaultServer();
    // Listens on the given loopback port (throws when it cannot).
    explicit FaultServer(int port);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base_url() + path; }

    // A fixed reply for one path; replaces an earlier one.
    void on(const std::string& path, FaultReply reply);
    // A sequence of replies for one path: the n-th request gets the n-th reply, the last one
    // repeats.
    void on_sequence(const std::string& path, std::vector<FaultReply> replies);
    // Called for every request whose path has no fixed reply.
    void set_handler(Handler handler);

    std::vector<FaultRequest> requests() const;
    std::size_t request_count() const;
    // Number of TCP connections accepted so far.
    int connection_count() const;
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clear_requests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace brisvane::testing
