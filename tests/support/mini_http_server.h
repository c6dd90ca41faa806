#pragma once
// Small in-process HTTP servers on 127.0.0.1 for tests and benchmarks (libmicrohttpd):
//
//   MiniHttpServer canned([](const HttpRequest&) { return HttpReply{200, "not json"}; });
//   canned.url("/jsonrpc");                   // http://127.0.0.1:<port>/jsonrpc
//   canned.requests();                        // every request seen so far, with its body
//
//   FileServer files("user", "secret");       // Basic authorization required (401 otherwise)
//   files.add_file("/data/a.bin", bytes);     // GET and HEAD, single byte ranges honoured
//   files.url("/data/a.bin");
//
// The port is chosen by the kernel; the server stops on destruction.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace brisvane::testing {

struct HttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int client_port = 0;  // the same port on two requests: the connection was reused

    // The value of a header, "" when absent (name in any case).
    std::string header(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers{};
};

class MiniHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit MiniHttpServer(Handler handler);
    ~MiniHttpServer();
    MiniHttpServer(const MiniHttpServer&) = delete;
    MiniHttpServer& operator=(const MiniHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

    std::vector<HttpRequest> requests() const;
    void clear_requests();
    // Keeps no request log (benchmarks).
    void set_recording(bool on);

    // Internal: called by the libmicrohttpd trampoline.
    HttpReply handle(HttpRequest&& request);

private:
    Handler handler_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    bool recording_ = true;
};

// The value of a Basic "Authorization" header: "Basic " + Base64 of "user:password".
std::string basic_authorization_value(const std::string& user, const std::string& password);

class FileServer {
public:
    // Empty user: no authorization asked.
    explicit FileServer(std::string user = {}, std::string password = {});

    void add_file(const std::string& path, std::string content);
    int port() const { return server_.port(); }
    std::string url(const std::string& path) const { return server_.url(path); }
    std::vector<HttpRequest> requests() const { return server_.requests(); }
    // Number of requests turned away with 401.
    int refused_count() const;

private:
    HttpReply serve(const HttpRequest& request);

    std::string expected_authorization_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> files_;
    int refused_ = 0;
    MiniHttpServer server_;  // last: stops before the members its handler reads
};

}  // namespace brisvane::testing
