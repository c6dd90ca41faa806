#include "foundation/profiles.h"

#include <stdexcept>

#include "base/text.h"
#include "foundation/json_text.h"

namespace brisvane {
namespace {

// Whether `s` begins with "http://" or "https://" without regard to case, as a case-blind
// regular expression matches it under Unicode rules: "ſ" (long s) folds onto s.
bool starts_with_https_scheme(std::string_view s) {
    std::size_t pos = 0;
    // One letter of the scheme in either case, or a letter that folds onto it.
    auto letter = [&](char lower) {
        if (pos >= s.size()) return false;
        char c = s[pos];
        if (c == lower || c == lower - 'a' + 'A') {
            ++pos;
            return true;
        }
        if (lower == 's' && s.substr(pos, 2) == "\xC5\xBF") {  // U+017F LATIN SMALL LETTER LONG S
            pos += 2;
            return true;
        }
        return false;
    };
    if (!letter('h') || !letter('t') || !letter('t') || !letter('p')) return false;
    letter('s');
    return s.substr(pos, 3) == "://";
}

// The field of `record` named `key`, or nullptr for a member that is no field.
std::string* text_field(ProfileRecord& record, std::string_view key) {
    if (key == "name") return &record.name;
    if (key == "webdav_url") return &record.webdav_url;
    if (key == "username") return &record.username;
    if (key == "remote_folder") return &record.remote_folder;
    if (key == "local_download_path") return &record.local_download_path;
    return nullptr;
}

// Stores the normalised text of field `key`: in its place, or at the end when the record has
// none.
void set_field(ProfileRecord& record, const char* key, std::string value) {
    *text_field(record, key) = std::move(value);
    record.members[key] = "";
}

// The text of a member that is no field (a legacy one); "" when absent.
std::string member_text(const ProfileRecord& record, const char* key) {
    auto it = record.members.find(key);
    return it != record.members.end() ? profile_value_text(*it) : std::string();
}

}  // namespace

std::string profile_value_text(const Json& value) {
    using T = Json::value_t;
    switch (value.type()) {
        case T::string: return value.get<std::string>();
        case T::null: return std::string();
        case T::boolean: return value.get<bool>() ? "true" : "false";
        case T::number_integer: return std::to_string(value.get<std::int64_t>());
        case T::number_unsigned: return std::to_string(value.get<std::uint64_t>());
        case T::number_float: return format_float(value.get<double>());
        default: return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

ProfileRecord make_profile(std::string name, std::string webdav_url, std::string username, SecretText password,
                           std::string remote_folder, std::string local_download_path) {
    ProfileRecord record;
    record.name = std::move(name);
    record.webdav_url = std::move(webdav_url);
    record.username = std::move(username);
    record.password = std::move(password);
    record.remote_folder = std::move(remote_folder);
    record.local_download_path = std::move(local_download_path);
    for (const char* key : {"name", "webdav_url", "username", "password", "remote_folder", "local_download_path"})
        record.members.get_ref<Json::object_t&>().emplace_back(key, "");
    return record;
}

ProfileRecord profile_from_json(const Json& record) {
    if (!record.is_object())
        throw std::invalid_argument(std::string("a profile must be a map, not ") + record.type_name());
    ProfileRecord profile;
    Json::object_t& members = profile.members.get_ref<Json::object_t&>();
    members.reserve(record.size());
    const bool has_password = record.contains("password");
    for (auto it = record.begin(); it != record.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        if (std::string* field = text_field(profile, key)) {
            *field = profile_value_text(value);
            members.emplace_back(key, value.is_string() ? Json("") : value);
        } else if (key == "password") {
            profile.password = SecretText(profile_value_text(value));
            members.emplace_back(key, value.is_string() || value.is_null() ? Json("") : Json(false));
        } else if (key == "password_protected" && has_password) {
            continue;  // a protected copy beside the clear text gives way to it
        } else {
            members.emplace_back(key, value);
        }
    }
    return profile;
}

ProfileRecord sanitize_profile_data(const ProfileRecord& profile) {
    ProfileRecord p = profile;

    // Server URL.
    std::string url(strip_unicode_space(p.webdav_url));
    if (!url.empty() && !starts_with_https_scheme(url)) url.insert(0, "https://");
    while (!url.empty() && url.back() == '/') url.pop_back();
    set_field(p, "webdav_url", std::move(url));

    // Remote folder; the legacy name only when the current one is absent altogether.
    std::string folder(strip_unicode_space(p.has("remote_folder") ? p.remote_folder : member_text(p, "remote_dir")));
    if (folder.empty()) {
        folder = "/";
    } else {
        if (folder.front() != '/') folder.insert(0, "/");
        if (folder.size() > 1 && folder.back() == '/') {
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            if (folder.empty()) folder = "/";
        }
    }
    set_field(p, "remote_folder", std::move(folder));

    // Local folder.
    set_field(p, "local_download_path",
              std::string(strip_unicode_space(p.has("local_download_path") ? p.local_download_path
                                                                           : member_text(p, "local_path"))));
    return p;
}

}  // namespace brisvane
