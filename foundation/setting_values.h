#pragma once
// The settings of the settings record, each declared once in SETTINGS_TABLE: its key, the kind
// of its value, its default, the values it takes, and what a stored value of another kind or out
// of range does. The typed handles in namespace `settings` name the rows; the settings record
// (ConfigRecord, foundation/settings.h) reads and writes every setting through them, so that a
// missing, odd or out-of-range stored value is handled the same way everywhere, whatever its
// spelling in the file.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace brisvane {

enum class SettingKind {
    Switch,       // true/false; any stored value counts by its truth (false, 0, "", [] and {} are off)
    Whole,        // a whole number; a fractional number without fraction counts as one
    Number,       // a finite number, whole or fractional
    Text,         // text; a stored number reads as its decimal text (5, 2.5)
    ProfileList,  // the connection profiles (foundation/profiles.h)
};

// What a stored value of another kind, or out of range, gives.
enum class OddValue {
    // The default, with one warning when the value is read from the file (or stored):
    // "Ignoring setting <key> with unusable value <json>: not <what it takes>; using <default>".
    Default,
    // Every read throws std::runtime_error "Cannot read setting <key> with unusable value <json>":
    // the step that reads it fails and logs its own line, until the setting is corrected.
    Fails,
};

// The language detected when the defaults are built (i18n/languages.h).
struct SystemLanguage {
    friend constexpr bool operator==(SystemLanguage, SystemLanguage) = default;
};
// A setting's default; std::monostate for the profile list, whose default is built in code (one
// profile "WebDAV #1" with the server root as its remote folder).
using SettingDefault = std::variant<std::monostate, bool, long long, double, std::string_view, SystemLanguage>;

struct SettingSpec {
    std::string_view key;
    SettingKind kind;
    SettingDefault fallback;
    // Whole and Number: the values taken, both bounds included.
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    OddValue odd = OddValue::Default;
    // Text: white space at either end is dropped, and text that is then empty counts as absent.
    // Switch: text that is empty or only white space counts as absent.
    bool blank_is_missing = false;
};

// The most downloads at once and connections per server that the download daemon takes (it
// refuses to start with more, or with fewer than 1).
inline constexpr double MAX_CONCURRENT_DOWNLOADS = 2147483647;
inline constexpr double MAX_CONNECTIONS_PER_SERVER = 16;
inline constexpr double MAX_WHOLE = 9223372036854775807.0;

// The 25 settings in the order of the settings file.
inline constexpr SettingSpec SETTINGS_TABLE[] = {
    {.key = "first_time_terms_accepted", .kind = SettingKind::Switch, .fallback = false},
    // The profile the editor shows, counted from 0.
    {.key = "active_profile_index", .kind = SettingKind::Whole, .fallback = 0LL, .min = 0, .max = MAX_WHOLE},
    {.key = "global_max_concurrent",
     .kind = SettingKind::Whole,
     .fallback = 5LL,
     .min = 1,
     .max = MAX_CONCURRENT_DOWNLOADS},
    {.key = "global_max_connections",
     .kind = SettingKind::Whole,
     .fallback = 4LL,
     .min = 1,
     .max = MAX_CONNECTIONS_PER_SERVER},
    // MB/s, 0 for no limit; any value of 0 or more can be typed.
    {.key = "global_speed_limit", .kind = SettingKind::Number, .fallback = 5.0, .min = 0},
    {.key = "auto_scan_enabled", .kind = SettingKind::Switch, .fallback = true},
    // Minutes.
    {.key = "auto_scan_interval_min", .kind = SettingKind::Whole, .fallback = 10LL, .min = 0, .max = MAX_WHOLE},
    {.key = "autostart_enabled", .kind = SettingKind::Switch, .fallback = false},
    {.key = "minimize_to_tray", .kind = SettingKind::Switch, .fallback = true},
    {.key = "telemetry_enabled", .kind = SettingKind::Switch, .fallback = true, .blank_is_missing = true},
    // Days (whole in the file, as the history manager writes them); 0 keeps every record, -1 none.
    {.key = "history_retention_days", .kind = SettingKind::Number, .fallback = 0LL, .min = -1},
    // The speed schedules; the dialog stores whatever number is typed, and a value that cannot be
    // read makes the schedule step fail. "", "A" or "B" (anything else: no schedule).
    {.key = "schedule_active_mode",
     .kind = SettingKind::Text,
     .fallback = std::string_view(""),
     .odd = OddValue::Fails},
    {.key = "countdown_delay_h", .kind = SettingKind::Number, .fallback = 0.0, .odd = OddValue::Fails},
    {.key = "countdown_target_mb", .kind = SettingKind::Number, .fallback = 8.0, .odd = OddValue::Fails},
    {.key = "countdown_duration_h", .kind = SettingKind::Number, .fallback = 4.0, .odd = OddValue::Fails},
    {.key = "daily_start_h", .kind = SettingKind::Text, .fallback = std::string_view("21"), .odd = OddValue::Fails},
    {.key = "daily_start_m", .kind = SettingKind::Text, .fallback = std::string_view("00"), .odd = OddValue::Fails},
    {.key = "daily_end_h", .kind = SettingKind::Text, .fallback = std::string_view("21"), .odd = OddValue::Fails},
    {.key = "daily_end_m", .kind = SettingKind::Text, .fallback = std::string_view("10"), .odd = OddValue::Fails},
    {.key = "daily_eco_speed", .kind = SettingKind::Number, .fallback = 8.0, .odd = OddValue::Fails},
    // A language code; the detected one when the stored text is empty.
    {.key = "language", .kind = SettingKind::Text, .fallback = SystemLanguage{}, .blank_is_missing = true},
    // "Dark" or "Light".
    {.key = "theme", .kind = SettingKind::Text, .fallback = std::string_view("Dark"), .blank_is_missing = true},
    {.key = "ga_measurement_id",
     .kind = SettingKind::Text,
     .fallback = std::string_view("G-QK2WPLR8TZ"),
     .blank_is_missing = true},
    {.key = "ga_api_secret",
     .kind = SettingKind::Text,
     .fallback = std::string_view("pB4tNs_eLk9-ZrTa2-Hvmd"),
     .blank_is_missing = true},
    {.key = "profiles", .kind = SettingKind::ProfileList, .fallback = std::monostate{}},
};
inline constexpr std::size_t SETTINGS_COUNT = std::size(SETTINGS_TABLE);

