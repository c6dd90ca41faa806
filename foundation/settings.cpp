#include "foundation/settings.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "base/base64.h"
#include "base/logging.h"
#include "base/text.h"
#include "foundation/clock.h"
#include "foundation/file_io.h"
#include "foundation/json_text.h"
#include "foundation/profiles.h"
#include "foundation/url_text.h"
#include "i18n/languages.h"
#include "platform/data_protection.h"

namespace brisvane {
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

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
    json profile = json::object();
    profile["name"] = "WebDAV #1";
    profile["webdav_url"] = "";
    profile["username"] = "";
    profile["password"] = "";
    profile["remote_folder"] = "/";
    profile["local_download_path"] = "";
    d["profiles"] = json::array({profile});
    return d;
}

// Rebuilds `object` with the member `from` renamed to `to` in the same place.
void rename_member(json& object, const std::string& from, const std::string& to, json value) {
    json renamed = json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == from) renamed[to] = std::move(value);
        else renamed[it.key()] = std::move(it.value());
    }
    object = std::move(renamed);
}

std::string take_back_password(const json& stored) {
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
void restore_password(json& profile) {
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
        rename_member(profile, "password_protected", "password", json(password));
    }
}

std::string protect_password(const json& value) {
    std::string text = profile_value_text(value);
    if (text.empty()) return std::string();
    std::vector<std::uint8_t> plain(text.begin(), text.end());
    return base64_encode(platform::protect_data(plain));
}

void migrate_legacy_time(json& data, const char* legacy, const char* hour_key, const char* minute_key) {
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

// The SAX reader of the history file: the top-level map goes straight into a HistoryMap (a
// JSON DOM of an ordered map would look every key up linearly), the legacy list into a vector.
class HistoryReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    enum class Top { None, Object, Array, Other };
    Top top = Top::None;
    HistoryMap map;
    std::vector<json> list;

    bool null() { return value(json()); }
    bool boolean(bool v) { return value(json(v)); }
    bool number_integer(number_integer_t v) { return value(json(v)); }
    bool number_unsigned(number_unsigned_t v) { return value(json(v)); }
    bool number_float(number_float_t v, const string_t&) { return value(json(v)); }
    bool string(string_t& v) { return value(json(std::move(v))); }
    bool binary(binary_t& v) { return value(json::binary(std::move(v))); }

    bool start_object(std::size_t) {
        json object = json::object();
        if (depth_ == 1) object.get_ref<json::object_t&>().reserve(6);  // a record has five keys
        return open(std::move(object), Top::Object);
    }
    bool start_array(std::size_t) { return open(json::array(), Top::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        if (depth_ == 1) top_key_ = std::move(k);
        else key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        throw std::runtime_error(ex.what());
    }

private:
    // Places a finished value: at the top, as a member of the top-level map or list, or
    // inside the value being built.
    json* place(json&& v) {
        if (depth_ == 0) {
            top = Top::Other;
            return nullptr;
        }
        if (stack_.empty()) {
            if (top == Top::Object) {
                auto it = map.find(top_key_);
                if (it != map.end()) {
                    it->second = std::move(v);
                    return &it->second;
                }
                return &map.emplace_back(std::move(top_key_), std::move(v));
            }
            list.push_back(std::move(v));
            return &list.back();
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }
    bool value(json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(json&& empty, Top kind) {
        if (depth_ == 0) {
            top = kind;
        } else {
            stack_.push_back(place(std::move(empty)));
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ > 0) stack_.pop_back();
        return true;
    }

    int depth_ = 0;
    std::string top_key_, key_;
    std::vector<json*> stack_;
};

double record_timestamp(const HistoryRecord& record) {
    if (!record.is_object()) return 0;
    auto it = record.find("timestamp");
    if (it == record.end() || !it->is_number()) return 0;
    return it->get<double>();
}

// A file that failed to load is copied aside before the next save can replace it, so that
// what it held is never lost: "<name>.damaged-<local time>" beside it.
void keep_damaged_copy(const char* name) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(name), ec)) return;
    char buffer[32];
    std::string stamp(local_time_text(wall_time_now(), buffer));
    for (char& c : stamp)
        if (c == ' ') c = '-';
        else if (c == ':') c = '.';
    std::string copy = std::string(name) + ".damaged-" + stamp;
    for (int n = 2; fs::exists(fs::path(copy), ec) && n < 100; ++n)
        copy = std::string(name) + ".damaged-" + stamp + "-" + std::to_string(n);
    if (fs::copy_file(fs::path(name), fs::path(copy), fs::copy_options::skip_existing, ec))
        log_warning(std::string("Kept a copy of the unreadable file as ") + copy);
    else log_warning(std::string("Could not keep a copy of the unreadable file ") + name + ": " + ec.message());
}

}  // namespace

