#pragma once
// The program's one owner of libcurl: the library's global set-up, made once per process, and
// the options that every request shares. The HTTP session is built on it; nothing else in the
// program calls libcurl (a benchmark's bare baseline uses the same handles).
#include <curl/curl.h>

#include <chrono>
#include <string>

namespace brisvane::net {

struct EasyOptions {
    std::string user_agent;  // empty: no User-Agent header
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds total_timeout{0};  // the whole request; 0: no limit
    bool follow_redirects = true;
    long max_redirects = 30;
    bool via_proxy = true;         // false: never through a proxy (the local daemon)
    bool reuse_connection = true;  // false: the connection is closed after the request
    bool accept_encoding = false;  // ask for compressed replies
};

// libcurl's global set-up; the first call makes it, later calls return at once. Safe from any
// thread.
void curl_global_once();

// A new easy handle, after the global set-up. Throws std::runtime_error when libcurl cannot
// make one.
CURL* new_easy_handle();

// The options every request shares: no signals, http and https only (also as redirect
// targets), the redirect rule (credentials never follow a redirect to another host), the
// time-outs, the user agent, the proxy and connection reuse. For a new or reset handle.
void apply_common_options(CURL* handle, const EasyOptions& options);

}  // namespace brisvane::net
