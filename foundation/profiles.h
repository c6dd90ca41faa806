#pragma once
// The connection profiles: the record of one, and its normalisation.
#include <string>
#include <string_view>

#include "foundation/json.h"
#include "foundation/secret_text.h"

namespace brisvane {

// One connection profile. The six fields are what the program reads; `members` keeps the
// record's members in the order of the settings file, so that a save writes the record as it
// was read: each of the six fields under its name, and every other member (the legacy
// `remote_dir` and `local_path`, members this version does not know) with its value. A field's
// entry there is empty text, or the value the file gave it when that was no text (a name written
// as a number, or null, is written back as it was for as long as the field keeps its text form);
// a field without an entry is absent from the record (and empty here). The password never
// appears in `members`: its entry is empty text, or false when the file held no text there.
struct ProfileRecord {
    std::string name;
    std::string webdav_url;
    std::string username;
    SecretText password;  // clear text in memory, stored protected (foundation/settings.h)
    std::string remote_folder;
    std::string local_download_path;
    Json members = Json::object();

    // Whether the record holds member `key`.
    bool has(std::string_view key) const { return members.contains(key); }
    // Whether member `key` was read as text (or null, or is absent): a crawl takes a profile only
    // when its user name and password were.
    bool holds_text(std::string_view key) const {
        auto it = members.find(key);
        return it == members.end() || it->is_string() || it->is_null();
    }
    friend bool operator==(const ProfileRecord&, const ProfileRecord&) = default;
};

// A record with the six fields in their order and nothing else.
ProfileRecord make_profile(std::string name, std::string webdav_url, std::string username, SecretText password,
                           std::string remote_folder, std::string local_download_path);

// The record of a map of the settings file (or of a test): the six fields read as text
// (profile_value_text; `password` as clear text), every member kept in its place. Not normalised.
// Throws std::invalid_argument for a value that is not a map.
ProfileRecord profile_from_json(const Json& record);

// The normalised copy of `profile`: `webdav_url` trimmed, given "https://" when it has no http(s)
// scheme and stripped of trailing "/"; `remote_folder` (or the legacy `remote_dir`, when the
// record has no `remote_folder`) trimmed, "/" in front and no "/" at its end, "/" when empty;
// `local_download_path` (or the legacy `local_path`) trimmed. Each of the three stays in its
// place, or is added at the end in that order. Every other member is kept as it was.
ProfileRecord sanitize_profile_data(const ProfileRecord& profile);

// The text form of a member's value: text as it is, numbers in their decimal form, true and
// false as "true" and "false", null as empty text, lists and maps as compact JSON.
std::string profile_value_text(const Json& value);

}  // namespace brisvane
