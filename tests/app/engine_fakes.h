#pragma once
// A daemon (support/fake_daemon.h), speed controls and services of the test's own around a
// SyncEngine, with a clock the test moves, and the engine's jobs run in place.
//
//   EngineHarness h;                        // English texts, profile folder /data
//   h.daemon.active.push_back(task("g1", "active", "/data/Movies/a.mkv"));
//   TickResult r = h.engine.poll_tick();
//   h.daemon.calls                          // {"remove_download_result g1", ...}
#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/idle_engine_services.h"
#include "app/sync_engine.h"
#include "support/fake_daemon.h"

namespace brisvane::testing {

class FakeControls : public SpeedControls {
public:
    double slider = 5.0;
    std::string entry = "5.0";
    std::string label;
    // What the label tells (the window's colour), as it stands after the last change.
    std::optional<ScheduleLabelState> label_state;
    int slider_sets = 0;

    double slider_value() const override { return slider; }
    void set_slider_value(double value) override {
        slider = value;
        ++slider_sets;
    }
    std::string entry_text() const override { return entry; }
    void set_entry_text(const std::string& text) override { entry = text; }
    void set_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state) override {
        label = text;
        if (state) label_state = *state;
    }
};

inline ConfigRecord engine_test_config() {
    return ConfigRecord::from_json({{"language", "en_US"},
                                    {"profiles", Json::array({Json{{"name", "P1"},
                                                                   {"webdav_url", "http://127.0.0.1:1/dav"},
                                                                   {"username", ""},
                                                                   {"password", ""},
                                                                   {"remote_folder", "/"},
                                                                   {"local_download_path", "/data"}}})}});
}

struct EngineHarness {
    explicit EngineHarness(ConfigRecord config = engine_test_config(), HistoryMap history = {})
        : state(std::move(config), std::move(history), "http://127.0.0.1:1/jsonrpc",
                [this](const ConfigRecord& c, std::string*) {
                    ++config_saves;
                    saved_configs.push_back(c);
                    return true;
                }),
          engine(state, daemon, controls, services(), std::make_unique<InlineJobRunner>()) {
        state.last_auto_scan_time = now;
    }

    // A value as a hand-edited settings file holds it, in force from now on (nothing saved).
    void store(const char* key, const Json& value) {
        state.config_data.change_unsaved([&](ConfigRecord& c) { c.store(key, value); });
    }

    double now = 1'800'000'000.0;  // the steady clock; the wall clock with wall_shift added
    double wall_shift = 0;
    FakeDaemon daemon;
    FakeControls controls;
    int config_saves = 0, history_saves = 0, scans = 0;
    std::vector<ConfigRecord> saved_configs;
    std::vector<std::size_t> saved_history_sizes;
    std::vector<std::pair<std::string, Json>> events;
    AppState state;
    SyncEngine engine;

    // The limit in the settings saved last; NaN (and a failure) when none were saved.
    double saved_speed_limit() const {
        if (saved_configs.empty()) {
            ADD_FAILURE() << "no settings were saved";
            return std::numeric_limits<double>::quiet_NaN();
        }
        return saved_configs.back().get(settings::global_speed_limit);
    }

private:
    EngineServices services() {
        EngineServices s;
        s.clock = [this] { return now + wall_shift; };
        s.steady_clock = [this] { return now; };
        s.save_history = [this](const HistoryMap& h) {
            ++history_saves;
            saved_history_sizes.push_back(h.size());
        };
        s.send_telemetry_event = [this](const ConfigRecord&, const std::string& name, const Json& params) {
            events.emplace_back(name, params);
        };
        s.trigger_all_profiles_scan = [this] { ++scans; };
        return s;
    }
};

}  // namespace brisvane::testing
