/*
 * Prepares what the sync code hands the daemon for each file: the login taken from a profile's
 * server URL, the kind of a download redirect, and the per-file option map. SecretForDaemonOptions
 * is the only class in this file that reads a password's clear text. profile_credentials decides
 * whether the listing and the daemon get credentials, and per_file_daemon_options writes them into
 * the options.
 */
#include "sync/logic/daemon_options.h"

#include "foundation/url_text.h"
#include "sync/logic/listing_entry.h"
#include "sync/logic/url_reference.h"

namespace brisvane {

// The one place where the daemon's password leaves its protected form: an option of the file
// handed to the daemon.
class SecretForDaemonOptions {
public:
    static const std::string& password(const Credentials& credentials) { return credentials.password.clear_text({}); }
};

}  // namespace brisvane

namespace brisvane::sync {

ProfileCredentials profile_credentials(std::string_view server_url, std::string_view user, const SecretText& password) {
    ProfileCredentials out;
    UrlParts parts = split_url(server_url);
    const std::string_view host_port = authority_host_port(parts.authority);
    // The user info is what precedes host and port in the authority, "@" included, e.g.
    // "bob:p%40ss@" of "bob:p%40ss@host:8080".
    const std::string_view user_info =
        std::string_view(parts.authority).substr(0, parts.authority.size() - host_port.size());
    Credentials credentials{std::string(user), password};
    if (!user_info.empty()) {
        // An explicitly given user wins; the URL's user info is then only removed.
        if (user.empty()) {
            const std::string_view pair = user_info.substr(0, user_info.size() - 1);  // without "@"
            const auto colon = pair.find(':');
            // For example "bob:p%40ss" gives user "bob" and password "p@ss"; "bob" without a colon
            // gives an empty password.
            credentials = {
                percent_decode(pair.substr(0, colon)),
                SecretText(colon == std::string_view::npos ? std::string() : percent_decode(pair.substr(colon + 1)))};
        }
        parts.authority = std::string(host_port);
        // The stored URL keeps host and port but never the login.
        out.server_url = recompose_url(parts);
    } else {
        out.server_url = std::string(server_url);
    }
    if (!credentials.user.empty()) out.listing = credentials;
    // The listing needs only a user; the daemon gets credentials only with a non-empty password as
    // well.
    if (!credentials.user.empty() && !credentials.password.empty()) out.daemon = credentials;
    return out;
}

RedirectStep download_redirect_step(std::string_view asked_url, int status, std::string_view location,
                                    std::string_view server_url) {
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // Any other status, or a redirect without a location, gives a default step.
    if (!redirect || location.empty()) return {};
    RedirectStep step;
    // A relative location is resolved against the URL that was asked for.
    step.url = requestable_url(resolve_uri_reference(asked_url, location));
    const std::string origin = url_origin(step.url);
    // The profile's own server is followed; another http or https origin gives Leave, and any
    // other scheme gives Refuse.
    if (on_profile_server(step.url, server_url)) step.kind = RedirectStep::Kind::Follow;
    else if (origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0) step.kind = RedirectStep::Kind::Leave;
    else step.kind = RedirectStep::Kind::Refuse;
    return step;
}

Json per_file_daemon_options(std::string_view target_dir, std::string_view file_name,
                             const std::optional<Credentials>& credentials, bool redirected) {
    Json options = Json::object();
    options["dir"] = std::string(target_dir);
    options["out"] = std::string(file_name);
    // aria2 takes its options as strings, booleans included.
    options["continue"] = "true";
    options["allow-overwrite"] = "true";
    options["auto-file-renaming"] = "false";
    if (credentials) {
        options["http-user"] = credentials->user;
        options["http-passwd"] = SecretForDaemonOptions::password(*credentials);
        options["http-auth-challenge"] = "true";
    }
    if (redirected) {
        // A redirected download is fetched in one piece, trying its URIs in the order given.
        options["split"] = "1";
        options["uri-selector"] = "inorder";
    }
    return options;
}

}  // namespace brisvane::sync
