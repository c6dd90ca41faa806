#pragma once
// Status lines of HTTP replies, with repeats held back.
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace brisvane {

struct HttpStatusExplanation {
    std::string_view name;
    std::string_view description;
};

// Status -> (name, description); a status not in the table reads ("Unknown", "Unknown status code").
extern const std::map<int, HttpStatusExplanation> HTTP_STATUS_EXPLANATIONS;
HttpStatusExplanation explain_http_status(int status_code);

// The process-wide repeat caches, under one lock shared by every caller.
struct HttpLogState {
    std::mutex lock;
    // "<tag>:<url>:<status>" -> wall-clock time of its last line.
    std::unordered_map<std::string, double> recent_log_cache;
    // Bases (host, or host + "/" + first path segment) whose WebDAV success has been shown
    // since the last failure on them.
    std::unordered_set<std::string> webdav_first_success_shown;
};
HttpLogState& http_log_state();

// Writes at most one INFO line
//   "[<tag>] <icon> [<RESULT>] HTTP <status> (<name>: <description>) -> <url>".
// A WebDAV success (200, 207) is written only for a URL at most one segment below the host,
// once per base until a failure on that base; every other line at most once per tag, URL and
// status in `suppress_repeat_sec` seconds. `force_log` bypasses both rules. The clock is
// wall_time_now() (foundation/clock.h). Throws std::invalid_argument for a URL that cannot be
// split (an unbalanced "[" in its host).
void log_http_response_dedup(std::string_view module_tag, std::string_view url, int status_code, bool force_log = false,
                             double suppress_repeat_sec = 300);

}  // namespace brisvane
