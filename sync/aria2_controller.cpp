/*
 * Turns download-daemon operations into JSON-RPC requests and sends them over a PostChannel. Each
 * operation builds a parameter array, build_payload or build_multicall_payload puts the token
 * first and wraps it in a request map, and exchange serializes it, checks what listens on the RPC
 * port, posts it with a time-out and has a reader parse the reply or return an error text.
 * DaemonBatch only records calls for multicall to send as one system.multicall. Failures end in
 * note_failure or note_time_out, which share warning_mutex_ for pacing and the silent flag, while
 * the listener verdict sits under listener_mutex_.
 */
#include "sync/aria2_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "base/logging.h"
#include "foundation/net/post_channel.h"
#include "foundation/url_text.h"
#include "platform/tcp_listener.h"

namespace brisvane {
namespace {

// A reply larger than this is not a daemon's: the call fails instead of growing without bound.
constexpr std::size_t kMaxReplyBytes = 256u * 1024u * 1024u;

// The spare bytes after a reply that let the SIMD parser read it where it lies.
constexpr std::size_t kReplyPadding = 64;

// The list calls' parameters: offset and count only when a window is given, as tellActive takes
// neither, then the key list from daemon_task_keys() last.
Json task_list_params(std::optional<std::pair<int, int>> window) {
    Json params = Json::array();
    if (window) {
        params.push_back(window->first);
        params.push_back(window->second);
    }
    params.push_back(daemon_task_keys());
    return params;
}

Json gid_params(const std::string& gid) {
    return Json::array({gid});
}

Json add_uri_params(const std::vector<std::string>& uris, const Json& options) {
    Json params = Json::array();
    params.push_back(uris);
    if (options.is_object() && !options.empty()) params.push_back(options);
    return params;
}

// Gives every call an array the token can go in front of: null becomes [], a lone value is
// wrapped, so "abc" becomes ["abc"], and an array stays as it is.
Json params_list(Json params) {
    if (params.is_null()) return Json::array();
    if (!params.is_array()) return Json::array({std::move(params)});
    return params;
}

}  // namespace

std::optional<std::string> speed_mb_s_to_bytes_text(double speed_mb_s) {
    if (!std::isfinite(speed_mb_s) || speed_mb_s < 0) return std::nullopt;
    // Truncated, not rounded: 1.5 MB/s is 1.5 x 1048576 = 1572864 bytes, and 2.7 MB/s, 2831155.2,
    // gives 2831155.
    const double bytes = std::trunc(speed_mb_s * 1024 * 1024);
    // The daemon takes no limit above the largest signed 64-bit number (it refuses to start with
    // one): a higher speed is that limit, which no download reaches.
    if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0)
        return std::to_string(std::numeric_limits<std::int64_t>::max());
    // Only values below 2^63 reach the cast, where it is defined; 2^43 MB/s is exactly 2^63 bytes
    // and took the clamp above.
    return std::to_string(static_cast<std::int64_t>(bytes));
}

void warn_ignored_speed(double speed_mb_s, std::string_view instead) {
    std::string line = "Ignoring the speed limit ";
    line += std::isnan(speed_mb_s) ? std::string("NaN") : std::to_string(speed_mb_s);
    line += " MB/s: not a number of 0 or more; ";
    line += instead;
    log_warning(line);
}

std::size_t DaemonBatch::add(std::string method, Json params, bool task_list) {
    calls_.push_back(Call{std::move(method), params_list(std::move(params)), task_list});
    return calls_.size() - 1;
}

// Only the three list calls set task_list, so multicall reads their results as task records; every
// other call, call() included, keeps its raw JSON result.
std::size_t DaemonBatch::tell_active() {
    return add("aria2.tellActive", task_list_params(std::nullopt), true);
}

std::size_t DaemonBatch::tell_waiting(int offset, int num) {
    return add("aria2.tellWaiting", task_list_params(std::pair{offset, num}), true);
}

std::size_t DaemonBatch::tell_stopped(int offset, int num) {
    return add("aria2.tellStopped", task_list_params(std::pair{offset, num}), true);
}

