#include "sync/logic/daemon_options.h"

#include "foundation/url_text.h"
#include "sync/logic/listing_entry.h"
#include "sync/logic/url_reference.h"

namespace brisvane::sync {

ProfileCredentials profile_credentials(std::string_view server_url, std::string_view user, const SecretText& password) {
    ProfileCredentials out;
    UrlParts parts = split_url(server_url);
    const std::string_view host_port = authority_host_port(parts.authority);
    const std::string_view user_info =
        std::string_view(parts.authority).substr(0, parts.authority.size() - host_port.size());
    Credentials credentials{std::string(user), password};
    if (!user_info.empty()) {
        if (user.empty()) {
            const std::string_view pair = user_info.substr(0, user_info.size() - 1);  // without "@"
            const auto colon = pair.find(':');
            credentials = {
                percent_decode(pair.substr(0, colon)),
                SecretText(colon == std::string_view::npos ? std::string() : percent_decode(pair.substr(colon + 1)))};
        }
        parts.authority = std::string(host_port);
        out.server_url = recompose_url(parts);
    } else {
        out.server_url = std::string(server_url);
    }
    if (!credentials.user.empty()) out.listing = credentials;
    if (!credentials.user.empty() && !credentials.password.empty()) out.daemon = credentials;
    return out;
}

Json per_file_daemon_options(std::string_view target_dir, std::string_view file_name) {
    Json options = Json::object();
    options["dir"] = std::string(target_dir);
    options["out"] = std::string(file_name);
    options["continue"] = "true";
    options["allow-overwrite"] = "true";
    options["auto-file-renaming"] = "false";
    return options;
}

}  // namespace brisvane::sync
