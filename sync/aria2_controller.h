#pragma once
// JSON-RPC client of the aria2 download daemon (its task records: sync/daemon_records.h): the
// program's DownloadDaemon.
//
// Calls go over kept connections (foundation/net/post_channel.h), one per calling thread at a
// time, so the controller may be used from any number of threads at once. Several calls can go
// as one request (system.multicall, see DaemonBatch). A failed call (refused connection,
// time-out, a reply that is not JSON) returns nothing; the warning
// "Aria2 RPC response delayed [<method>]: <error>" is written at most once per 30 s over all
// methods and threads. A daemon that takes the connection and does not answer is named once:
// after its first time-out, calls give up after SILENT_TIMEOUT until it answers again (which is
// logged), and no further line is written meanwhile.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json.h"
#include "sync/daemon_records.h"
#include "sync/download_daemon.h"

namespace brisvane {

class PostChannel;

// The calls of one system.multicall request, in order; each add returns the call's place in
// the reply. The secret goes with each call, as the daemon wants it.
class DaemonBatch {
public:
    std::size_t tell_active();
    std::size_t tell_waiting(int offset = 0, int num = 1000);
    std::size_t tell_stopped(int offset = 0, int num = 1000);
    std::size_t add_uri(const std::vector<std::string>& uris, const Json& options = Json::object());
    std::size_t pause(const std::string& gid);
    std::size_t unpause(const std::string& gid);
    std::size_t remove(const std::string& gid);
    std::size_t remove_download_result(const std::string& gid);
    // Any other method, with its parameters after the token (a list, or nothing).
    std::size_t call(std::string method, Json params = nullptr);

    std::size_t size() const { return calls_.size(); }
    bool empty() const { return calls_.empty(); }

private:
    friend class Aria2Controller;
    struct Call {
        std::string method;
        Json params;
        bool task_list = false;  // the result is read into task records
    };
    std::size_t add(std::string method, Json params, bool task_list);
    std::vector<Call> calls_;
};

// MB/s to the daemon's bytes per second: value x 1024 x 1024, truncated, in decimal ("0", no
// limit, for 0), at most 9223372036854775807 (the most the daemon takes). Nothing for a negative
// value or one that is not a finite number: sent as "0" it would lift the limit.
std::optional<std::string> speed_mb_s_to_bytes_text(double speed_mb_s);

// The warning for such a speed: "Ignoring the speed limit <value> MB/s: not a number of 0 or
// more; <what happens instead>".
void warn_ignored_speed(double speed_mb_s, std::string_view instead);

// What listens on the daemon's RPC port, as the client last found it.
struct RpcListenerState {
    enum class Kind {
        Unchecked,     // not looked at yet (or no daemon process was named)
        Daemon,        // the daemon that was started: calls go through
        Nothing,       // nothing listens yet (or any more): calls fail as a refused one does
        OtherProgram,  // another program holds the port: nothing is sent to it
        Unknown,       // the system's socket tables could not be read: nothing is sent
    };
    Kind kind = Kind::Unchecked;
    int port = 0;
    std::optional<std::int64_t> other_pid;  // OtherProgram: that process, when it can be seen
};

class Aria2Controller final : public DownloadDaemon {
public:
    // Seconds since the epoch, fractional. Used for the request ids and the warning pacing.
    using Clock = std::function<double()>;

    static constexpr const char* DEFAULT_RPC_URL = "http://127.0.0.1:6800/jsonrpc";
    static constexpr double WARNING_INTERVAL_S = 30.0;
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{8000};
    // The patience for a daemon that has let a call time out, until it answers again: what a
    // worker that waits on it loses per call meanwhile.
    static constexpr std::chrono::milliseconds SILENT_TIMEOUT{1000};

    explicit Aria2Controller(std::string rpc_url = DEFAULT_RPC_URL, std::string secret = {});
    ~Aria2Controller() override;

    Aria2Controller(const Aria2Controller&) = delete;
    Aria2Controller& operator=(const Aria2Controller&) = delete;

    const std::string& rpc_url() const { return rpc_url_; }
    const std::string& secret() const { return secret_; }
    // Time of the last "Aria2 RPC response delayed" warning; 0 before the first.
    double last_error_log_time() const;

    // Test seams: the clock (default: the system clock) and the time-outs for connecting and
    // for the reply (default 8 s, and SILENT_TIMEOUT for a daemon that does not answer). Set them
    // before the controller is shared between threads.
    void set_clock(Clock clock);
    void set_timeout(std::chrono::milliseconds timeout, std::chrono::milliseconds silent_timeout = SILENT_TIMEOUT);
    // True from a call's time-out until the daemon answers again.
    bool daemon_silent() const;

