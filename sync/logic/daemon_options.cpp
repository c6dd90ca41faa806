#include "sync/logic/daemon_options.h"

#include <cstdint>
#include <vector>

#include "base/base64.h"

namespace brisvane::sync {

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
