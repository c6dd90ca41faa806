#pragma once
// The download daemon as the rest of the program talks to it: the polling tick, the card
// actions, the sync switch and the speed controls on the event-loop thread, and every crawler
// thread. Aria2Controller (sync/aria2_controller.h) is the one implementation.
//
// A call that fails (no daemon, a time-out, a reply that is no JSON) never throws: a list comes
// back empty and an action gives nothing. A JSON-RPC error reply (a wrong secret, a task id that
// the daemon does not know) is returned as it came; no caller reads it.
#include <optional>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "sync/daemon_records.h"

namespace brisvane {

class DownloadDaemon {
public:
    // The daemon's reply to an action, or nothing when the call failed.
    using Reply = std::optional<Json>;

    virtual ~DownloadDaemon() = default;

    // The running tasks, and the queued or paused and the finished, failed or removed ones from
    // `offset` on (at most `num`): the records of the nine keys the program reads.
    virtual std::vector<DaemonTaskRecord> tell_active() = 0;
    virtual std::vector<DaemonTaskRecord> tell_waiting(int offset = 0, int num = 1000) = 0;
    virtual std::vector<DaemonTaskRecord> tell_stopped(int offset = 0, int num = 1000) = 0;

    // A new download of `uris` (one file), with `options` when it is a non-empty map.
    virtual Reply add_uri(const std::vector<std::string>& uris, const Json& options = Json::object()) = 0;

    virtual Reply pause(const std::string& gid) = 0;
    virtual Reply unpause(const std::string& gid) = 0;
    virtual Reply remove(const std::string& gid) = 0;
    virtual Reply remove_download_result(const std::string& gid) = 0;
    virtual Reply pause_all() = 0;
    virtual Reply unpause_all() = 0;

    // Downloads at once, connections per server (and pieces per file), and the overall speed
    // limit in MB/s (0: none).
    virtual Reply change_global_option(int max_concurrent, int max_connections, double speed_mb_s = 0.0) = 0;
    // The overall speed limit alone, in MB/s (0: none).
    virtual Reply change_speed_limit(double speed_mb_s) = 0;

protected:
    DownloadDaemon() = default;
    DownloadDaemon(const DownloadDaemon&) = default;
    DownloadDaemon& operator=(const DownloadDaemon&) = default;
};

}  // namespace brisvane
