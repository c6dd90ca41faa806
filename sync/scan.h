#pragma once
// Scan passes and the WebDAV crawler.
//
// A pass (`trigger_all_profiles_scan`) runs one crawler thread per profile, all at once; each
// crawl (`sync_single_profile`) walks the profile's remote folder breadth first with PROPFIND
// requests of depth 1 and hands every file that is not yet queued, complete on disk or in the
// download history to the daemon. The crawler never touches a widget.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/history_map.h"
#include "foundation/json.h"
#include "foundation/profiles.h"
#include "foundation/secret_text.h"
#include "sync/download_daemon.h"

namespace brisvane {

struct DavListingReply {
    int status = 0;
    std::string body;
};

// The first reply to a download: its status and Location header ("" when absent).
struct DownloadProbe {
    int status = 0;
    std::string location;
};

// The network side of a crawl. `default_crawl_services` binds the shared WebDAV session, the
// pacing rules and the status-line log; tests replace single members (the sleep above all).
struct CrawlServices {
    // One PROPFIND with Depth "1", Basic authentication when set, no body, 10 s time-out.
    // Returns the final status and body; throws std::exception on a failed request. Given up
    // within about a second once `active` (the sync switch) turns false: HttpError of kind
    // Cancelled, which ends the crawl without an error line.
    std::function<DavListingReply(const std::string& url, const std::optional<Credentials>& auth,
                                  const std::atomic<bool>& active)>
        propfind;
    // The pacing rule for a server URL (a map; `delay` and `force_trailing_slash` are read).
    std::function<Json(const std::string& server_url)> rule_for_url;
    // The first reply to a GET of a file's first byte with the credentials, redirects not
    // followed and the body not kept; throws std::exception on a failed request. Asked before a
    // file goes to the daemon with the credentials (see sync/logic/daemon_options.h).
    std::function<DownloadProbe(const std::string& url, const std::optional<Credentials>& auth,
                                const std::atomic<bool>& active)>
        probe_download;
    // Every reply status, as log_http_response_dedup("WebDAV", url, status).
    std::function<void(const std::string& url, int status)> report_status;
    // The pacing sleep before each request (the crawl sleeps a long pause in steps of at most
    // half a second, to see the sync switch between them).
    std::function<void(double seconds)> sleep;
};

class HttpSession;

// Binds the program's shared session WEBDAV_SESSION, the pacing rules of REMOTE_CONFIG, the
// status-line log and a real sleep.
CrawlServices default_crawl_services();
// The same with another session (tests: one with a recorded retry sleep).
// `listing_timeout` is the time-out of each listing request (10 s in the program).
CrawlServices crawl_services_for(HttpSession& session,
                                 std::chrono::milliseconds listing_timeout = std::chrono::seconds(10));

// The shared state a crawl reads: the history map under `lock`, the stop signal.
struct CrawlState {
    std::mutex& lock;
    const HistoryMap& history;
    const std::atomic<bool>& auto_sync_active;
    DownloadDaemon& daemon;
};

// One crawl of one profile, as `sync_single_profile` runs it on the profile's crawler thread. Catches
// every failure: after normalisation a failure ends the crawl with the error line
// "WebDAV sync exception for profile [<name>]: <what>"; a profile that cannot be read ends
// it without a line.
void crawl_profile(const ProfileRecord& profile, const CrawlState& state, const CrawlServices& services);

// A scan pass over `profiles` (a copy taken under the lock): one thread per profile, all at
// once, each running `crawl`; waits for all in order of starting, then clears `in_progress`
// whatever happened.
void run_scan_pass(const std::vector<ProfileRecord>& profiles, std::atomic<bool>& in_progress,
                   const std::function<void(const ProfileRecord&)>& crawl);

}  // namespace brisvane
