/*
 * Helpers for benchmarks: timing and summary numbers for samples, running shell commands and
 * building rclone command lines, POSTing JSON bodies with libcurl while only counting the reply
 * bytes, building task replies in the daemon's JSON shape, and serving a remote configuration with
 * no pacing delay. The fetch helpers share one write callback that adds each received chunk's size
 * to a counter given per transfer. NoPacing keeps its HTTP server alive for as long as the object
 * lives.
 */
#include "bench/support/bench_support.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "foundation/net/curl_easy.h"
#include "foundation/net/vendor_service.h"
#include "support/mini_http_server.h"
#include "support/webdav_servers.h"

namespace brisvane::bench {

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The values arrive by copy, so sorting does not touch the caller's vector; for an even count this
// takes the upper of the two middle values, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives 3;
// empty input gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string range_text(const std::vector<double>& values, double scale, int decimals) {
    // An empty sample prints as a dash rather than a made-up range.
    if (values.empty()) return "-";
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f .. %.*f", decimals, *lo * scale, decimals, *hi * scale);
    return buf;
}

// Each single quote closes the quoted run, adds an escaped quote and reopens it, so "it's" becomes
// 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The whole output is read to end of file before pclose, so the command can finish writing instead
// of blocking on a full pipe; pclose's non-zero status covers both failure to run and a non-zero
// exit.
std::string run_command(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = pclose(pipe);
    if (status != 0) throw std::runtime_error("command failed (" + std::to_string(status) + "): " + command);
    return out;
}

std::string rclone_webdav_command(const testing::WebDavServer& server, const std::string& subcommand) {
    // rclone takes the password only in its obscured form; the first line of that command's output
    // is kept, dropping the trailing newline, while the subcommand is added without quoting.
    const std::string obscured = run_command("rclone obscure " + shell_quote(server.password()));
    return "RCLONE_CONFIG=/dev/null rclone " + subcommand + " --webdav-url=" + shell_quote(server.dav_url()) +
           " --webdav-user=" + shell_quote(server.user()) +
           " --webdav-pass=" + shell_quote(obscured.substr(0, obscured.find('\n'))) + " --webdav-vendor=other";
}

namespace {

// libcurl write callback: adds the chunk's size to the counter that WRITEDATA points at and
// reports every byte as taken, so the transfer goes on.
std::size_t discard(char*, std::size_t size, std::size_t count, void* user) {
    *static_cast<std::size_t*>(user) += size * count;
    return size * count;
}

}  // namespace

// A fresh handle, with reuse_connection off and the handle cleaned up afterwards, so every call
// pays for its own connection; the result of curl_easy_perform is not checked, and only the count
// of received bytes comes back.
std::size_t bare_fetch(const std::string& url, const std::string& body) {
    CURL* h = brisvane::net::new_easy_handle();
    brisvane::net::EasyOptions common;
    common.follow_redirects = false;
    common.via_proxy = false;
    common.reuse_connection = false;
    brisvane::net::apply_common_options(h, common);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::size_t received = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_perform(h);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return received;
}

struct KeptFetch::Handle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
};

// The handle and header list live as long as the object, so repeated fetch calls go through one
// handle; the body and write counter are set per call because both belong to that call.
KeptFetch::KeptFetch(const std::string& url) : handle_(std::make_unique<Handle>()) {
    CURL* h = handle_->curl = brisvane::net::new_easy_handle();
    brisvane::net::EasyOptions common;
    common.follow_redirects = false;
    common.via_proxy = false;
    brisvane::net::apply_common_options(h, common);
    handle_->headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle_->headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
}

KeptFetch::~KeptFetch() {
    // The handle is cleaned up before the header list it points at is freed.
    curl_easy_cleanup(handle_->curl);
    curl_slist_free_all(handle_->headers);
}

// The body must stay alive until curl_easy_perform returns, since only its pointer and size are
// handed to libcurl; received counts this call's reply alone.
std::size_t KeptFetch::fetch(const std::string& body) {
    std::size_t received = 0;
    curl_easy_setopt(handle_->curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle_->curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle_->curl, CURLOPT_WRITEDATA, &received);
    curl_easy_perform(handle_->curl);
    return received;
}

// gid is the index times a constant, printed as 16 zero-padded hex digits; completedLength is the
// whole total for "complete" and otherwise index times 1024, e.g. index 5 gives "5120", and an
// "active" task's speed is 100000 plus the index, e.g. 100003 for index 3.
Json daemon_task_json(const TaskReply& task) {
    char gid[17];
    std::snprintf(gid, sizeof gid, "%016x", task.index * 2654435761u);
    const std::string total = std::to_string(1048576ull + task.index * 7919ull);
    Json uris = Json::array();
    // Four entries with the task's URL: the first marked "used", the other three "waiting".
    for (int k = 0; k < 4; ++k) uris.push_back({{"status", k == 0 ? "used" : "waiting"}, {"uri", task.url}});
    Json file = {{"completedLength", task.status == "complete" ? total : std::to_string(task.index * 1024)},
                 {"index", "1"},
                 {"length", total},
                 {"path", task.dir + "\\" + task.name},
                 {"selected", "true"},
                 {"uris", uris}};
    Json t = Json::object();
    t["completedLength"] = file["completedLength"];
    t["dir"] = task.dir;
    t["downloadSpeed"] = task.status == "active" ? std::to_string(100000 + task.index) : "0";
    // errorCode and errorMessage are set only when an error is given.
    if (task.error) {
        t["errorCode"] = task.error->first;
        t["errorMessage"] = task.error->second;
    }
    t["files"] = Json::array({file});
    t["gid"] = gid;
    t["status"] = task.status;
    t["totalLength"] = total;
    return t;
}

// The id and jsonrpc members are fixed, so every reply has the same envelope and only result
// differs.
std::string daemon_list_reply(const Json& result) {
    return Json{{"id", "ppc_1700000000000"}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
}

// The server answers /version.json with a configuration whose default_delay is 0 and any other
// path with 404.
NoPacing::NoPacing()
    : vendor_(std::make_unique<testing::MiniHttpServer>([](const testing::HttpRequest& r) {
          if (r.path == "/version.json")
              return testing::HttpReply{200, R"({"provider_rules": {"default_delay": 0}})", {}};
          return testing::HttpReply{404, "", {}};
      })) {
    VendorService::Options options;
    options.base_url = vendor_->url("");
    // The root URL's trailing slash is dropped before it becomes the base URL.
    if (!options.base_url.empty() && options.base_url.back() == '/') options.base_url.pop_back();
    VendorService(options).fetch_remote_config(true);
}

NoPacing::~NoPacing() = default;

}  // namespace brisvane::bench
