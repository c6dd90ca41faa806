#pragma once
// Engine services for tests and benchmarks that look at neither files, events nor scans.
#include <string>

#include "app/sync_engine.h"

namespace brisvane::testing {

// Services that save, send and start nothing, with both clocks standing at `now`.
inline EngineServices idle_engine_services(double now = 1'800'000'000.0) {
    EngineServices s;
    s.clock = [now] { return now; };
    s.steady_clock = [now] { return now; };
    s.save_history = [](const HistoryMap&) {};
    s.send_telemetry_event = [](const ConfigRecord&, const std::string&, const Json&) {};
    s.trigger_all_profiles_scan = [] {};
    return s;
}

}  // namespace brisvane::testing
