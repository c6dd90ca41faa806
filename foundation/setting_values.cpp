/*
 * Reads typed settings from the config record. Each reader returns the setting's fallback when the
 * key is absent or null, converts the stored forms it accepts, and passes any other value to odd,
 * which throws or warns as the setting asks.
 */
#include "foundation/setting_values.h"

#include <cmath>
#include <stdexcept>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/json_text.h"

namespace brisvane {
namespace {

// The stored value, or nullptr when the key is absent or null.
const Json* stored(const ConfigRecord& config, std::string_view key) {
    // A record that is not a map has no settings, so every reader gets its fallback.
    if (!config.is_object()) return nullptr;
    auto it = config.find(key);
    if (it == config.end() || it->is_null()) return nullptr;
    return &*it;
}

template <typename T>
T odd(const Setting<T>& setting, const Json& value) {
    // The message shows the value as compact JSON, replacing bad UTF-8 instead of throwing.
    std::string what = "setting ";
    what += setting.key;
    what += " with unusable value ";
    what += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (setting.odd == OddValue::Fails) throw std::runtime_error("Cannot read " + what);
    log_warning("Ignoring " + what);
    return setting.fallback;
}

}  // namespace

bool read_setting(const ConfigRecord& config, const BoolSetting& setting, bool blank_is_missing) {
    const Json* value = stored(config, setting.key);
    if (!value) return setting.fallback;
    // With blank_is_missing, white-space-only text such as "  " gives the fallback instead of
    // going to json_truthy.
    if (blank_is_missing && value->is_string() && strip_unicode_space(value->get_ref<const std::string&>()).empty())
        return setting.fallback;
    return json_truthy(*value);
}

long long read_setting(const ConfigRecord& config, const CountSetting& setting) {
    const Json* value = stored(config, setting.key);
    if (!value) return setting.fallback;
    if (value->is_number_integer()) return value->get<long long>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Floats pass only when finite, whole and below 1e15 in size: 3.0 gives 3, while 3.5 or
        // 1e20 goes to odd.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return static_cast<long long>(d);
    }
    return odd(setting, *value);
}

double read_setting(const ConfigRecord& config, const NumberSetting& setting) {
    const Json* value = stored(config, setting.key);
    if (!value) return setting.fallback;
    // Text such as "1.5" is not parsed and goes to odd.
    if (value->is_number() && std::isfinite(value->get<double>())) return value->get<double>();
    return odd(setting, *value);
}

std::string read_setting(const ConfigRecord& config, const TextSetting& setting) {
    const Json* value = stored(config, setting.key);
    if (!value) return std::string(setting.fallback);
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_integer()) return std::to_string(value->get<long long>());
    if (value->is_number_unsigned()) return std::to_string(value->get<unsigned long long>());
    // 8080 gives "8080"; booleans, lists, maps and non-finite floats go to odd.
    if (value->is_number_float() && std::isfinite(value->get<double>())) return format_float(value->get<double>());
    return std::string(odd(setting, *value));
}

std::string read_trimmed_setting(const ConfigRecord& config, const TextSetting& setting) {
    const Json* value = stored(config, setting.key);
    // Anything but non-blank text gives the fallback silently, without odd.
    if (value && value->is_string()) {
        std::string trimmed(strip_unicode_space(value->get_ref<const std::string&>()));
        if (!trimmed.empty()) return trimmed;
    }
    return std::string(setting.fallback);
}

}  // namespace brisvane
