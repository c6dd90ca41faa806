#include "sync/logic/daemon_options.h"

namespace brisvane::sync {

std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string basic_authorization_header(std::string_view user, std::string_view password) {
    std::string credentials(user);
    credentials += ':';
    credentials += password;
    return "Authorization: Basic " + base64_encode(credentials);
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
