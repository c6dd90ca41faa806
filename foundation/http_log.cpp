/*
 * Turns the status of one HTTP reply into at most one INFO line and holds back repeats.
 * explain_http_status looks the status up in a fixed table. log_http_response_dedup splits the URL
 * into its authority, its first path segment and a count of segments. Under the lock of the
 * process-wide HttpLogState, it checks the WebDAV base set and the repeat cache and updates both.
 * The line is then built and written after the lock is released.
 */
#include "foundation/http_log.h"

#include <vector>

#include "base/logging.h"
#include "foundation/clock.h"
#include "foundation/url_text.h"

namespace brisvane {

const std::map<int, HttpStatusExplanation> HTTP_STATUS_EXPLANATIONS = {
    {200, {"OK", "Request succeeded"}},
    {207, {"Multi-Status", "WebDAV directory parsed successfully"}},
    {301, {"Moved Permanently", "Redirect (Trailing slash suggested)"}},
    {302, {"Found", "Redirect"}},
    {401, {"Unauthorized", "Authentication failed, check credentials"}},
    {403, {"Forbidden", "Access denied by server"}},
    {404, {"Not Found", "Remote directory or file not found"}},
    {429, {"Too Many Requests", "Rate limit triggered, auto-throttling active"}},
    {500, {"Internal Server Error", "Remote server internal error"}},
    {502, {"Bad Gateway", "Gateway error"}},
    {503, {"Service Unavailable", "Server overloaded or under maintenance"}},
};

HttpStatusExplanation explain_http_status(int status_code) {
    auto it = HTTP_STATUS_EXPLANATIONS.find(status_code);
    if (it == HTTP_STATUS_EXPLANATIONS.end()) return {"Unknown", "Unknown status code"};
    return it->second;
}

HttpLogState& http_log_state() {
    static HttpLogState* state = new HttpLogState;  // lives as long as any thread may log
    return *state;
}

void log_http_response_dedup(std::string_view module_tag, std::string_view url, int status_code, bool force_log,
                             double suppress_repeat_sec) {
    const double now = wall_time_now();
    const UrlParts parts = split_typed_url(url);
    std::string first_segment;
    std::size_t segments = 0;
    {
        std::size_t pos = 0;
        const std::string_view path = path_without_params(parts);
        // Only non-empty segments count, so doubled or trailing slashes add none. For example,
        // "/dav/a/" stops at slashes 0, 4, 6 and then the end, giving "dav" and "a": two segments,
        // with "dav" first.
        while (pos <= path.size()) {
            std::size_t slash = path.find('/', pos);
            if (slash == std::string_view::npos) slash = path.size();
            if (slash > pos) {
                if (segments == 0) first_segment = std::string(path.substr(pos, slash - pos));
                ++segments;
            }
            pos = slash + 1;
        }
    }
    // The base is the bare authority for a root path, otherwise something like "host/dav".
    const std::string base = segments ? parts.authority + "/" + first_segment : parts.authority;
    const bool success = status_code == 200 || status_code == 207;
    const bool webdav = module_tag == "WebDAV";

    std::string key;
    key.reserve(module_tag.size() + url.size() + 8);
    key.append(module_tag).append(":").append(url).append(":").append(std::to_string(status_code));
    {
        HttpLogState& state = http_log_state();
        std::lock_guard lock(state.lock);
        // A failure clears the base, so the next success on it is shown again.
        if (webdav && !success) state.webdav_first_success_shown.erase(base);
        if (webdav && success) {
            // This returns before the repeat cache is touched, so a dropped deep success leaves no
            // timestamp behind.
            if (segments > 1 && !force_log) return;
            if (!force_log && state.webdav_first_success_shown.count(base)) return;
            state.webdav_first_success_shown.insert(base);
        }
        auto it = state.recent_log_cache.find(key);
        // An unseen key counts as last written at time 0, so its first line passes whenever the
        // clock reads at least suppress_repeat_sec.
        const double last = it == state.recent_log_cache.end() ? 0.0 : it->second;
        if (!force_log && now - last < suppress_repeat_sec) return;
        // The stamp is taken for forced lines too, so a forced line restarts the suppression
        // window for its key.
        state.recent_log_cache[key] = now;
    }

    // Everything from here runs outside the lock, so other callers wait only for the cache checks.
    const HttpStatusExplanation info = explain_http_status(status_code);
    const char* icon;
    const char* result;
    if (success) {
        icon = "\u2705";
        result = "SUCCESS";
    } else if (status_code == 429) {
        icon = "\u26A0";
        result = "RATE_LIMIT";
    } else {
        icon = "\u274C";
        result = "FAILED";
    }
    std::string line;
    line.reserve(96 + url.size());
    line.append("[").append(module_tag).append("] ").append(icon).append(" [").append(result).append("] HTTP ");
    line.append(std::to_string(status_code)).append(" (").append(info.name).append(": ").append(info.description);
    line.append(") -> ").append(url);
    log_info(line);
}

}  // namespace brisvane