    // The daemon process started for this client. From then on, before a call goes out, what
    // listens on the RPC port (of 127.0.0.1) must be that process (platform/tcp_listener.h):
    // when another program holds the port, nothing is sent to it and the error
    // "Aria2 RPC port <port> is held by another program ..." is logged once. The check is made
    // again for every new connection (a kept one that broke is not followed to whoever listens
    // next) and after a call that failed in transport. Call before the client is shared between
    // threads. `pid` 0: no daemon was started, so no listener is the daemon.
    void expect_daemon_process(std::int64_t pid);
    // For the window: what listens on the RPC port.
    RpcListenerState rpc_listener() const;

    // The JSON-RPC request body of one call (token first when a secret is set); exposed so
    // that tests and benchmarks can see exactly what is sent.
    Json build_payload(std::string_view method, Json params = nullptr) const;
    // The same for a batch: one system.multicall whose calls each carry the token first.
    Json build_multicall_payload(const DaemonBatch& batch) const;

    // Sends the batch as one system.multicall request. Each call's own result or fault comes
    // back in its place (the records of a list call in `tasks`); a fault is no failure and is
    // not logged. Nothing when the request failed (warned as a call of "system.multicall" is),
    // or when the reply is not one entry per call. An empty batch sends nothing.
    std::optional<std::vector<DaemonCallResult>> multicall(const DaemonBatch& batch);

    // Sends one request and returns the parsed reply, or nothing when the call failed. A
    // JSON-RPC error reply is returned unchanged. The HTTP status is not examined.
    std::optional<Json> _call(std::string_view method, Json params = nullptr);

    // aria2.addUri with the URL list, then `options` when it is a non-empty object.
    Reply add_uri(const std::vector<std::string>& uris, const Json& options = Json::object()) override;

    std::vector<DaemonTaskRecord> tell_active() override;
    std::vector<DaemonTaskRecord> tell_waiting(int offset = 0, int num = 1000) override;
    std::vector<DaemonTaskRecord> tell_stopped(int offset = 0, int num = 1000) override;

    Reply pause(const std::string& gid) override;
    Reply unpause(const std::string& gid) override;
    Reply remove(const std::string& gid) override;
    Reply remove_download_result(const std::string& gid) override;
    Reply pause_all() override;
    Reply unpause_all() override;

    // aria2.changeGlobalOption with max-concurrent-downloads, max-connection-per-server,
    // split (= max_connections), auto-file-renaming "true", max-overall-download-limit (left
    // out, with a warning, for a speed that is negative or not a number).
    Reply change_global_option(int max_concurrent, int max_connections, double speed_mb_s = 0.0) override;
    // aria2.changeGlobalOption with max-overall-download-limit alone; for a speed that is
    // negative or not a number nothing is sent (the limit in force stays) and a warning is
    // logged.
    Reply change_speed_limit(double speed_mb_s) override;

    // Connections set up so far (tests and benchmarks: calls share kept connections).
    std::uint64_t connections_opened() const;

private:
    // Reads a reply body (at least SIMD padding of spare capacity after it); an error text when
    // the reply cannot be used.
    using Reader = std::function<std::optional<std::string>(std::string& body)>;
    // Sends `payload` (the request of `method`) and has `read` read the reply; false after a
    // failure of either (warned as above).
    bool exchange(std::string_view method, const Json& payload, const Reader& read);
    std::vector<DaemonTaskRecord> call_task_list(std::string_view method, Json params);
    // The request map: "jsonrpc", "id" (from the clock), "method", "params" as given.
    Json request(std::string_view method, Json params) const;
    double now() const;
    void note_failure(std::string_view method, const std::string& error);
    void note_time_out(std::string_view method, const std::string& error);
    void note_answer();
    // True when a call may go out: no daemon process named, or the daemon holds the RPC port.
    bool daemon_holds_port(std::string_view method);
    // The listener looked at afresh for a new connection: true when it is the daemon.
    bool accept_connection();
    void recheck_listener();

    std::string rpc_url_;
    std::string secret_;
    Clock clock_;
    std::chrono::milliseconds timeout_ = DEFAULT_TIMEOUT;
    std::chrono::milliseconds silent_timeout_ = SILENT_TIMEOUT;
    std::unique_ptr<PostChannel> channel_;

    mutable std::mutex warning_mutex_;
    double last_error_log_time_ = 0.0;
    bool silent_ = false;

    std::optional<std::int64_t> daemon_pid_;
    mutable std::mutex listener_mutex_;
    RpcListenerState listener_;
};

}  // namespace brisvane
