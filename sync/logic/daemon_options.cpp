#include "sync/logic/daemon_options.h"

#include <cstdint>
#include <vector>

#include "base/base64.h"
#include "foundation/url_text.h"

namespace brisvane::sync {

ProfileCredentials profile_credentials(std::string_view server_url, std::string_view user, std::string_view password) {
    ProfileCredentials out;
    UrlParts parts = split_url(server_url);
    const std::string_view host_port = authority_host_port(parts.authority);
    const std::string_view user_info =
        std::string_view(parts.authority).substr(0, parts.authority.size() - host_port.size());
    Credentials credentials{std::string(user), std::string(password)};
    if (!user_info.empty()) {
        if (user.empty()) {
            const std::string_view pair = user_info.substr(0, user_info.size() - 1);  // without "@"
            const auto colon = pair.find(':');
            credentials = {percent_decode(pair.substr(0, colon)),
                           colon == std::string_view::npos ? std::string() : percent_decode(pair.substr(colon + 1))};
        }
        parts.authority = std::string(host_port);
        out.server_url = recompose_url(parts);
    } else {
        out.server_url = std::string(server_url);
    }
    if (!credentials.first.empty()) out.listing = credentials;
    if (!credentials.first.empty() && !credentials.second.empty()) out.daemon = credentials;
    return out;
}

std::string basic_authorization_header(std::string_view user, std::string_view password) {
    std::string credentials(user);
    credentials += ':';
    credentials += password;
    return "Authorization: Basic " +
           brisvane::base64_encode(std::vector<std::uint8_t>(credentials.begin(), credentials.end()));
}

nlohmann::ordered_json per_file_daemon_options(std::string_view target_dir, std::string_view file_name,
                                               std::string_view user, std::string_view password) {
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    options["dir"] = std::string(target_dir);
    options["out"] = std::string(file_name);
    options["continue"] = "true";
    options["allow-overwrite"] = "true";
    options["auto-file-renaming"] = "false";
    if (!user.empty() && !password.empty()) {
        options["header"] = nlohmann::ordered_json::array({basic_authorization_header(user, password)});
    }
    return options;
}

}  // namespace brisvane::sync
