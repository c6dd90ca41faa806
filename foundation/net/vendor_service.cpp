/*
 * Keeps the process-wide remote configuration, answers pacing rules from it, and talks to the
 * vendor service through one shared HTTP session that never retries. fetch_remote_config GETs
 * "/version.json", checks that the body is UTF-8 text holding a JSON object, and merges its
 * top-level keys into a RemoteConfigStore under the store's mutex. Once a reply is merged, later
 * calls skip the GET unless forced. The program-level free functions reach one VendorService
 * through a mutex-guarded slot. set_program_vendor_service can swap that service, and the new one
 * keeps the same store, so merged values survive the swap.
 */
#include "foundation/net/vendor_service.h"

#include <cctype>
#include <memory>
#include <stdexcept>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/http_log.h"
#include "foundation/json_text.h"
#include "foundation/net/webdav_session.h"
#include "foundation/url_text.h"
#include "platform/shell.h"

namespace brisvane {

namespace {

// The lambda runs once, under the language's thread-safe static initialisation. Any request
// through this session is capped at 10 s in total, and its body at 16 MiB.
HttpSession& vendor_session() {
    // One attempt per call, like any plain request; never destroyed.
    static HttpSession* session = [] {
        HttpSession::Options o;
        o.retry = RetryPolicy::none();
        o.user_agent = VENDOR_USER_AGENT;
        o.max_request_time = std::chrono::seconds(10);
        o.max_body_bytes = 16 * 1024 * 1024;
        return new HttpSession(o);
    }();
    return *session;
}

// One GET of a vendor document; a final status outside 200-299 is a failure.
HttpResponse vendor_get(const std::string& url, std::chrono::milliseconds timeout) {
    HttpResponse reply =
        vendor_session().request("GET", url, {{"User-Agent", VENDOR_USER_AGENT}}, {}, std::nullopt, timeout);
    // Every non-2xx status ends here as an exception. Callers that test for 200 therefore only
    // ever see other 2xx codes take that path.
    if (reply.status < 200 || reply.status > 299)
        throw std::runtime_error("HTTP " + std::to_string(reply.status) + " for url: " + url_for_log(url));
    return reply;
}

// The body of a vendor document: UTF-8 JSON holding an object.
Json parse_vendor_document(const std::string& body) {
    // The text is checked before parsing, so bytes that are not UTF-8 never reach the JSON parser.
    if (!is_valid_utf8(body)) throw std::runtime_error("reply is not UTF-8 text");
    Json document = Json::parse(body);
    if (!document.is_object()) throw std::runtime_error("reply is not a JSON object");
    return document;
}

}  // namespace

// Examples: a non-object rule gives 0.15. {"delay": true} gives 1.0, {"delay": 0.3} gives 0.3, and
// {"delay": "2"} throws.
double rule_delay(const Json& rule) {
    if (!rule.is_object()) return DEFAULT_PROVIDER_DELAY;
    auto it = rule.find("delay");
    if (it == rule.end()) return DEFAULT_PROVIDER_DELAY;
    if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number()) return it->get<double>();
    throw std::runtime_error("pacing rule delay is not a number: " + it->dump());
}

bool rule_force_trailing_slash(const Json& rule) {
    if (!rule.is_object()) return true;
    auto it = rule.find("force_trailing_slash");
    return it == rule.end() ? true : json_truthy(*it);
}

Json default_remote_config(const std::string& download_url) {
    Json rules = Json::object();
    rules["default_delay"] = 0.15;
    rules["pikpak"] = {{"delay", 0.05}, {"force_trailing_slash", true}};
    rules["offcloud"] = {{"delay", 0.1}, {"force_trailing_slash", true}};
    rules["koofr"] = {{"delay", 0.35}, {"force_trailing_slash", true}};
    Json config = Json::object();
    config["download_url"] = download_url;
    config["provider_rules"] = std::move(rules);
    return config;
}

Json rule_for_url(const Json& config, std::string_view webdav_url) {
    // The host with its port: user information is no part of it.
    const std::string netloc = lower_bytes(authority_host_port(split_typed_url(webdav_url).authority));

    const Json* rules = nullptr;
    if (config.is_object()) {
        auto it = config.find("provider_rules");
        if (it != config.end()) rules = &*it;
    }
    // The value is copied as it stands, whatever its JSON type. A non-number default_delay passes
    // through here and only fails later, when rule_delay reads it.
    Json default_delay = DEFAULT_PROVIDER_DELAY;
    if (rules && rules->is_object()) {
        for (auto it = rules->begin(); it != rules->end(); ++it) {
            // Skipping non-object values keeps numbers such as default_delay from ever being
            // returned as a rule.
            if (it.key() == "default_delay" || !it.value().is_object()) continue;
            if (netloc.find(it.key()) != std::string::npos) return it.value();
        }
        if (auto d = rules->find("default_delay"); d != rules->end()) default_delay = *d;
    }
    Json rule = Json::object();
    rule["delay"] = default_delay;
    rule["force_trailing_slash"] = true;
    return rule;
}