std::size_t DaemonBatch::add_uri(const std::vector<std::string>& uris, const Json& options) {
    return add("aria2.addUri", add_uri_params(uris, options), false);
}

std::size_t DaemonBatch::pause(const std::string& gid) {
    return add("aria2.pause", gid_params(gid), false);
}

std::size_t DaemonBatch::unpause(const std::string& gid) {
    return add("aria2.unpause", gid_params(gid), false);
}

std::size_t DaemonBatch::remove(const std::string& gid) {
    return add("aria2.remove", gid_params(gid), false);
}

std::size_t DaemonBatch::remove_download_result(const std::string& gid) {
    return add("aria2.removeDownloadResult", gid_params(gid), false);
}

std::size_t DaemonBatch::call(std::string method, Json params) {
    return add(std::move(method), std::move(params), false);
}

Aria2Controller::Aria2Controller(std::string rpc_url, std::string secret)
    : rpc_url_(std::move(rpc_url)), secret_(std::move(secret)) {
    PostChannel::Options o;
    o.url = rpc_url_;
    o.max_reply_bytes = kMaxReplyBytes;
    o.reply_padding = kReplyPadding;
    // Every new connection the channel opens first goes through accept_connection, so the listener
    // is checked before anything is sent on it.
    o.on_new_connection = [this](const PostChannel::Connection&) { return accept_connection(); };
    channel_ = std::make_unique<PostChannel>(std::move(o));
}

Aria2Controller::~Aria2Controller() = default;

void Aria2Controller::set_clock(Clock clock) {
    clock_ = std::move(clock);
}

void Aria2Controller::set_timeout(std::chrono::milliseconds timeout, std::chrono::milliseconds silent_timeout) {
    timeout_ = timeout;
    silent_timeout_ = silent_timeout;
}

bool Aria2Controller::daemon_silent() const {
    std::lock_guard lock(warning_mutex_);
    return silent_;
}

std::uint64_t Aria2Controller::connections_opened() const {
    return channel_->counters().connections;
}

