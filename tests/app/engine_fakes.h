#pragma once
// A daemon, speed controls and services of the test's own around a SyncEngine, with a clock
// the test moves.
//
//   EngineHarness h;                        // English texts, profile folder /data
//   h.daemon.active.push_back(task("g1", "active", "/data/Movies/a.mkv"));
//   TickResult r = h.engine.poll_tick();
//   h.daemon.calls                          // {"remove_download_result g1", ...}
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/sync_engine.h"

namespace brisvane::testing {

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

// The daemon's three lists as the test sets them; every other call is written down. While
// `down`, every call fails (lists come back empty, nothing is done).
class FakeDaemon : public EngineDaemon {
public:
    std::vector<DaemonTaskRecord> active, waiting, stopped;
    std::vector<std::string> calls;
    bool down = false;
    int list_calls = 0;
    // A result the daemon refuses to drop stays in the stopped list.
    bool keep_results = false;

    std::vector<DaemonTaskRecord> tell_active() override { return list(active); }
    // Whole lists, also beyond the 1,000 the engine asks for (as a daemon that ignores it would).
    std::vector<DaemonTaskRecord> tell_waiting(int, int) override { return list(waiting); }
    std::vector<DaemonTaskRecord> tell_stopped(int, int) override {
        if (!dropped_.empty()) {
            std::erase_if(stopped, [this](const DaemonTaskRecord& t) { return dropped_.count(t.gid) != 0; });
            dropped_.clear();
        }
        return list(stopped);
    }
    void pause(const std::string& gid) override { note("pause " + gid); }
    void unpause(const std::string& gid) override { note("unpause " + gid); }
    void remove(const std::string& gid) override { note("remove " + gid); }
    void remove_download_result(const std::string& gid) override {
        if (note("remove_download_result " + gid) && !keep_results) dropped_.insert(gid);
    }
    void pause_all() override { note("pause_all"); }
    void unpause_all() override { note("unpause_all"); }
    void change_speed_limit(double speed) override { note("speed " + std::to_string(speed)); }
    void change_global_option(int concurrent, int connections, double speed) override {
        note("global " + std::to_string(concurrent) + " " + std::to_string(connections) + " " + std::to_string(speed));
    }

    // The calls that begin with `prefix`.
    std::vector<std::string> calls_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

private:
    std::set<std::string> dropped_;  // results dropped since the stopped list was last read

    bool note(std::string call) {
        if (down) return false;
        calls.push_back(std::move(call));
        return true;
    }
    std::vector<DaemonTaskRecord> list(const std::vector<DaemonTaskRecord>& l) {
        ++list_calls;
        return down ? std::vector<DaemonTaskRecord>{} : l;
    }
};

class FakeControls : public SpeedControls {
public:
    double slider = 5.0;
    std::string entry = "5.0";
    std::string label;
    std::string label_color = "#FFCC00";
    int slider_sets = 0;

    double slider_value() const override { return slider; }
    void set_slider_value(double value) override {
        slider = value;
        ++slider_sets;
    }
    std::string entry_text() const override { return entry; }
    void set_entry_text(const std::string& text) override { entry = text; }
    void set_schedule_status(const std::string& text, const std::optional<std::string>& color) override {
        label = text;
        if (color) label_color = *color;
    }
};

inline ConfigRecord engine_test_config() {
    ConfigRecord config = default_config();
    config["language"] = "en_US";
    config["profiles"] = ConfigRecord::array({ConfigRecord{{"name", "P1"},
                                                           {"webdav_url", "http://127.0.0.1:1/dav"},
                                                           {"username", ""},
                                                           {"password", ""},
                                                           {"remote_folder", "/"},
                                                           {"local_download_path", "/data"}}});
    return config;
}

struct EngineHarness {
    explicit EngineHarness(ConfigRecord config = engine_test_config(), HistoryMap history = {})
        : state(std::move(config), std::move(history), "http://127.0.0.1:1/jsonrpc"),
          engine(state, daemon, controls, services()) {
        state.last_auto_scan_time = now;
    }

    double now = 1'800'000'000.0;
    FakeDaemon daemon;
    FakeControls controls;
    int config_saves = 0, history_saves = 0, scans = 0;
    std::vector<ConfigRecord> saved_configs;
    std::vector<std::size_t> saved_history_sizes;
    std::vector<std::pair<std::string, Json>> events;
    AppState state;
    SyncEngine engine;

    double saved_speed_limit() const { return saved_configs.back().at("global_speed_limit").get<double>(); }

private:
    EngineServices services() {
        EngineServices s;
        s.clock = [this] { return now; };
        s.save_config = [this](const ConfigRecord& c) {
            ++config_saves;
            saved_configs.push_back(c);
        };
        s.save_history = [this](const HistoryMap& h) {
            ++history_saves;
            saved_history_sizes.push_back(h.size());
        };
        s.send_telemetry_event = [this](const ConfigRecord&, const std::string& name,
                                        const Json& params) { events.emplace_back(name, params); };
        s.trigger_all_profiles_scan = [this] { ++scans; };
        return s;
    }
};

}  // namespace brisvane::testing