// config_ is built from default_download_url_. This only works because that member is declared,
// and so initialised, before config_.
RemoteConfigStore::RemoteConfigStore(std::string default_download_url)
    : default_download_url_(std::move(default_download_url)), config_(default_remote_config(default_download_url_)) {}

Json RemoteConfigStore::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

// The reply is checked before the lock is taken. Keys are replaced whole: a reply holding
// {"provider_rules": {"koofr": {...}}} drops the built-in pikpak and offcloud entries.
void RemoteConfigStore::merge(const Json& reply) {
    if (!reply.is_object()) throw std::invalid_argument("remote configuration is not a JSON object");
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = reply.begin(); it != reply.end(); ++it) config_[it.key()] = it.value();
    fetched_ = true;
}

bool RemoteConfigStore::fetched() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fetched_;
}

std::string RemoteConfigStore::download_url() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = config_.find("download_url");
    if (it != config_.end() && it->is_string()) return it->get<std::string>();
    return default_download_url_;
}

// The lock is held while matching, and the caller gets its own copy of the rule.
Json RemoteConfigStore::rule_for_url(std::string_view webdav_url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return brisvane::rule_for_url(config_, webdav_url);
}

// With fetched_ back to false, the next fetch_remote_config performs the GET again.
void RemoteConfigStore::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = default_remote_config(default_download_url_);
    fetched_ = false;
}

RemoteConfigStore& remote_config() {
    static RemoteConfigStore* store = new RemoteConfigStore();
    return *store;
}

// This binds at static initialisation through remote_config(), so the store exists before any code
// uses REMOTE_CONFIG.
RemoteConfigStore& REMOTE_CONFIG = remote_config();

Json get_webdav_rule_for_url(std::string_view webdav_url) {
    return remote_config().rule_for_url(webdav_url);
}

VendorService::VendorService() : VendorService(Options{}) {}

VendorService::VendorService(Options options, RemoteConfigStore& store) : options_(std::move(options)), store_(store) {}

std::string VendorService::version_url() const {
    return options_.base_url + "/version.json";
}

std::string VendorService::fetch_remote_config(bool force) {
    if (store_.fetched() && !force) return store_.download_url();
    const std::string url = version_url();
    try {
        HttpResponse reply = vendor_get(url, options_.timeout);
        log_http_response_dedup("Worker", url, static_cast<int>(reply.status), true);
        // A 2xx reply other than 200 is logged but not merged. A parse failure throws before
        // merge, which leaves the store unchanged, and the catch below then turns it into a
        // warning.
        if (reply.status == 200) store_.merge(parse_vendor_document(reply.body));
    } catch (const std::exception& e) {
        log_warning(std::string("Failed to fetch remote config from Worker, using local fallback: ") + e.what());
    }
    return store_.download_url();
}

void VendorService::open_download_page() {
    const std::string url = fetch_remote_config(false);
    if (options_.open_url) options_.open_url(url);
    else platform::open_url(url);
}

// Unlike fetch_remote_config, this never touches the store, and its failures reach the caller.
std::optional<std::string> VendorService::fetch_announced_version(std::chrono::milliseconds timeout) {
    HttpResponse reply = vendor_get(version_url(), timeout);
    if (reply.status != 200) return std::nullopt;
    const Json document = parse_vendor_document(reply.body);
    // The first of the two keys whose value counts as set; a number is read as its text.
    for (const char* key : {"latest_version", "version"}) {
        auto it = document.find(key);
        if (it == document.end() || !json_truthy(*it)) continue;
        // Example: {"latest_version": "", "version": 3} skips the empty first key and returns "3",
        // the number's dump.
        return it->is_string() ? it->get<std::string>() : it->dump();
    }
    // Neither key set gives empty text, which is different from the nullopt returned for a non-200
    // 2xx reply.
    return std::string();
}

namespace {

std::mutex program_service_mutex;

std::shared_ptr<VendorService>& program_service_slot() {
    // Never destroyed: a call may still run on another thread while the process ends.
    static auto* slot = new std::shared_ptr<VendorService>(std::make_shared<VendorService>());
    return *slot;
}

// The copy is handed out under the lock. A concurrent set_program_vendor_service therefore cannot
// destroy a service while a call still uses it.
std::shared_ptr<VendorService> program_vendor_service() {
    std::lock_guard<std::mutex> lock(program_service_mutex);
    return program_service_slot();
}

}  // namespace

std::string fetch_remote_config(bool force) {
    return program_vendor_service()->fetch_remote_config(force);
}

void open_download_page() {
    program_vendor_service()->open_download_page();
}

std::optional<std::string> fetch_announced_version() {
    return program_vendor_service()->fetch_announced_version(std::chrono::seconds(4));
}

void set_program_vendor_service(VendorService::Options options) {
    // The service is built outside the lock, which is held only for the pointer swap.
    auto service = std::make_shared<VendorService>(std::move(options), remote_config());
    std::lock_guard<std::mutex> lock(program_service_mutex);
    program_service_slot() = std::move(service);
}

}  // namespace brisvane
