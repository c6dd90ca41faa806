#include "foundation/settings.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/base64.h"
#include "base/logging.h"
#include "base/text.h"
#include "foundation/clock.h"
#include "foundation/file_io.h"
#include "foundation/history_text.h"
#include "foundation/json_text.h"
#include "foundation/profiles.h"
#include "foundation/url_text.h"
#include "i18n/languages.h"
#include "platform/data_protection.h"

namespace brisvane {
namespace fs = std::filesystem;

namespace {

bool file_exists(const char* name) {
    std::error_code ec;
    return fs::exists(fs::path(name), ec);
}

ConfigRecord build_defaults() {
    ConfigRecord d = ConfigRecord::object();
    d["first_time_terms_accepted"] = false;
    d["active_profile_index"] = 0;
    d["global_max_concurrent"] = 5;
    d["global_max_connections"] = 4;
    d["global_speed_limit"] = 5.0;
    d["auto_scan_enabled"] = true;
    d["auto_scan_interval_min"] = 10;
    d["autostart_enabled"] = false;
    d["minimize_to_tray"] = true;
    d["telemetry_enabled"] = true;
    d["history_retention_days"] = 0;
    d["schedule_active_mode"] = "";
    d["countdown_delay_h"] = 0.0;
    d["countdown_target_mb"] = 8.0;
    d["countdown_duration_h"] = 4.0;
    d["daily_start_h"] = "21";
    d["daily_start_m"] = "00";
    d["daily_end_h"] = "21";
    d["daily_end_m"] = "10";
    d["daily_eco_speed"] = 8.0;
    d["language"] = detect_system_language();
    d["theme"] = "Dark";
    d["ga_measurement_id"] = "G-QK2WPLR8TZ";
    d["ga_api_secret"] = "pB4tNs_eLk9-ZrTa2-Hvmd";
    Json profile = Json::object();
    profile["name"] = "WebDAV #1";
    profile["webdav_url"] = "";
    profile["username"] = "";
    profile["password"] = "";
    profile["remote_folder"] = "/";
    profile["local_download_path"] = "";
    d["profiles"] = Json::array({profile});
    return d;
}

// Appends a member that `object` does not hold yet, without nlohmann's scan for the key.
void append_member(Json& object, std::string key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

// Rebuilds `object` with the member `from` renamed to `to` in the same place and given `value`;
// a member that already had the name `to` gives way.
void rename_member(Json& object, const std::string& from, const std::string& to, Json value) {
    Json renamed = Json::object();
    renamed.get_ref<Json::object_t&>().reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == to) continue;
        append_member(renamed, it.key() == from ? to : it.key(), std::move(it.value()));
    }
    renamed[to] = std::move(value);
    object = std::move(renamed);
}

std::string take_back_password(const Json& stored) {
    if (!stored.is_string()) throw std::invalid_argument("the protected password is not text");
    const auto& text = stored.get_ref<const std::string&>();
    if (text.empty()) return std::string();
    std::vector<std::uint8_t> blob = base64_decode(text);
    std::vector<std::uint8_t> plain = platform::unprotect_data(blob);
    std::string password(plain.begin(), plain.end());
    if (!is_valid_utf8(password)) throw std::invalid_argument("the unprotected password is not UTF-8 text");
    return password;
}

// In memory a profile holds `password`; the file holds `password_protected` in its place.
void restore_password(Json& profile) {
    auto it = profile.find("password_protected");
    if (it == profile.end()) return;
    std::string password;
    try {
        password = take_back_password(*it);
    } catch (const std::exception& e) {
        std::string name;
        if (auto n = profile.find("name"); n != profile.end()) name = profile_value_text(*n);
        log_warning("Failed to read the stored password of profile '" + name + "': " + e.what());
        password.clear();
    }
    if (profile.contains("password")) {
        profile["password"] = password;
        profile.erase("password_protected");
    } else {
        rename_member(profile, "password_protected", "password", Json(password));
    }
}

std::string protect_password(const Json& value) {
    std::string text = profile_value_text(value);
    if (text.empty()) return std::string();
    std::vector<std::uint8_t> plain(text.begin(), text.end());
    return base64_encode(platform::protect_data(plain));
}

void migrate_legacy_time(Json& data, const char* legacy, const char* hour_key, const char* minute_key) {
    auto it = data.find(legacy);
    if (it == data.end() || data.contains(hour_key)) return;
    const std::string text = profile_value_text(*it);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() != 2) return;
    data[hour_key] = parts[0];
    data[minute_key] = parts[1];
}

// "<name>.damaged-<local time>" (with "-2", "-3" ... when taken): where a file that failed to
// load is kept.
std::string damaged_name(const char* name) {
    char buffer[32];
    std::string stamp(local_time_text(wall_time_now(), buffer));
    for (char& c : stamp)
        if (c == ' ') c = '-';
        else if (c == ':') c = '.';
    const std::string base = std::string(name) + ".damaged-" + stamp;
    std::string kept = base;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::path(kept), ec) && n < 100; ++n) kept = base + "-" + std::to_string(n);
    return kept;
}

// A file that failed to load is copied aside before the next save can replace it, so that
// what it held is never lost: "<name>.damaged-<local time>" beside it, once for each content
// (a file that stays damaged is not copied again at every load). The copy is written whole or
// not at all.
void keep_damaged_copy(const char* name, const std::string& bytes) {
    std::error_code ec;
    const std::string prefix = std::string(name) + ".damaged-";
    for (const auto& entry : fs::directory_iterator(fs::path("."), ec)) {
        const std::string other = entry.path().filename().string();
        if (other.rfind(prefix, 0) != 0 || !entry.is_regular_file(ec)) continue;
        if (entry.file_size(ec) == bytes.size() && file_holds(other, bytes)) {
            log_warning("A copy of the unreadable file is already kept as " + other);
            return;
        }
    }
    const std::string copy = damaged_name(name);
    try {
        write_file_replacing(copy, bytes);
        log_warning("Kept a copy of the unreadable file as " + copy);
    } catch (const std::exception& e) {
        log_warning(std::string("Could not keep a copy of the unreadable file ") + name + ": " + e.what());
    }
}

