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

// A profile of the settings file: its stored password taken back, in the place of
// `password_protected` (when the map holds `password` too, that keeps its own place and takes
// the password). A password that cannot be taken back reads as empty, with a warning.
ProfileRecord read_stored_profile(const Json& element) {
    if (!element.is_object())
        throw std::runtime_error(std::string("a profile is ") + element.type_name() + ", not a map");
    auto stored = element.find("password_protected");
    if (stored == element.end()) return profile_from_json(element);
    SecretText password;
    try {
        password = SecretText(take_back_password(*stored));
    } catch (const std::exception& e) {
        std::string name;
        if (auto n = element.find("name"); n != element.end()) name = profile_value_text(*n);
        log_warning("Failed to read the stored password of profile '" + name + "': " + e.what());
    }
    Json map = Json::object();
    auto& members = map.get_ref<Json::object_t&>();
    const bool has_password = element.contains("password");
    for (auto it = element.begin(); it != element.end(); ++it) {
        if (it.key() == "password_protected") {
            if (!has_password) members.emplace_back("password", "");
        } else if (it.key() == "password") {
            members.emplace_back("password", "");  // the clear text gives way to the stored one
        } else {
            members.emplace_back(it.key(), it.value());
        }
    }
    ProfileRecord profile = profile_from_json(map);
    profile.password = std::move(password);
    return profile;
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

// The one place where a password leaves its protected form to be stored: protected with the
// platform's per-user data protection, as Base64 text; empty text for an empty password.
class SecretForSettingsFile {
public:
    static std::string protect(const SecretText& password) {
        const std::string& text = password.clear_text({});
        if (text.empty()) return std::string();
        return base64_encode(platform::protect_data(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
};

const ConfigRecord& default_config() {
    static const ConfigRecord defaults = ConfigRecord::defaults();
    return defaults;
}

ConfigRecord load_config() {
    remove_stale_temp_files(CONFIG_FILE);
    if (!file_exists(CONFIG_FILE)) return default_config();
    std::optional<std::string> text;
    try {
        text = read_whole_file(CONFIG_FILE);
        Json data = parse_json_text(*text);
        if (!data.is_object())
            throw std::runtime_error(std::string("the settings file holds ") + data.type_name() + ", not a map");
        std::optional<std::vector<ProfileRecord>> profiles;
        if (auto it = data.find("profiles"); it != data.end() && it->is_array()) {
            profiles.emplace();
            profiles->reserve(it->size());
            for (const Json& element : *it) profiles->push_back(sanitize_profile_data(read_stored_profile(element)));
        }
        return ConfigRecord::merged(std::move(data), std::move(profiles));
    } catch (const std::exception& e) {
        log_error(std::string("Failed to load config: ") + e.what());
        if (text) keep_damaged_copy(CONFIG_FILE, *text);
        return default_config();
    }
}

bool save_config(const ConfigRecord& config, std::string* error) {
    try {
        write_file_replacing(CONFIG_FILE, to_json_text(config.file_map(&SecretForSettingsFile::protect)));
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
