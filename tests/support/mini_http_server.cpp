/*
 * Runs a libmicrohttpd daemon on a kernel-chosen loopback port with one thread per connection.
 * Each request is gathered across the library's repeated callbacks into a per-connection state,
 * passed to the user's handler, and the returned reply is turned into a response.
 * MiniHttpServer::handle calls the handler and, while recording is on, appends the request to a
 * mutex-guarded log. FileServer is one such handler: it checks Basic authorization and serves
 * stored files, honouring a single byte range.
 */
#include "support/mini_http_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "support/inet.h"

namespace brisvane::testing {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct ConnectionState {
    HttpRequest request;
};

// Names are stored lower-cased, so lookups ignore case and a header sent twice keeps only its last
// value.
MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
    (*headers)[lower(key ? key : "")] = value ? value : "";
    return MHD_YES;
}

// libmicrohttpd calls this several times per request: first with headers only and a null *con_cls,
// then once per body chunk, then with no data left, and only that last call answers.
MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char* upload_data, size_t* upload_data_size, void** con_cls) {
    auto* server = static_cast<MiniHttpServer*>(cls);
    auto* state = static_cast<ConnectionState*>(*con_cls);
    // On the first call the state is built and nothing is answered, which lets the library go on
    // to read the body.
    if (!state) {
        state = new ConnectionState;
        state->request.method = method ? method : "";
        state->request.path = url ? url : "";
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_header, &state->request.headers);
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
            if (info->client_addr && info->client_addr->sa_family == AF_INET)
                state->request.client_port = ntohs(reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_port);
        }
        *con_cls = state;
        return MHD_YES;
    }
    // Setting the size to 0 marks the chunk as consumed.
    if (*upload_data_size > 0) {
        state->request.body.append(upload_data, *upload_data_size);
        *upload_data_size = 0;
        return MHD_YES;
    }
    HttpReply reply;
    try {
        // The request is moved out, so the state holds an emptied request until on_completed
        // deletes it.
        reply = server->handle(std::move(state->request));
    } catch (...) {
        reply = HttpReply{500, "handler failed", {}};
    }
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

// Runs once for each finished request, aborted ones included, and frees the state made in
// on_request.
void on_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    delete static_cast<ConnectionState*>(*con_cls);
    *con_cls = nullptr;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

// Port 0 lets the kernel choose; the bound port is read back from the daemon.
MiniHttpServer::MiniHttpServer(Handler handler) : handler_(std::move(handler)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG, 0,
                               nullptr, nullptr, &on_request, this, MHD_OPTION_SOCK_ADDR, &addr,
                               MHD_OPTION_NOTIFY_COMPLETED, &on_completed, nullptr, MHD_OPTION_END);
    if (!daemon_) throw std::runtime_error("cannot start the test HTTP server");
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : 0;
    if (port_ == 0) {
        MHD_stop_daemon(daemon_);
        throw std::runtime_error("the test HTTP server has no port");
    }
}

MiniHttpServer::~MiniHttpServer() {
    MHD_stop_daemon(daemon_);
}

std::string MiniHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> MiniHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void MiniHttpServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void MiniHttpServer::set_recording(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
}

HttpReply MiniHttpServer::handle(HttpRequest&& request) {
    // The handler runs outside the lock, so a slow handler does not hold up requests() or other
    // connections; the request is recorded only after its reply is made.
    HttpReply reply = handler_(request);
    std::lock_guard lock(mutex_);
    if (recording_) requests_.push_back(std::move(request));
    return reply;
}

namespace {
// Base64 with '=' padding: each 3 bytes become 4 characters, 1 leftover byte gives 2 characters
// and "==", and 2 leftover bytes give 3 and "=". For example, 5 bytes yield 4 + 4 = 8 characters.
std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out.push_back(alphabet[(v >> shift) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}
}  // namespace

std::string basic_authorization_value(const std::string& user, const std::string& password) {
    return "Basic " + base64(user + ":" + password);
}

// An empty user leaves expected_authorization_ empty, which turns off the check in serve.
FileServer::FileServer(std::string user, std::string password)
    : expected_authorization_(user.empty() ? std::string() : basic_authorization_value(user, password)),
      server_([this](const HttpRequest& request) { return serve(request); }) {}

void FileServer::add_file(const std::string& path, std::string content) {
    std::lock_guard lock(mutex_);
    files_[path] = std::make_shared<const std::string>(std::move(content));
}

int FileServer::refused_count() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

HttpReply FileServer::serve(const HttpRequest& request) {
    std::shared_ptr<const std::string> content;
    {
        std::lock_guard lock(mutex_);
        // Authorization is checked before the path, so a wrong or missing header gets 401 even for
        // unknown paths.
        if (!expected_authorization_.empty() && request.header("Authorization") != expected_authorization_) {
            ++refused_;
            return HttpReply{401, "unauthorized", {{"WWW-Authenticate", "Basic realm=\"files\""}}};
        }
        auto it = files_.find(request.path);
        if (it != files_.end()) content = it->second;
    }
    if (!content) return HttpReply{404, "not found", {}};
    if (request.method != "GET" && request.method != "HEAD") return HttpReply{405, "", {}};

    // One byte range, "bytes=a-b" or "bytes=a-".
    const std::string range = request.header("Range");
    std::size_t first = 0, last = content->empty() ? 0 : content->size() - 1;
    bool partial = false;
    // For 10 bytes, "bytes=2-5" gives bytes 2..5 with "Content-Range: bytes 2-5/10", "bytes=8-"
    // gives 8..9, "bytes=3-99" is cut to 3..9, and "bytes=12-" gets 416. "bytes=-5" (dash at 0), a
    // comma list or empty content gets the whole file with 200.
    if (range.rfind("bytes=", 0) == 0 && !content->empty()) {
        const std::string spec = range.substr(6);
        const auto dash = spec.find('-');
        if (dash != std::string::npos && dash > 0 && spec.find(',') == std::string::npos) {
            first = std::stoull(spec.substr(0, dash));
            if (dash + 1 < spec.size()) last = std::min<std::size_t>(std::stoull(spec.substr(dash + 1)), last);
            if (first > last) {
                return HttpReply{416, "", {{"Content-Range", "bytes */" + std::to_string(content->size())}}};
            }
            partial = true;
        }
    }
    HttpReply reply;
    reply.headers.push_back({"Accept-Ranges", "bytes"});
    if (partial) {
        reply.status = 206;
        reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                      std::to_string(content->size())});
        reply.body = content->substr(first, last - first + 1);
    } else {
        reply.body = *content;
    }
    return reply;
}

}  // namespace brisvane::testing