// A history file that failed to load is moved aside under the name above before the next save
// can replace it: what it held is kept as it was, at no cost whatever its size.
void set_damaged_file_aside(const char* name) {
    const std::string kept = damaged_name(name);
    std::error_code ec;
    fs::rename(fs::path(name), fs::path(kept), ec);
    if (ec) log_warning(std::string("Could not set the unreadable file ") + name + " aside: " + ec.message());
    else log_warning("Kept the unreadable file as " + kept);
}

}  // namespace

const ConfigRecord& default_config() {
    static const ConfigRecord defaults = build_defaults();
    return defaults;
}

ConfigRecord load_config() {
    const ConfigRecord& defaults = default_config();
    remove_stale_temp_files(CONFIG_FILE);
    if (!file_exists(CONFIG_FILE)) return defaults;
    std::optional<std::string> text;
    try {
        text = read_whole_file(CONFIG_FILE);
        Json data = parse_json_text(*text);
        if (!data.is_object())
            throw std::runtime_error(std::string("the settings file holds ") + data.type_name() + ", not a map");
        if (auto it = data.find("profiles"); it != data.end() && it->is_array()) {
            Json profiles = Json::array();
            for (auto& element : *it) {
                if (!element.is_object())
                    throw std::runtime_error(std::string("a profile is ") + element.type_name() + ", not a map");
                Json profile = std::move(element);
                restore_password(profile);
                profiles.push_back(sanitize_profile_data(profile));
            }
            *it = std::move(profiles);
        }
        migrate_legacy_time(data, "daily_start_time", "daily_start_h", "daily_start_m");
        migrate_legacy_time(data, "daily_end_time", "daily_end_h", "daily_end_m");

        // The file's keys are unique (the reader keeps one member per key) and the defaults'
        // few: each key is looked up in the other list once.
        ConfigRecord merged = ConfigRecord::object();
        merged.get_ref<Json::object_t&>().reserve(defaults.size() + data.size());
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            auto found = data.find(it.key());
            if (found != data.end()) append_member(merged, it.key(), std::move(*found));
            else append_member(merged, it.key(), it.value());
        }
        for (auto it = data.begin(); it != data.end(); ++it)
            if (!defaults.contains(it.key())) append_member(merged, it.key(), std::move(it.value()));
        return merged;
    } catch (const std::exception& e) {
        log_error(std::string("Failed to load config: ") + e.what());
        if (text) keep_damaged_copy(CONFIG_FILE, *text);
        return defaults;
    }
}

bool save_config(const ConfigRecord& config, std::string* error) {
    try {
        ConfigRecord file_form = config;
        if (auto it = file_form.find("profiles"); it != file_form.end() && it->is_array()) {
            for (auto& profile : *it) {
                if (!profile.is_object()) continue;
                auto pw = profile.find("password");
                if (pw == profile.end()) continue;
                rename_member(profile, "password", "password_protected", Json(protect_password(*pw)));
            }
        }
        write_file_replacing(CONFIG_FILE, to_json_text(file_form));
        return true;
    } catch (const std::exception& e) {
        const std::string line = std::string("Failed to save config: ") + e.what();
        log_error(line);
        if (error) *error = line;
        return false;
    }
}

HistoryRecord make_history_record(const std::string& url, double timestamp, long long size_bytes) {
    char buffer[32];
    const std::string rel_path = rel_path_from_url(url);
    return HistoryRecord(
        HistoryRecord::Usual{url, local_time_text(timestamp, buffer), timestamp, size_bytes, rel_path});
}

HistoryMap load_history(double retention_days) {
    if (retention_days == -1) return HistoryMap();
    remove_stale_temp_files(HISTORY_FILE);
    HistoryMap history;
    if (file_exists(HISTORY_FILE)) {
        bool read = false;
        try {
            const std::string text = read_whole_file(HISTORY_FILE, SIMD_READ_PADDING, MAX_HISTORY_FILE_BYTES);
            read = true;
            read_history_text(text, history);
        } catch (const FileTooLarge& e) {
            log_error(std::string("Failed to load history: ") + e.what() + ": far beyond any history, it is not read");
            set_damaged_file_aside(HISTORY_FILE);
        } catch (const std::exception& e) {
            log_error(std::string("Failed to load history: ") + e.what());
            // What the file holds cannot be read: kept aside. A file that cannot be opened or read
            // at all is left where it is.
            if (read) set_damaged_file_aside(HISTORY_FILE);
        }
    }
    if (retention_days > 0 && !history.empty()) {
        const double cutoff = wall_time_now() - retention_days * 86400;
        HistoryMap kept;
        for (auto& [url, record] : history)
            if (record_timestamp(record) >= cutoff) kept.insert_or_assign(url, record);
        if (kept.size() < history.size()) {
            save_history(kept);
            return kept;
        }
    }
    return history;
}

void save_history(const HistoryMap& history_dict) {
    try {
        write_file_replacing(HISTORY_FILE,
                             [&](const ChunkWriter& write) { write_json_text(history_dict, TEXT_LINE_END, write); });
    } catch (const std::exception& e) {
        log_error(std::string("Failed to save history: ") + e.what());
    }
}

}  // namespace brisvane