const ConfigRecord& default_config() {
    static const ConfigRecord defaults = build_defaults();
    return defaults;
}

ConfigRecord load_config() {
    const ConfigRecord& defaults = default_config();
    if (!file_exists(CONFIG_FILE)) return defaults;
    try {
        json data = json::parse(read_whole_file(CONFIG_FILE));
        if (!data.is_object())
            throw std::runtime_error(std::string("the settings file holds ") + data.type_name() + ", not a map");
        if (auto it = data.find("profiles"); it != data.end() && it->is_array()) {
            json profiles = json::array();
            for (auto& element : *it) {
                if (!element.is_object())
                    throw std::runtime_error(std::string("a profile is ") + element.type_name() + ", not a map");
                json profile = element;
                restore_password(profile);
                profiles.push_back(sanitize_profile_data(profile));
            }
            *it = std::move(profiles);
        }
        migrate_legacy_time(data, "daily_start_time", "daily_start_h", "daily_start_m");
        migrate_legacy_time(data, "daily_end_time", "daily_end_h", "daily_end_m");

        ConfigRecord merged = ConfigRecord::object();
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            auto found = data.find(it.key());
            merged[it.key()] = found != data.end() ? *found : it.value();
        }
        for (auto it = data.begin(); it != data.end(); ++it)
            if (!defaults.contains(it.key())) merged[it.key()] = std::move(it.value());
        return merged;
    } catch (const std::exception& e) {
        log_error(std::string("Failed to load config: ") + e.what());
        keep_damaged_copy(CONFIG_FILE);
        return defaults;
    }
}

void save_config(const ConfigRecord& config) {
    try {
        ConfigRecord file_form = config;
        if (auto it = file_form.find("profiles"); it != file_form.end() && it->is_array()) {
            for (auto& profile : *it) {
                if (!profile.is_object()) continue;
                auto pw = profile.find("password");
                if (pw == profile.end()) continue;
                rename_member(profile, "password", "password_protected", json(protect_password(*pw)));
            }
        }
        write_file_replacing(CONFIG_FILE, to_json_text(file_form));
    } catch (const std::exception& e) {
        log_error(std::string("Failed to save config: ") + e.what());
    }
}

HistoryRecord make_history_record(const std::string& url, double timestamp, long long size_bytes) {
    char buffer[32];
    HistoryRecord record = HistoryRecord::object();
    record["url"] = url;
    record["completed_time"] = std::string(local_time_text(timestamp, buffer));
    record["timestamp"] = timestamp;
    record["size_bytes"] = size_bytes;
    record["rel_path"] = rel_path_from_url(url);
    return record;
}

HistoryMap load_history(double retention_days) {
    if (retention_days == -1) return HistoryMap();
    HistoryMap history;
    if (file_exists(HISTORY_FILE)) {
        try {
            HistoryReader reader;
            std::string text = read_whole_file(HISTORY_FILE);
            json::sax_parse(text, &reader);
            text.clear();
            if (reader.top == HistoryReader::Top::Object) {
                history = std::move(reader.map);
            } else if (reader.top == HistoryReader::Top::Array) {
                const double now = wall_time_now();
                char buffer[32];
                const std::string now_text(local_time_text(now, buffer));
                for (const auto& element : reader.list) {
                    if (!element.is_string())
                        throw std::runtime_error(std::string("a history entry is ") + element.type_name() +
                                                 ", not a URL");
                    const auto& url = element.get_ref<const std::string&>();
                    HistoryRecord record = HistoryRecord::object();
                    record["url"] = url;
                    record["completed_time"] = now_text;
                    record["timestamp"] = now;
                    record["size_bytes"] = 0;
                    record["rel_path"] = rel_path_from_url(url);
                    history.insert_or_assign(url, std::move(record));
                }
            }
        } catch (const std::exception& e) {
            log_error(std::string("Failed to load history: ") + e.what());
            keep_damaged_copy(HISTORY_FILE);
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
