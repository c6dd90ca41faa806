#pragma once
// The profile's credentials: where they come from, where they go, and the options that carry
// them to the download daemon with each file.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brisvane::sync {

using Credentials = std::pair<std::string, std::string>;  // user, password

struct ProfileCredentials {
    std::string server_url;              // the server URL without user information
    std::optional<Credentials> listing;  // Basic authentication of the listing requests
    std::optional<Credentials> daemon;   // the downloads' credentials (user and password both set)
};

// The profile's user name and password when the user name is set; otherwise the user
// information of a server URL typed as "scheme://user:password@host/..." (percent-decoded).
// Listings authenticate whenever there is a user; downloads only when there is a password too.
// The URL itself is handed on without its user information.
ProfileCredentials profile_credentials(std::string_view server_url, std::string_view user, std::string_view password);

// "Authorization: Basic " + Base64 of "user:password" (UTF-8 bytes as given).
std::string basic_authorization_header(std::string_view user, std::string_view password);

// dir, out, continue, allow-overwrite, auto-file-renaming, and header only when both user and
// password are non-empty; values are texts, header is a list of one text.
nlohmann::ordered_json per_file_daemon_options(std::string_view target_dir, std::string_view file_name,
                                               std::string_view user, std::string_view password);

}  // namespace brisvane::sync
