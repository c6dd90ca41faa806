/*
 * Builds analytics events and posts them in the background. build_telemetry_request turns the
 * settings, an event name and parameters into a URL with percent-encoded query arguments and a
 * compact JSON body, whose client id is a version-5 UUID of the host name. TelemetrySender::send
 * starts one detached thread per event on a shared session that is never destroyed. A shared State
 * counts the threads in flight so that wait_idle can wait for them. A process-wide sender sits
 * behind a mutex and is replaced by set_telemetry_endpoint.
 */
#include "foundation/net/telemetry.h"

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "foundation/json_text.h"
#include "foundation/net/webdav_session.h"
#include "foundation/url_text.h"
#include "platform/host.h"
#include "platform/sha1.h"

#ifndef BRISVANE_APP_VERSION
// Used when the build supplies no version.
#define BRISVANE_APP_VERSION "v0"
#endif

namespace brisvane {

namespace {

// A text setting trimmed of blanks; missing, blank or not text gives `fallback`.
// Everything but the unreserved characters percent-encoded, so that a setting cannot add
// or change query arguments. The real identifiers and secrets consist of unreserved
// characters only and pass unchanged.
std::string query_value(std::string_view s) {
    // The predicate sees the whole text and an index, and keeps only letters, digits and "-", "_",
    // ".", "~".
    return percent_encode(s, [](std::string_view text, std::size_t i) {
        const auto c = static_cast<unsigned char>(text[i]);
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
    });
}

// No retries and at most 15 seconds per request, so a stuck endpoint ties up a sender thread only
// briefly.
HttpSession& telemetry_session() {
    // Never destroyed: sender threads may still run while the process ends.
    static HttpSession* session = [] {
        HttpSession::Options o;
        o.retry = RetryPolicy::none();
        o.max_request_time = std::chrono::seconds(15);
        return new HttpSession(o);
    }();
    return *session;
}

}  // namespace

const std::array<std::uint8_t, 16>& uuid_namespace_dns() {
    static const std::array<std::uint8_t, 16> ns{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    return ns;
}

// Hashes the namespace bytes followed by the name with SHA-1 and keeps the first 16 of the 20
// digest bytes.
std::array<std::uint8_t, 16> uuid_v5(const std::array<std::uint8_t, 16>& name_space, std::string_view name) {
    std::string input(reinterpret_cast<const char*>(name_space.data()), name_space.size());
    input.append(name.data(), name.size());
    const std::array<std::uint8_t, 20> digest = platform::sha1(input);
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = digest[i];
    // The high nibble becomes 5: a byte 0xA3 turns into 0x53.
    out[6] = static_cast<std::uint8_t>((out[6] & 0x0F) | 0x50);  // version 5
    // The two high bits become 10: 0xF1 turns into 0xB1.
    out[8] = static_cast<std::uint8_t>((out[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return out;
}

// Two lowercase hex digits per byte, with dashes before bytes 4, 6, 8 and 10, giving groups of
// 8-4-4-4-12, 36 characters in all.
std::string uuid_text(const std::array<std::uint8_t, 16>& uuid) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[uuid[i] >> 4];
        out += hex[uuid[i] & 15];
    }
    return out;
}

// The same host name always gives the same id, so nothing needs to be stored between runs.
std::string telemetry_client_id() {
    return uuid_text(uuid_v5(uuid_namespace_dns(), platform::host_name()));
}

double telemetry_size_mb(long long size_bytes) {
    // Mebibytes rounded to two decimals: 1572864 gives 1.5, and 1000000 gives 95.37 before
    // rounding, then 0.95.
    return std::round(static_cast<double>(size_bytes) / 1048576.0 * 100.0) / 100.0;
}

std::optional<TelemetryRequest> build_telemetry_request(const ConfigRecord& config, std::string_view event_name,
                                                        const Json& params, std::string_view endpoint,
                                                        const std::string& client_id) {
    // Telemetry switched off yields no request, and the caller sends nothing.
    if (!config.get(settings::telemetry_enabled)) return std::nullopt;
    const std::string measurement_id = config.get(settings::ga_measurement_id);
    const std::string api_secret = config.get(settings::ga_api_secret);

    // Parameters that are not a map, or are empty, become an empty map.
    Json event_params = params.is_object() && !params.empty() ? params : Json::object();
    // Erased and then set again so that app_version is always the build's value and comes last in
    // the ordered map.
    event_params.erase("app_version");
    event_params["app_version"] = BRISVANE_APP_VERSION;

    Json body = Json::object();
    body["client_id"] = client_id;
    body["user_properties"] = {{"user_plan", {{"value", TELEMETRY_USER_PLAN}}}};
    Json event = Json::object();
    event["name"] = std::string(event_name);
    event["params"] = std::move(event_params);
    body["events"] = Json::array({std::move(event)});

    TelemetryRequest req;
    req.url = std::string(endpoint) + "?measurement_id=" + query_value(measurement_id) +
              "&api_secret=" + query_value(api_secret);
    // Compact text with no indent and non-ASCII kept as itself; invalid UTF-8 is replaced instead
    // of making dump throw.
    req.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return req;
}

// Held through a shared_ptr so that detached threads can still count down after the sender is
// gone.
struct TelemetrySender::State {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    int running = 0;
};

TelemetrySender::TelemetrySender(std::string endpoint, std::chrono::milliseconds timeout)
    : endpoint_(std::move(endpoint)), timeout_(timeout), state_(std::make_shared<State>()) {}

bool TelemetrySender::send(const ConfigRecord& config, const std::string& event_name, const Json& params) {
    std::optional<TelemetryRequest> req;
    try {
        // The client id is derived again for each event.
        req = build_telemetry_request(config, event_name, params, endpoint_, telemetry_client_id());
    } catch (...) {
        return false;  // an event that cannot be made is not sent: analytics never disturb the program
    }
    if (!req) return false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Counted before the thread starts, so wait_idle can never see zero while a request is
        // still to come.
        state_->running++;
    }
    auto state = state_;
    auto timeout = timeout_;
    try {
        // The thread holds its own copy of the state pointer and owns the request.
        std::thread([state, timeout, request = std::move(*req)]() noexcept {
            try {
                telemetry_session().request("POST", request.url, {{"Content-Type", "application/json"}}, request.body,
                                            std::nullopt, timeout);
            } catch (...) {
                // Analytics fail silently.
            }
            std::lock_guard<std::mutex> lock(state->mutex);
            state->running--;
            state->idle.notify_all();
        }).detach();
    } catch (...) {
        // No thread for the request: the event is dropped and the sender told so.
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Undoes the count taken above, since no thread will decrement it.
        state_->running--;
        return false;
    }
    // True means only that a thread was started, not that the event arrived.
    return true;
}

bool TelemetrySender::wait_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // True once no sends are in flight, false when the time-out runs out first.
    return state_->idle.wait_for(lock, timeout, [this] { return state_->running == 0; });
}

namespace {

std::mutex program_sender_mutex;

std::shared_ptr<TelemetrySender>& program_sender_slot() {
    // Leaked on purpose so that callers can still reach the sender during process exit; it starts
    // with a sender built with default arguments.
    static auto* slot = new std::shared_ptr<TelemetrySender>(std::make_shared<TelemetrySender>());
    return *slot;
}

}  // namespace

std::shared_ptr<TelemetrySender> program_telemetry_sender() {
    std::lock_guard<std::mutex> lock(program_sender_mutex);
    // Returns a copy, so a caller keeps the sender alive even if it is replaced meanwhile.
    return program_sender_slot();
}

void set_telemetry_endpoint(std::string endpoint) {
    // Built outside the lock. Requests already started by the old sender finish on their own
    // state.
    auto sender = std::make_shared<TelemetrySender>(std::move(endpoint));
    std::lock_guard<std::mutex> lock(program_sender_mutex);
    program_sender_slot() = std::move(sender);
}

void send_telemetry_event(const ConfigRecord& config, const std::string& event_name, const Json& params) {
    // Whether the event was sent is ignored.
    program_telemetry_sender()->send(config, event_name, params);
}

}  // namespace brisvane
