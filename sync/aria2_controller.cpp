#include "sync/aria2_controller.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "base/logging.h"
#include "foundation/net/webdav_session.h"
#include "foundation/url_text.h"
#include "platform/tcp_listener.h"

namespace brisvane {
namespace {

using Json = nlohmann::ordered_json;

// A reply larger than this is not a daemon's: the call fails instead of growing without bound.
constexpr std::size_t kMaxReplyBytes = 256u * 1024u * 1024u;

// The daemon's own transport: one attempt, a connection of its own for every call, never
// through a proxy or to another address, and the time-out for connecting and for the whole
// reply.
std::unique_ptr<HttpSession> daemon_session(std::chrono::milliseconds timeout) {
    HttpSession::Options o;
    o.retry = RetryPolicy::none();
    o.user_agent.clear();
    o.follow_redirects = false;
    o.via_proxy = false;
    o.reuse_connections = false;
    o.accept_encoding = false;
    o.max_body_bytes = kMaxReplyBytes;
    o.max_request_time = timeout;
    return std::make_unique<HttpSession>(std::move(o));
}

}  // namespace

std::optional<std::string> speed_mb_s_to_bytes_text(double speed_mb_s) {
    if (!std::isfinite(speed_mb_s) || speed_mb_s < 0) return std::nullopt;
    const double bytes = std::trunc(speed_mb_s * 1024 * 1024);
    if (!std::isfinite(bytes) || bytes >= 18446744073709551615.0)
        return std::to_string(std::numeric_limits<std::uint64_t>::max());
    return std::to_string(static_cast<std::uint64_t>(bytes));
}

void warn_ignored_speed(double speed_mb_s, std::string_view instead) {
    std::string line = "Ignoring the speed limit ";
    line += std::isnan(speed_mb_s) ? std::string("NaN") : std::to_string(speed_mb_s);
    line += " MB/s: not a number of 0 or more; ";
    line += instead;
    log_warning(line);
}

Aria2Controller::Aria2Controller(std::string rpc_url, std::string secret)
    : rpc_url_(std::move(rpc_url)), secret_(std::move(secret)), http_(daemon_session(timeout_)) {}

Aria2Controller::~Aria2Controller() = default;

void Aria2Controller::set_clock(Clock clock) {
    clock_ = std::move(clock);
}

void Aria2Controller::set_timeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    http_ = daemon_session(timeout);
}

void Aria2Controller::expect_daemon_process(std::int64_t pid) {
    daemon_pid_ = pid;
    const UrlParts parts = split_url(rpc_url_);  // host_port points into it
    const std::string_view host_port = authority_host_port(parts.authority);
    const auto colon = host_port.rfind(':');
    std::lock_guard lock(listener_mutex_);
    listener_ = RpcListenerState{};
    try {
        if (colon != std::string_view::npos) listener_.port = std::stoi(std::string(host_port.substr(colon + 1)));
    } catch (const std::exception&) {
        // No port to look at: no listener is ever the daemon's.
    }
}

bool Aria2Controller::daemon_holds_port(std::string_view method) {
    if (!daemon_pid_) return true;
    using Kind = RpcListenerState::Kind;
    std::unique_lock lock(listener_mutex_);
    if (listener_.kind == Kind::Daemon) return true;
    const Kind before = listener_.kind;
    const std::string port = std::to_string(listener_.port);
    std::string error;
    try {
        const platform::LoopbackListener seen = platform::loopback_listener(listener_.port, *daemon_pid_);
        listener_.other_pid = seen.other_pid;
        switch (seen.owner) {
            case platform::LoopbackListener::Owner::Expected: listener_.kind = Kind::Daemon; return true;
            case platform::LoopbackListener::Owner::None: listener_.kind = Kind::Nothing; break;
            case platform::LoopbackListener::Owner::Other:
                listener_.kind = Kind::OtherProgram;
                error = "Aria2 RPC port " + port + " is held by another program (" +
                        (seen.other_pid ? "process " + std::to_string(*seen.other_pid)
                                        : std::string("a process that cannot be seen")) +
                        "), not by the download daemon: nothing is sent to it";
                break;
        }
    } catch (const std::exception& e) {
        listener_.kind = Kind::Unknown;
        listener_.other_pid.reset();
        error = "Cannot tell which program listens on the Aria2 RPC port " + port + " (" + e.what() +
                "): nothing is sent to it";
    }
    const Kind now_kind = listener_.kind;
    lock.unlock();
    if (now_kind == Kind::Nothing) note_failure(method, "nothing listens on the RPC port " + port);
    else if (now_kind != before) log_error(error);
    return false;
}

void Aria2Controller::recheck_listener() {
    std::lock_guard lock(listener_mutex_);
    if (listener_.kind == RpcListenerState::Kind::Daemon) listener_.kind = RpcListenerState::Kind::Unchecked;
}

RpcListenerState Aria2Controller::rpc_listener() const {
    std::lock_guard lock(listener_mutex_);
    return listener_;
}

double Aria2Controller::last_error_log_time() const {
    std::lock_guard lock(warning_mutex_);
    return last_error_log_time_;
}

