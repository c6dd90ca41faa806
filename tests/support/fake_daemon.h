#pragma once
// A download daemon of the test's own, for the engine's and the crawler's tests alike: the three
// task lists as the test sets them, every other call written down. Safe for the crawler threads
// of a scan pass (read what it wrote down once they have ended). Header only.
//
//   FakeDaemon daemon;
//   daemon.active.push_back(task("g1", "active", "/data/Movies/a.mkv"));
//   ... run the engine or a crawl on it ...
//   daemon.calls                     // {"remove_download_result g1", "unpause g2", ...}
//   daemon.added                     // what add_uri was given
#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sync/download_daemon.h"

namespace brisvane::testing {

// A task as the daemon reports it: 1 MiB long, nothing loaded yet, no speed; with its first
// file's path and URLs when given.
inline DaemonTaskRecord task(std::string gid, std::string status, std::string path = {},
                             std::vector<std::string> uris = {}) {
    DaemonTaskRecord t;
    t.gid = std::move(gid);
    t.status = std::move(status);
    t.total_length = "1048576";
    t.completed_length = "0";
    t.download_speed = "0";
    if (!path.empty() || !uris.empty()) t.files.push_back({std::move(path), std::move(uris)});
    return t;
}

class FakeDaemon : public DownloadDaemon {
public:
    std::vector<DaemonTaskRecord> active, waiting, stopped;
    // Every call but the lists, in order: "pause g1", "unpause g1", "remove g1",
    // "remove_download_result g1", "pause_all", "unpause_all", "speed <MB/s>",
    // "global <concurrent> <connections> <MB/s>", "add_uri <first URL>".
    std::vector<std::string> calls;
    // What add_uri was given: the URL list and the options.
    std::vector<std::pair<std::vector<std::string>, Json>> added;
    // The lists asked for, with their window: "tell_active", "tell_waiting 0 1000", ...
    std::vector<std::string> list_requests;
    int list_calls = 0;
    // While `down`, every call fails: lists come back empty, nothing is done or written down.
    bool down = false;
    // A result the daemon refuses to drop stays in the stopped list.
    bool keep_results = false;
    // Runs after each add_uri (on the crawler's thread).
    std::function<void()> on_add;

    std::vector<DaemonTaskRecord> tell_active() override { return list("tell_active", active); }
    // Whole lists, also beyond the 1,000 asked for (as a daemon that ignores the window would).
    std::vector<DaemonTaskRecord> tell_waiting(int offset, int num) override {
        return list(window("tell_waiting", offset, num), waiting);
    }
    std::vector<DaemonTaskRecord> tell_stopped(int offset, int num) override {
        std::lock_guard lock(mutex_);
        if (!dropped_.empty()) {
            std::erase_if(stopped, [this](const DaemonTaskRecord& t) { return dropped_.count(t.gid) != 0; });
            dropped_.clear();
        }
        return list_locked(window("tell_stopped", offset, num), stopped);
    }
    Reply add_uri(const std::vector<std::string>& uris, const Json& options) override {
        {
            std::lock_guard lock(mutex_);
            if (down) return std::nullopt;
            calls.push_back("add_uri " + (uris.empty() ? std::string() : uris.front()));
            added.emplace_back(uris, options);
        }
        if (on_add) on_add();
        return Json("gid");
    }
    Reply pause(const std::string& gid) override { return note("pause " + gid); }
    Reply unpause(const std::string& gid) override { return note("unpause " + gid); }
    Reply remove(const std::string& gid) override { return note("remove " + gid); }
    Reply remove_download_result(const std::string& gid) override {
        std::lock_guard lock(mutex_);
        Reply reply = note_locked("remove_download_result " + gid);
        if (reply && !keep_results) dropped_.insert(gid);
        return reply;
    }
    Reply pause_all() override { return note("pause_all"); }
    Reply unpause_all() override { return note("unpause_all"); }
    Reply change_speed_limit(double speed) override { return note("speed " + std::to_string(speed)); }
    Reply change_global_option(int concurrent, int connections, double speed) override {
        return note("global " + std::to_string(concurrent) + " " + std::to_string(connections) + " " +
                    std::to_string(speed));
    }

    // The calls that begin with `prefix`.
    std::vector<std::string> calls_starting(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // The first URL of each file handed over, in order.
    std::vector<std::string> added_urls() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& a : added) out.push_back(a.first.empty() ? std::string() : a.first.front());
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> dropped_;  // results dropped since the stopped list was last read

    static std::string window(const char* name, int offset, int num) {
        return std::string(name) + " " + std::to_string(offset) + " " + std::to_string(num);
    }
    Reply note(std::string call) {
        std::lock_guard lock(mutex_);
        return note_locked(std::move(call));
    }
    Reply note_locked(std::string call) {
        if (down) return std::nullopt;
        calls.push_back(std::move(call));
        return Json("OK");
    }
    std::vector<DaemonTaskRecord> list(std::string request, const std::vector<DaemonTaskRecord>& l) {
        std::lock_guard lock(mutex_);
        return list_locked(std::move(request), l);
    }
    std::vector<DaemonTaskRecord> list_locked(std::string request, const std::vector<DaemonTaskRecord>& l) {
        ++list_calls;
        list_requests.push_back(std::move(request));
        return down ? std::vector<DaemonTaskRecord>{} : l;
    }
};

}  // namespace brisvane::testing
