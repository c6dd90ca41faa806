/*
 * Sets up libcurl once per process and applies the options every easy handle shares.
 * new_easy_handle runs the global set-up itself before making a handle, so callers need no call
 * order of their own.
 */
#include "foundation/net/curl_easy.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace brisvane::net {

void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* new_easy_handle() {
    curl_global_once();
    CURL* handle = curl_easy_init();
    if (!handle) throw std::runtime_error("cannot create an HTTP handle");
    return handle;
}

void apply_common_options(CURL* h, const EasyOptions& o) {
    // Keeps libcurl from using signals, which it would otherwise raise for its time-outs; required
    // when handles run on many threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
    if (o.follow_redirects) {
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, o.max_redirects);
        curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }
    if (!o.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
    // A zero or negative setting is raised to 1 ms, because 0 would mean libcurl's own default
    // connect time-out.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, o.connect_timeout.count())));
    // Here 0 means no limit to libcurl; negative values are clamped to it.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(0, o.total_timeout.count())));
    // An empty proxy name also turns off any proxy taken from the environment.
    if (!o.via_proxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
    if (!o.reuse_connection) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // The empty string asks for every encoding libcurl can decode.
    if (o.accept_encoding) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
}

}  // namespace brisvane::net