// The row of `key`, or SETTINGS_COUNT for a key the table does not know.
constexpr std::size_t setting_row(std::string_view key) {
    for (std::size_t i = 0; i < SETTINGS_COUNT; ++i)
        if (SETTINGS_TABLE[i].key == key) return i;
    return SETTINGS_COUNT;
}

// A typed handle of a setting: bool for a switch, long long for a whole number, double for a
// number, std::string for text.
template <typename T>
struct Setting {
    std::size_t row;
    constexpr const SettingSpec& spec() const { return SETTINGS_TABLE[row]; }
    constexpr std::string_view key() const { return spec().key; }
};

template <typename T>
constexpr SettingKind setting_kind_of() {
    if constexpr (std::is_same_v<T, bool>) return SettingKind::Switch;
    else if constexpr (std::is_same_v<T, long long>) return SettingKind::Whole;
    else if constexpr (std::is_same_v<T, double>) return SettingKind::Number;
    else return SettingKind::Text;
}

// The handle of the row of `key`; a key the table does not know, or a kind other than T's, does
// not compile.
template <typename T>
consteval Setting<T> setting(std::string_view key) {
    const std::size_t row = setting_row(key);
    if (row == SETTINGS_COUNT) throw "no such setting";
    if (SETTINGS_TABLE[row].kind != setting_kind_of<T>()) throw "the setting is of another kind";
    return Setting<T>{row};
}

namespace settings {
inline constexpr auto first_time_terms_accepted = setting<bool>("first_time_terms_accepted");
inline constexpr auto active_profile_index = setting<long long>("active_profile_index");
inline constexpr auto global_max_concurrent = setting<long long>("global_max_concurrent");
inline constexpr auto global_max_connections = setting<long long>("global_max_connections");
inline constexpr auto global_speed_limit = setting<double>("global_speed_limit");
inline constexpr auto auto_scan_enabled = setting<bool>("auto_scan_enabled");
inline constexpr auto auto_scan_interval_min = setting<long long>("auto_scan_interval_min");
inline constexpr auto autostart_enabled = setting<bool>("autostart_enabled");
inline constexpr auto minimize_to_tray = setting<bool>("minimize_to_tray");
inline constexpr auto telemetry_enabled = setting<bool>("telemetry_enabled");
inline constexpr auto history_retention_days = setting<double>("history_retention_days");
inline constexpr auto schedule_active_mode = setting<std::string>("schedule_active_mode");
inline constexpr auto countdown_delay_h = setting<double>("countdown_delay_h");
inline constexpr auto countdown_target_mb = setting<double>("countdown_target_mb");
inline constexpr auto countdown_duration_h = setting<double>("countdown_duration_h");
inline constexpr auto daily_start_h = setting<std::string>("daily_start_h");
inline constexpr auto daily_start_m = setting<std::string>("daily_start_m");
inline constexpr auto daily_end_h = setting<std::string>("daily_end_h");
inline constexpr auto daily_end_m = setting<std::string>("daily_end_m");
inline constexpr auto daily_eco_speed = setting<double>("daily_eco_speed");
inline constexpr auto language = setting<std::string>("language");
inline constexpr auto theme = setting<std::string>("theme");
inline constexpr auto ga_measurement_id = setting<std::string>("ga_measurement_id");
inline constexpr auto ga_api_secret = setting<std::string>("ga_api_secret");
}  // namespace settings

}  // namespace brisvane
