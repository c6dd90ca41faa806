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

void set_member(ProfileRecord& record, const char* key, std::string value) {
    record[key] = std::move(value);  // keeps the member's place, or appends it
}

// The text of member `key`; of `legacy` only when `key` is absent altogether; else "".
std::string member_text(const ProfileRecord& record, const char* key, const char* legacy) {
    if (auto it = record.find(key); it != record.end()) return profile_value_text(*it);
    if (auto it = record.find(legacy); it != record.end()) return profile_value_text(*it);
    return std::string();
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

ProfileRecord sanitize_profile_data(const ProfileRecord& profile) {
    if (!profile.is_object())
        throw std::invalid_argument(std::string("a profile must be a map, not ") + profile.type_name());
    ProfileRecord p = profile;

    // Server URL.
    std::string url;
    if (auto it = p.find("webdav_url"); it != p.end()) url = profile_value_text(*it);
    std::string trimmed(strip_unicode_space(url));
    if (!trimmed.empty() && !starts_with_https_scheme(trimmed)) trimmed.insert(0, "https://");
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    set_member(p, "webdav_url", std::move(trimmed));

    // Remote folder; the legacy name only when the current one is absent altogether.
    std::string folder(strip_unicode_space(member_text(p, "remote_folder", "remote_dir")));
    if (folder.empty()) {
        folder = "/";
    } else {
        if (folder.front() != '/') folder.insert(0, "/");
        if (folder.size() > 1 && folder.back() == '/') {
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            if (folder.empty()) folder = "/";
        }
    }
    set_member(p, "remote_folder", std::move(folder));

    // Local folder.
    set_member(p, "local_download_path",
               std::string(strip_unicode_space(member_text(p, "local_download_path", "local_path"))));
    return p;
}

}  // namespace brisvane
