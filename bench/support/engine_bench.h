#pragma once
// For benchmarks that run the engine without the main window: speed controls (a slider and an
// entry that stay at one value, a schedule label that shows nothing) and a daemon whose calls
// are timed.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/sync_engine.h"
#include "base/number_format.h"
#include "bench/support/bench_support.h"

namespace brisvane::bench {

class FixedSpeedControls final : public SpeedControls {
public:
    explicit FixedSpeedControls(double speed) : speed_(speed) {}
    double slider_value() const override { return speed_; }
    // Setters ignore their value, so the engine always reads back the speed given at construction.
    void set_slider_value(double) override {}
    // The entry shows the same speed as text, formatted by fixed1_text.
    std::string entry_text() const override { return fixed1_text(speed_); }
    void set_entry_text(const std::string&) override {}
    void set_schedule_status(const std::string&, const std::optional<ScheduleLabelState>&) override {}

private:
    double speed_;
};

// Times every call into the daemon: all of them, and the results dropped (their number and time).
class TimedDaemon final : public DownloadDaemon {
public:
    explicit TimedDaemon(DownloadDaemon& inner) : inner_(inner) {}
    // Total seconds across every forwarded call.
    double seconds = 0;
    // The part of seconds spent in remove_download_result, and drops counts those calls.
    double drop_seconds = 0;
    std::size_t drops = 0;

    // Adds the call's elapsed time to seconds and passes its result through; when f throws,
    // nothing is added.
    template <typename F>
    auto timed(F f) {
        const auto t0 = Clock::now();
        auto r = f();
        seconds += seconds_since(t0);
        return r;
    }

    std::vector<DaemonTaskRecord> tell_active() override {
        return timed([&] { return inner_.tell_active(); });
    }
    std::vector<DaemonTaskRecord> tell_waiting(int o, int n) override {
        return timed([&] { return inner_.tell_waiting(o, n); });
    }
    std::vector<DaemonTaskRecord> tell_stopped(int o, int n) override {
        return timed([&] { return inner_.tell_stopped(o, n); });
    }
    Reply add_uri(const std::vector<std::string>& uris, const Json& options) override {
        return timed([&] { return inner_.add_uri(uris, options); });
    }
    Reply pause(const std::string& g) override {
        return timed([&] { return inner_.pause(g); });
    }
    Reply unpause(const std::string& g) override {
        return timed([&] { return inner_.unpause(g); });
    }
    Reply remove(const std::string& g) override {
        return timed([&] { return inner_.remove(g); });
    }
    Reply remove_download_result(const std::string& g) override {
        // The drop's own time is the growth of seconds over this call, e.g. 1.5 before and 1.7
        // after adds 0.2 to drop_seconds.
        const double before = seconds;
        Reply reply = timed([&] { return inner_.remove_download_result(g); });
        drop_seconds += seconds - before;
        ++drops;
        return reply;
    }
    Reply pause_all() override {
        return timed([&] { return inner_.pause_all(); });
    }
    Reply unpause_all() override {
        return timed([&] { return inner_.unpause_all(); });
    }
    Reply change_speed_limit(double s) override {
        return timed([&] { return inner_.change_speed_limit(s); });
    }
    Reply change_global_option(int a, int b, double s) override {
        return timed([&] { return inner_.change_global_option(a, b, s); });
    }

private:
    DownloadDaemon& inner_;
};

}  // namespace brisvane::bench