double Aria2Controller::now() const {
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Aria2Controller::Json Aria2Controller::build_payload(std::string_view method, Json params) const {
    if (params.is_null()) params = Json::array();
    if (!params.is_array()) params = Json::array({std::move(params)});
    if (!secret_.empty()) params.insert(params.begin(), Json("token:" + secret_));
    const auto millis = static_cast<std::int64_t>(std::floor(now() * 1000.0));
    Json payload = Json::object();
    payload["jsonrpc"] = "2.0";
    payload["id"] = "ppc_" + std::to_string(millis);
    payload["method"] = std::string(method);
    payload["params"] = std::move(params);
    return payload;
}

void Aria2Controller::note_failure(std::string_view method, const std::string& error) {
    const double t = now();
    {
        std::lock_guard lock(warning_mutex_);
        if (!(t - last_error_log_time_ > WARNING_INTERVAL_S)) return;
        last_error_log_time_ = t;
    }
    std::string line = "Aria2 RPC response delayed [";
    line += method;
    line += "]: ";
    line += error;
    log_warning(line);
}

std::optional<std::string> Aria2Controller::fetch(std::string_view method, Json params) {
    std::string body;
    try {
        body = build_payload(method, std::move(params)).dump();
    } catch (const std::exception& e) {  // a text that is not UTF-8 cannot be sent
        note_failure(method, e.what());
        return std::nullopt;
    }

    if (!daemon_holds_port(method)) return std::nullopt;
    HttpRequest request;
    request.method = "POST";
    request.url = rpc_url_;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = timeout_;
    try {
        return std::move(http_->request(request).body);
    } catch (const HttpError& e) {
        recheck_listener();  // the daemon may be gone, and its port free for another program
        note_failure(method, e.cause());
    } catch (const std::exception& e) {
        note_failure(method, e.what());
    }
    return std::nullopt;
}

std::optional<Aria2Controller::Json> Aria2Controller::_call(std::string_view method, Json params) {
    const std::optional<std::string> body = fetch(method, std::move(params));
    if (!body) return std::nullopt;
    try {
        return Json::parse(*body);
    } catch (const std::exception& e) {
        note_failure(method, e.what());
        return std::nullopt;
    }
}

std::vector<DaemonTaskRecord> Aria2Controller::call_task_list(std::string_view method, Json params) {
    const std::optional<std::string> body = fetch(method, std::move(params));
    if (!body) return {};
    std::string error;
    std::optional<std::vector<DaemonTaskRecord>> tasks = read_task_list(*body, &error);
    if (!tasks) {
        note_failure(method, error);
        return {};
    }
    return std::move(*tasks);
}

std::optional<Aria2Controller::Json> Aria2Controller::add_uri(const std::vector<std::string>& uris,
                                                              const Json& options) {
    Json params = Json::array();
    params.push_back(uris);
    if (options.is_object() && !options.empty()) params.push_back(options);
    return _call("aria2.addUri", std::move(params));
}

std::vector<DaemonTaskRecord> Aria2Controller::tell_active() {
    Json params = Json::array();
    params.push_back(daemon_task_keys());
    return call_task_list("aria2.tellActive", std::move(params));
}

std::vector<DaemonTaskRecord> Aria2Controller::tell_waiting(int offset, int num) {
    Json params = Json::array({offset, num});
    params.push_back(daemon_task_keys());
    return call_task_list("aria2.tellWaiting", std::move(params));
}

std::vector<DaemonTaskRecord> Aria2Controller::tell_stopped(int offset, int num) {
    Json params = Json::array({offset, num});
    params.push_back(daemon_task_keys());
    return call_task_list("aria2.tellStopped", std::move(params));
}

std::optional<Aria2Controller::Json> Aria2Controller::pause(const std::string& gid) {
    return _call("aria2.pause", Json::array({gid}));
}

std::optional<Aria2Controller::Json> Aria2Controller::unpause(const std::string& gid) {
    return _call("aria2.unpause", Json::array({gid}));
}

std::optional<Aria2Controller::Json> Aria2Controller::remove(const std::string& gid) {
    return _call("aria2.remove", Json::array({gid}));
}

std::optional<Aria2Controller::Json> Aria2Controller::remove_download_result(const std::string& gid) {
    return _call("aria2.removeDownloadResult", Json::array({gid}));
}

std::optional<Aria2Controller::Json> Aria2Controller::pause_all() {
    return _call("aria2.pauseAll");
}

std::optional<Aria2Controller::Json> Aria2Controller::unpause_all() {
    return _call("aria2.unpauseAll");
}

std::optional<Aria2Controller::Json> Aria2Controller::change_global_option(int max_concurrent, int max_connections,
                                                                           double speed_mb_s) {
    Json options = Json::object();
    options["max-concurrent-downloads"] = std::to_string(max_concurrent);
    options["max-connection-per-server"] = std::to_string(max_connections);
    options["split"] = std::to_string(max_connections);
    options["auto-file-renaming"] = "true";
    if (const auto bytes = speed_mb_s_to_bytes_text(speed_mb_s)) options["max-overall-download-limit"] = *bytes;
    else warn_ignored_speed(speed_mb_s, "the limit in force stays");
    Json params = Json::array();
    params.push_back(std::move(options));
    return _call("aria2.changeGlobalOption", std::move(params));
}

std::optional<Aria2Controller::Json> Aria2Controller::change_speed_limit(double speed_mb_s) {
    const auto bytes = speed_mb_s_to_bytes_text(speed_mb_s);
    if (!bytes) {
        warn_ignored_speed(speed_mb_s, "the limit in force stays");
        return std::nullopt;
    }
    Json options = Json::object();
    options["max-overall-download-limit"] = *bytes;
    Json params = Json::array();
    params.push_back(std::move(options));
    return _call("aria2.changeGlobalOption", std::move(params));
}

}  // namespace brisvane
