#pragma once
// Pacing rules by WebDAV provider, the process-wide remote configuration, and the client of
// the vendor's web service (its "/version.json" and the download page).
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.h"

#ifndef BRISVANE_WORKER_BASE_URL
#define BRISVANE_WORKER_BASE_URL "https://updates.brisvane.example"
#endif

namespace brisvane {

// Build settings (compile definitions of the foundation library).
inline const std::string WORKER_BASE_URL = BRISVANE_WORKER_BASE_URL;
inline const std::string WORKER_VERSION_URL = WORKER_BASE_URL + "/version.json";
inline const std::string DEFAULT_DOWNLOAD_URL = WORKER_BASE_URL + "/download/latest";

// Requests to the vendor service carry this User-Agent.
inline constexpr const char* VENDOR_USER_AGENT = "Brisvane-Client";

// A pacing rule is a map with `delay` (seconds before each request) and `force_trailing_slash`;
// keys may be missing (the readers below fill them in). The remote configuration is a map with
// `download_url`, `provider_rules`, and whatever else the vendor's reply held at its top level.

inline constexpr double DEFAULT_PROVIDER_DELAY = 0.15;

// `delay` of a rule: 0.15 when missing; a number (true/false count as 1/0). Throws
// std::runtime_error when it is present but not a number.
double rule_delay(const Json& rule);
// `force_trailing_slash` of a rule: true when missing, else the value's truth.
bool rule_force_trailing_slash(const Json& rule);

// The built-in remote configuration: `download_url` and the provider table
// (default_delay 0.15, pikpak 0.05, offcloud 0.1, koofr 0.35, all forcing the trailing slash).
Json default_remote_config(const std::string& download_url = DEFAULT_DOWNLOAD_URL);

// The rule for a server URL within a remote configuration: the first provider entry (in table
// order) whose key is not "default_delay", whose value is a map and whose key occurs in the
// URL's lower-cased host (with port); else {delay: default_delay (0.15), force_trailing_slash:
// true}. Throws std::invalid_argument for a URL that cannot be split.
Json rule_for_url(const Json& config, std::string_view webdav_url);

// REMOTE_CONFIG with its lock and the "fetched" flag. Merges replace top-level keys whole and
// never change a rule table in place, so a rule handed out stays valid.
class RemoteConfigStore {
public:
    explicit RemoteConfigStore(std::string default_download_url = DEFAULT_DOWNLOAD_URL);

    Json snapshot() const;
    // Copies every top-level key of `reply` (a JSON object) into the configuration and marks
    // it fetched.
    void merge(const Json& reply);
    bool fetched() const;
    // `download_url`, or the default when it is missing or not text.
    std::string download_url() const;
    Json rule_for_url(std::string_view webdav_url) const;
    // Back to the built-in values, not fetched.
    void reset();

    const std::string& default_download_url() const { return default_download_url_; }

private:
    mutable std::mutex mutex_;
    std::string default_download_url_;
    Json config_;
    bool fetched_ = false;
};

// The process-wide remote configuration (made on first use, never destroyed).
RemoteConfigStore& remote_config();
extern RemoteConfigStore& REMOTE_CONFIG;

// The pacing rule of a profile's server URL, from REMOTE_CONFIG.
Json get_webdav_rule_for_url(std::string_view webdav_url);

// The vendor service client. Tests give their own base address, store and browser opener.
class VendorService {
public:
    struct Options {
        std::string base_url = WORKER_BASE_URL;
        std::chrono::milliseconds timeout{3000};
        // Opens an address in the default web browser; empty: platform::open_url.
        std::function<void(const std::string&)> open_url;
    };

    VendorService();
    explicit VendorService(Options options, RemoteConfigStore& store = REMOTE_CONFIG);

    // base_url + "/version.json"
    std::string version_url() const;

    // Fetches "/version.json" unless a reply was merged already and `force` is false; merges
    // a 200 reply's top-level keys; logs the status line ("Worker", forced) and, on any
    // failure, the warning "Failed to fetch remote config from Worker, using local fallback: ".
    // Returns the download page address. Never throws.
    std::string fetch_remote_config(bool force = false);

    // Opens the download page (fetching first when nothing was merged yet). Failures of the
    // browser start reach the caller.
    void open_download_page();

    // The newest version the service announces: one GET of "/version.json" with the
    // User-Agent, a time-out of `timeout`, redirects followed, never retried. For a 200 reply,
    // its `latest_version`, or `version` when that is missing or empty (empty text when neither
    // holds one); nothing for another 2xx status. Throws (a std::exception) on any failure: no
    // connection, time-out, a status outside 200-299, a body that is not UTF-8 JSON or not an
    // object.
    std::optional<std::string> fetch_announced_version(std::chrono::milliseconds timeout);

private:
    Options options_;
    RemoteConfigStore& store_;
};

// The program's calls, on the built-in vendor address and REMOTE_CONFIG.
std::string fetch_remote_config(bool force = false);
void open_download_page();
// The update check's request on the program's vendor address, with its time-out of 4 s.
std::optional<std::string> fetch_announced_version();

// Points the program's calls above at another vendor address, and optionally another browser
// opener. Tests that reach fetch_remote_config or open_download_page (through the
// application's construction, the update notice ...) must set a loopback address first: the
// built-in one lies under a reserved domain and would send a name look-up off the machine.
void set_program_vendor_service(VendorService::Options options);

}  // namespace brisvane
