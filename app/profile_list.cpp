#include "app/profile_list.h"

#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/profiles.h"
#include "foundation/setting_values.h"
#include "sync/logic/local_paths.h"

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

std::string profile_field_text(const ProfileRecord& profile, const char* key) {
    if (!profile.is_object()) return std::string();
    auto it = profile.find(key);
    return it != profile.end() ? profile_value_text(*it) : std::string();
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
    if (name.empty()) name = profile_display_name(stored, index);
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

LocalFolderCheck check_local_folder(const std::string& local_dir) {
    namespace fs = std::filesystem;
    LocalFolderCheck check;
    std::error_code ec;
    fs::path folder = fs::absolute(path_from_utf8(local_dir), ec).lexically_normal();
    if (ec) return {false, ec.message()};
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();  // "dl/" -> "dl"
    // The folder itself, or the nearest parent that exists.
    fs::path existing = folder;
    fs::file_status status = fs::status(existing, ec);
    check.exists = fs::exists(status);
    while (!fs::exists(status)) {
        if (!existing.has_relative_path()) return {false, "its drive does not exist"};
        existing = existing.parent_path();
        status = fs::status(existing, ec);
    }
    if (!fs::is_directory(status)) {
        if (check.exists) return {true, "it is a file, not a folder"};
        return {false, "\"" + path_to_utf8(existing) + "\" is a file, not a folder"};
    }
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const fs::path probe = existing / (".brisvane-write-check-" + std::to_string(random()));
    if (!fs::create_directory(probe, ec) || ec) {
        check.problem = check.exists ? "it cannot be written (" : "no folder can be made there (";
        check.problem += (ec ? ec.message() : std::string("a name is in use")) + ")";
        return check;
    }
    fs::remove(probe, ec);
    return check;
}

void log_profile_gaps(const ProfileRecord& record) {
    auto text = [&](const char* key) { return profile_field_text(record, key); };
    const std::string head = "Profile [" + text("name") + "]";
    if (text("webdav_url").empty()) log_warning(head + " has no server address: scans skip it");
    const std::string local = text("local_download_path");
    if (local.empty()) {
        log_warning(head + " has no local folder: scans skip it");
        return;
    }
    const LocalFolderCheck folder = check_local_folder(local);
    if (!folder.problem.empty())
        log_warning(head + ": no file can be saved in the local folder \"" + local + "\": " + folder.problem);
    else if (!folder.exists)
        log_info(head + ": the local folder \"" + local + "\" does not exist yet; the next scan makes it");
}

}  // namespace brisvane
