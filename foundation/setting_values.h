#pragma once
// Typed readers of the settings record: one descriptor per setting with its key, its kind and
// the value that stands for it when the record holds none. Every part of the program reads a
// setting through these, so that a missing or odd stored value is handled the same everywhere.
#include <string>
#include <string_view>

#include "foundation/settings.h"

namespace brisvane {

// What a stored value of the wrong kind gives.
enum class OddValue {
    Fallback,  // the fallback, with a warning line "Ignoring setting <key> with unusable value <json>"
    Fails,     // std::runtime_error: the step that reads it fails (and logs its own line)
};

template <typename T>
struct Setting {
    std::string_view key;
    T fallback;
    OddValue odd = OddValue::Fallback;
};
using BoolSetting = Setting<bool>;
using CountSetting = Setting<long long>;
using NumberSetting = Setting<double>;
using TextSetting = Setting<std::string_view>;

// A switch: absent or null gives the fallback; otherwise the value's truth (false, 0, "" and
// empty lists and maps are off). With `blank_is_missing`, text that is empty or only white
// space counts as absent.
bool read_setting(const ConfigRecord& config, const BoolSetting& setting, bool blank_is_missing = false);
// A whole number: an integer, or a fractional number with no fraction. Other kinds are odd.
long long read_setting(const ConfigRecord& config, const CountSetting& setting);
// A finite number, whole or fractional. Other kinds (true/false and text included) are odd.
double read_setting(const ConfigRecord& config, const NumberSetting& setting);
// Text as stored; a number gives its decimal text (5, 2.5). Other kinds are odd.
std::string read_setting(const ConfigRecord& config, const TextSetting& setting);
// Text without white space at either end; empty text (or absent, null, odd) gives the fallback.
std::string read_trimmed_setting(const ConfigRecord& config, const TextSetting& setting);

// The settings the program reads. The fallbacks are the values of default_config().
namespace settings {
inline constexpr BoolSetting first_time_terms_accepted{"first_time_terms_accepted", false};
inline constexpr CountSetting active_profile_index{"active_profile_index", 0};
inline constexpr CountSetting global_max_concurrent{"global_max_concurrent", 5};
inline constexpr CountSetting global_max_connections{"global_max_connections", 4};
inline constexpr NumberSetting global_speed_limit{"global_speed_limit", 5.0};
inline constexpr BoolSetting auto_scan_enabled{"auto_scan_enabled", true};
inline constexpr CountSetting auto_scan_interval_min{"auto_scan_interval_min", 10};
inline constexpr BoolSetting autostart_enabled{"autostart_enabled", false};
inline constexpr BoolSetting telemetry_enabled{"telemetry_enabled", true};
inline constexpr NumberSetting history_retention_days{"history_retention_days", 0.0};
// The speed schedules: a value that cannot be read makes the schedule step fail.
inline constexpr TextSetting schedule_active_mode{"schedule_active_mode", "", OddValue::Fails};
inline constexpr NumberSetting countdown_delay_h{"countdown_delay_h", 0.0, OddValue::Fails};
inline constexpr NumberSetting countdown_target_mb{"countdown_target_mb", 8.0, OddValue::Fails};
inline constexpr NumberSetting countdown_duration_h{"countdown_duration_h", 4.0, OddValue::Fails};
inline constexpr TextSetting daily_start_h{"daily_start_h", "21", OddValue::Fails};
inline constexpr TextSetting daily_start_m{"daily_start_m", "00", OddValue::Fails};
inline constexpr TextSetting daily_end_h{"daily_end_h", "21", OddValue::Fails};
inline constexpr TextSetting daily_end_m{"daily_end_m", "10", OddValue::Fails};
inline constexpr NumberSetting daily_eco_speed{"daily_eco_speed", 8.0, OddValue::Fails};
// Empty when absent: the caller detects the system language.
inline constexpr TextSetting language{"language", ""};
inline constexpr TextSetting theme{"theme", "Dark"};
// Analytics: a value that is empty or only white space counts as absent.
inline constexpr TextSetting ga_measurement_id{"ga_measurement_id", "G-QK2WPLR8TZ"};
inline constexpr TextSetting ga_api_secret{"ga_api_secret", "pB4tNs_eLk9-ZrTa2-Hvmd"};
}  // namespace settings

}  // namespace brisvane
