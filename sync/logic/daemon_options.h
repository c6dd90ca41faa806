#pragma once
// The options that go with each file handed to the download daemon.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brisvane::sync {

// "Authorization: Basic " + Base64 of "user:password" (UTF-8 bytes as given).
std::string basic_authorization_header(std::string_view user, std::string_view password);

// dir, out, continue, allow-overwrite, auto-file-renaming, and header only when both user and
// password are non-empty; values are texts, header is a list of one text.
nlohmann::ordered_json per_file_daemon_options(std::string_view target_dir, std::string_view file_name,
                                               std::string_view user, std::string_view password);

}  // namespace brisvane::sync
