#pragma once
// Usage analytics: one event per call, posted to a Measurement Protocol collection endpoint
// on a background thread of its own. The caller never waits and never sees a failure.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.h"
#include "foundation/settings.h"

namespace brisvane {

// The service's published collection address.
inline constexpr const char* TELEMETRY_COLLECT_URL = "https://www.google-analytics.com/mp/collect";
// The fixed text of the `user_plan` user property.
inline constexpr const char* TELEMETRY_USER_PLAN = "free";

// The name-based (version 5, SHA-1) UUID of `name` in the name space `name_space`.
std::array<std::uint8_t, 16> uuid_v5(const std::array<std::uint8_t, 16>& name_space, std::string_view name);
// The usual 36-character lower-case form.
std::string uuid_text(const std::array<std::uint8_t, 16>& uuid);
// The DNS name space 6ba7b810-9dad-11d1-80b4-00c04fd430c8.
const std::array<std::uint8_t, 16>& uuid_namespace_dns();

// The device identifier: uuid_v5(DNS, the computer's host name) as text.
std::string telemetry_client_id();

// "size_mb" of a finished file: bytes / 1048576 rounded to 2 decimals.
double telemetry_size_mb(long long size_bytes);

// One event, ready to post.
struct TelemetryRequest {
    std::string url;   // endpoint?measurement_id=...&api_secret=...
    std::string body;  // JSON: client_id, user_properties, events
};

// Builds the request of one event from the settings, or nothing when `telemetry_enabled` is
// false. `params` that is not a non-empty map counts as no parameters; "app_version" is set
// last.
std::optional<TelemetryRequest> build_telemetry_request(const ConfigRecord& config, std::string_view event_name,
                                                        const Json& params, std::string_view endpoint,
                                                        const std::string& client_id);

// Starts one background thread per event; each posts once with a 5 s time-out and ignores
// the reply and every failure (no log line, no retry).
class TelemetrySender {
public:
    explicit TelemetrySender(std::string endpoint = TELEMETRY_COLLECT_URL,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // True when a thread was started (false when telemetry is switched off).
    bool send(const ConfigRecord& config, const std::string& event_name, const Json& params = Json::object());

    // Waits until every thread this sender started has ended (for tests; the program never
    // waits). False when `timeout` passed first.
    bool wait_idle(std::chrono::milliseconds timeout) const;

    const std::string& endpoint() const { return endpoint_; }

    struct State;

private:
    std::string endpoint_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<State> state_;
};

// The program's analytics event: returns at once.
void send_telemetry_event(const ConfigRecord& config, const std::string& event_name,
                          const Json& params = Json::object());

// Points send_telemetry_event at another collection address. Tests that reach it with
// analytics switched on (the application's construction, a finished download ...) must set a
// loopback address first: the built-in endpoint is off the machine.
void set_telemetry_endpoint(std::string endpoint);
// The sender behind send_telemetry_event (its wait_idle serves tests).
std::shared_ptr<TelemetrySender> program_telemetry_sender();

}  // namespace brisvane
