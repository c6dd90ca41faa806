#include "app/profile_list.h"

#include <mutex>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/profiles.h"
#include "foundation/setting_values.h"

namespace brisvane {

namespace {

constexpr const char* kProfiles = "profiles";
constexpr const char* kActiveIndex = "active_profile_index";

const ConfigRecord* profile_list(const ConfigRecord& config) {
    auto it = config.find(kProfiles);
    return it != config.end() && it->is_array() ? &*it : nullptr;
}

std::string fallback_name(std::size_t index) {
    return "WebDAV #" + std::to_string(index + 1);
}

std::string trimmed(const std::string& text) {
    return std::string(strip_unicode_space(text));
}

}  // namespace

std::size_t profile_count(const ConfigRecord& config) {
    const ConfigRecord* list = profile_list(config);
    return list ? list->size() : 0;
}

const ProfileRecord& profile_at(const ConfigRecord& config, std::size_t index) {
    return profile_list(config)->at(index);
}

std::size_t active_profile_index(const ConfigRecord& config) {
    const std::size_t count = profile_count(config);
    if (count == 0) return 0;
    const long long stored = read_setting(config, settings::active_profile_index);
    if (stored < 0) return 0;
    return std::min(static_cast<std::size_t>(stored), count - 1);
}

std::string profile_display_name(const ProfileRecord& profile, std::size_t index) {
    if (profile.is_object())
        if (auto it = profile.find("name"); it != profile.end()) return profile_value_text(*it);
    return fallback_name(index);
}

void set_active_profile_index(AppState& state, std::size_t index) {
    std::lock_guard lock(state.data_lock);
    state.config_data[kActiveIndex] = index;
}

void correct_active_profile_index(AppState& state) {
    auto it = state.config_data.find(kActiveIndex);
    if (it == state.config_data.end()) return;
    const std::size_t used = active_profile_index(state.config_data);
    if (*it == ConfigRecord(used)) return;
    set_active_profile_index(state, used);
}

void append_profile(AppState& state, ProfileRecord profile) {
    std::lock_guard lock(state.data_lock);
    ConfigRecord& list = state.config_data[kProfiles];
    if (!list.is_array()) {
        if (!list.is_null())
            log_warning(std::string("Replacing the stored profiles, which are no list but ") + list.type_name());
        list = ConfigRecord::array();
    }
    list.push_back(std::move(profile));
}

void replace_profile(AppState& state, std::size_t index, ProfileRecord profile) {
    std::lock_guard lock(state.data_lock);
    state.config_data[kProfiles].at(index) = std::move(profile);
}

void remove_profile(AppState& state, std::size_t index) {
    std::lock_guard lock(state.data_lock);
    ConfigRecord& list = state.config_data[kProfiles];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

ProfileRecord profile_from_form(const ProfileForm& form, const ProfileRecord& stored, std::size_t index) {
    std::string name = trimmed(form.name);
    if (name.empty()) {
        auto it = stored.is_object() ? stored.find("name") : stored.end();
        name = it != stored.end() ? profile_value_text(*it) : fallback_name(index);
    }
    ProfileRecord record = ProfileRecord::object();
    record["name"] = name;
    record["webdav_url"] = trimmed(form.webdav_url);
    record["username"] = trimmed(form.username);
    record["password"] = trimmed(form.password);
    record["remote_folder"] = trimmed(form.remote_folder);
    record["local_download_path"] = trimmed(form.local_download_path);
    return sanitize_profile_data(record);
}

ProfileRecord new_profile(const std::string& name) {
    ProfileRecord record = ProfileRecord::object();
    record["name"] = name;
    record["webdav_url"] = "";
    record["username"] = "";
    record["password"] = "";
    record["remote_folder"] = "/";
    record["local_download_path"] = "";
    return sanitize_profile_data(record);
}

}  // namespace brisvane