void Aria2Controller::expect_daemon_process(std::int64_t pid) {
    // Assigning 0 still engages daemon_pid_, so the listener check runs even for pid 0.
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
    // Only a Daemon verdict is cached; any other kind is looked up afresh on each call, so a
    // daemon that starts listening late is found by a later call.
    if (listener_.kind == Kind::Daemon) return true;
    // Kept so an error is logged only when the kind changes: a port held by the same other program
    // over many calls gives one line.
    const Kind before = listener_.kind;
    const std::string port = std::to_string(listener_.port);
    std::string error;
    try {
        // Compares the owner of the loopback listener on the port with the daemon pid; an
        // exception from the lookup is caught below.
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
    // The lock is released before reporting, so note_failure, which takes warning_mutex_, and the
    // log run without listener_mutex_ held.
    const Kind now_kind = listener_.kind;
    lock.unlock();
    // Nothing goes through the paced note_failure on every refused call; OtherProgram and Unknown
    // write their error only on a change of kind.
    if (now_kind == Kind::Nothing) note_failure(method, "nothing listens on the RPC port " + port);
    else if (now_kind != before) log_error(error);
    return false;
}

namespace {
// The method of the call under way on this thread, for the lines of its listener check.
thread_local std::string_view t_method = "a new connection";
}  // namespace

bool Aria2Controller::accept_connection() {
    if (!daemon_pid_) return true;
    // A cached Daemon verdict is dropped first, so each fresh connection leads to a new lookup;
    // t_method names the call under way, or "a new connection" on a thread that has not set it.
    recheck_listener();
    return daemon_holds_port(t_method);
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

Json Aria2Controller::build_payload(std::string_view method, Json params) const {
    params = params_list(std::move(params));
    // With secret abc, params ["g1"] become ["token:abc", "g1"]; with no secret nothing is
    // inserted.
    if (!secret_.empty()) params.insert(params.begin(), Json("token:" + secret_));
    return request(method, std::move(params));
}

Json Aria2Controller::build_multicall_payload(const DaemonBatch& batch) const {
    // The token goes with each call, not with system.multicall itself.
    Json calls = Json::array();
    for (const DaemonBatch::Call& call : batch.calls_) {
        Json entry = Json::object();
        entry["methodName"] = call.method;
        entry["params"] = call.params;
        if (!secret_.empty()) entry["params"].insert(entry["params"].begin(), Json("token:" + secret_));
        calls.push_back(std::move(entry));
    }
    // The call list is wrapped in one more array, as it is the single positional parameter of
    // system.multicall.
    return request("system.multicall", Json::array({std::move(calls)}));
}

Json Aria2Controller::request(std::string_view method, Json params) const {
    // At now() = 12.3456 s, floor(12345.6) = 12345, so the id is ppc_12345.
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
        silent_ = false;  // refused, or an unusable reply: not a daemon that keeps quiet
        // Paced over all methods and threads: after a line at t = 100, a failure at t = 120 is
        // dropped (20 is not over 30) and one at t = 131 is logged and sets the new mark.
        if (!(t - last_error_log_time_ > WARNING_INTERVAL_S)) return;
        last_error_log_time_ = t;
    }
    std::string line = "Aria2 RPC response delayed [";
    line += method;
    line += "]: ";
    line += error;
    log_warning(line);
}

void Aria2Controller::note_time_out(std::string_view method, const std::string& error) {
    {
        std::lock_guard lock(warning_mutex_);
        if (silent_) return;  // named once for as long as it keeps quiet
        silent_ = true;
        // Setting the mark here also holds back note_failure lines for the next 30 s.
        last_error_log_time_ = now();
    }
    std::string line = "Aria2 RPC response delayed [";
    line += method;
    line += "]: ";
    line += error;
    line += "; the daemon does not answer: calls give up after ";
    line += std::to_string(silent_timeout_.count());
    line += " ms until it does";
    log_warning(line);
}

void Aria2Controller::note_answer() {
    {
        std::lock_guard lock(warning_mutex_);
        // Only the change from silent to answering is logged; a daemon that keeps answering logs
        // nothing per call.
        if (!silent_) return;
        silent_ = false;
    }
    log_info("Aria2 RPC daemon answers again");
}

bool Aria2Controller::exchange(std::string_view method, const Json& payload, const Reader& read) {
    std::string body;
    try {
        body = payload.dump();
    } catch (const std::exception& e) {  // a text that is not UTF-8 cannot be sent
        note_failure(method, e.what());
        return false;
    }
    // Serialization comes first, so a payload that cannot be sent causes no listener lookup; when
    // the port check refuses, nothing is sent and any line for it is already written.
    if (!daemon_holds_port(method)) return false;
    // Set before post so that accept_connection, if the channel calls it on this thread for a new
    // connection, names this method in its lines.
    t_method = method;
    std::optional<std::string> unusable;
    try {
        // A silent daemon gets the shorter time-out: with the defaults, min(8000, 1000) = 1000 ms
        // per call until it answers.
        channel_->post(body, daemon_silent() ? std::min(timeout_, silent_timeout_) : timeout_,
                       [&](std::string& reply) { unusable = read(reply); });
    } catch (const HttpError& e) {
        recheck_listener();  // the daemon may be gone, and its port free for another program
        if (e.kind() == HttpErrorKind::Timeout) note_time_out(method, e.cause());
        else note_failure(method, e.cause());
        return false;
    } catch (const std::exception& e) {
        note_failure(method, e.what());
        return false;
    }
    // A reply that cannot be used goes through note_failure, which clears silent_ without the line
    // saying the daemon answers again.
    if (unusable) {
        note_failure(method, *unusable);
        return false;
    }
    note_answer();
    return true;
}

std::optional<Json> Aria2Controller::_call(std::string_view method, Json params) {
    std::optional<Json> reply;
    // The result of exchange is not needed: reply stays empty when the send fails or the body does
    // not parse, and the caller reads that as a failure.
    exchange(method, build_payload(method, std::move(params)), [&](std::string& body) -> std::optional<std::string> {
        try {
            reply = Json::parse(body);
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    return reply;
}

std::vector<DaemonTaskRecord> Aria2Controller::call_task_list(std::string_view method, Json params) {
    std::vector<DaemonTaskRecord> tasks;
    // A failed call returns an empty list, just as a daemon with no tasks would; read_task_list's
    // error text goes back to exchange for the paced warning.
    exchange(method, build_payload(method, std::move(params)), [&](std::string& body) -> std::optional<std::string> {
        std::string error;
        std::optional<std::vector<DaemonTaskRecord>> read = read_task_list(body, &error);
        if (!read) return error;
        tasks = std::move(*read);
        return std::nullopt;
    });
    return tasks;
}

std::optional<std::vector<DaemonCallResult>> Aria2Controller::multicall(const DaemonBatch& batch) {
    if (batch.empty()) return std::vector<DaemonCallResult>();
    std::vector<bool> task_lists;
    task_lists.reserve(batch.size());
    // One flag per call, in order, telling read_multicall_reply which results to read as task
    // records and, by its size, how many calls were sent.
    for (const auto& call : batch.calls_) task_lists.push_back(call.task_list);
    std::optional<std::vector<DaemonCallResult>> results;
    exchange("system.multicall", build_multicall_payload(batch), [&](std::string& body) -> std::optional<std::string> {
        std::string error;
        results = read_multicall_reply(body, task_lists, &error);
        if (!results) return error;
        return std::nullopt;
    });
    return results;
}

std::optional<Json> Aria2Controller::add_uri(const std::vector<std::string>& uris, const Json& options) {
    return _call("aria2.addUri", add_uri_params(uris, options));
}

std::vector<DaemonTaskRecord> Aria2Controller::tell_active() {
    return call_task_list("aria2.tellActive", task_list_params(std::nullopt));
}

std::vector<DaemonTaskRecord> Aria2Controller::tell_waiting(int offset, int num) {
    return call_task_list("aria2.tellWaiting", task_list_params(std::pair{offset, num}));
}

std::vector<DaemonTaskRecord> Aria2Controller::tell_stopped(int offset, int num) {
    return call_task_list("aria2.tellStopped", task_list_params(std::pair{offset, num}));
}

std::optional<Json> Aria2Controller::pause(const std::string& gid) {
    return _call("aria2.pause", gid_params(gid));
}

std::optional<Json> Aria2Controller::unpause(const std::string& gid) {
    return _call("aria2.unpause", gid_params(gid));
}

std::optional<Json> Aria2Controller::remove(const std::string& gid) {
    return _call("aria2.remove", gid_params(gid));
}

std::optional<Json> Aria2Controller::remove_download_result(const std::string& gid) {
    return _call("aria2.removeDownloadResult", gid_params(gid));
}

std::optional<Json> Aria2Controller::pause_all() {
    // pauseAll takes no parameters: build_payload turns the null into an empty list, so only the
    // token, when a secret is set, is sent.
    return _call("aria2.pauseAll");
}

std::optional<Json> Aria2Controller::unpause_all() {
    return _call("aria2.unpauseAll");
}

std::optional<Json> Aria2Controller::change_global_option(int max_concurrent, int max_connections, double speed_mb_s) {
    Json options = Json::object();
    options["max-concurrent-downloads"] = std::to_string(max_concurrent);
    options["max-connection-per-server"] = std::to_string(max_connections);
    options["split"] = std::to_string(max_connections);
    options["auto-file-renaming"] = "true";
    // A rejected speed only drops the limit key: for -1 a warning is logged and the other four
    // options are still sent.
    if (const auto bytes = speed_mb_s_to_bytes_text(speed_mb_s)) options["max-overall-download-limit"] = *bytes;
    else warn_ignored_speed(speed_mb_s, "the limit in force stays");
    Json params = Json::array();
    params.push_back(std::move(options));
    return _call("aria2.changeGlobalOption", std::move(params));
}

std::optional<Json> Aria2Controller::change_speed_limit(double speed_mb_s) {
    const auto bytes = speed_mb_s_to_bytes_text(speed_mb_s);
    // Unlike change_global_option, nothing would be left to send, so no request is made; to the
    // caller the empty result looks like a failed call.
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
