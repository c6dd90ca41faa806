// The settings record: stored values as the file holds them, each checked against its row of
// SETTINGS_TABLE.
#include <cmath>
#include <stdexcept>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/json_text.h"
#include "foundation/settings.h"
#include "i18n/languages.h"

namespace brisvane {
namespace {

// Joins several lambdas into one visitor for std::visit, so the lambda whose parameter matches the
// variant's alternative is the one called.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide: `Overloaded{...}` takes its base classes from the lambdas it is given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Detected at the first call only; every later default of `language` gets the same code for the
// life of the program.
const std::string& system_language() {
    static const std::string code = detect_system_language();
    return code;
}

// The one profile of the defaults.
ProfileRecord default_profile() {
    // Used by merged only when the map has no "profiles" key at all; a stored empty list stays
    // empty.
    return make_profile("WebDAV #1", "", "", SecretText(), "/", "");
}

// A row's default as the file holds it.
Json default_json(const SettingSpec& spec) {
    // The monostate of the profile row becomes an empty array, the same placeholder that members_
    // holds while the profiles are parsed into profiles_.
    return std::visit(Overloaded{[](std::monostate) { return Json::array(); }, [](bool value) { return Json(value); },
                                 [](long long value) { return Json(value); }, [](double value) { return Json(value); },
                                 [](std::string_view value) { return Json(std::string(value)); },
                                 [](SystemLanguage) { return Json(system_language()); }},
                      spec.fallback);
}

using Typed = std::variant<bool, long long, double, std::string>;

Typed default_value(const SettingSpec& spec) {
    // A Number row with a whole fallback (history_retention_days, 0LL) must yield a double, or
    // std::get<double> in get would throw on the default.
    const bool number = spec.kind == SettingKind::Number;
    return std::visit(
        Overloaded{[](std::monostate) { return Typed(false); }, [](bool value) { return Typed(value); },
                   [number](long long value) { return number ? Typed(static_cast<double>(value)) : Typed(value); },
                   [](double value) { return Typed(value); },
                   [](std::string_view value) { return Typed(std::string(value)); },
                   [](SystemLanguage) { return Typed(system_language()); }},
        spec.fallback);
}

// Whole values below 1e18 print without a fraction (16 gives "16"), and the bound keeps the cast
// inside a long long; 0.5 goes to format_float.
std::string number_text(double value) {
    return value == std::trunc(value) && std::fabs(value) < 1e18 ? std::to_string(static_cast<long long>(value))
                                                                 : format_float(value);
}

// What a setting takes, for the warning about a value it does not: "a whole number from 1 to 16".
std::string what_it_takes(const SettingSpec& spec) {
    // MAX_WHOLE (about 9.22e18) counts as no upper bound, so active_profile_index reads "a whole
    // number of 0 or more", global_max_connections "a whole number from 1 to 16" and
    // countdown_delay_h "a finite number".
    const bool low = std::isfinite(spec.min), high = std::isfinite(spec.max) && spec.max < 9e18;
    std::string what = spec.kind == SettingKind::Whole ? "a whole number" : "a number";
    if (spec.kind == SettingKind::Text) return spec.blank_is_missing ? "text" : "text or a number";
    if (low && high) return what + " from " + number_text(spec.min) + " to " + number_text(spec.max);
    if (low) return what + " of " + number_text(spec.min) + " or more";
    return spec.kind == SettingKind::Whole ? what : "a finite number";
}

// NaN fails both comparisons, so it is out of any range; the infinite default bounds let every
// finite value through.
bool in_range(const SettingSpec& spec, double value) {
    return value >= spec.min && value <= spec.max;
}

// The value a setting reads from `value` (nullptr: absent), or nothing when it does not take it.
std::optional<Typed> read_value(const SettingSpec& spec, const Json* value) {
    // Absent or null reads as the default and is never unusable, so a failure below always has a
    // stored value to print.
    if (!value || value->is_null()) return default_value(spec);
    const bool blank_text = value->is_string() && strip_unicode_space(value->get_ref<const std::string&>()).empty();
    switch (spec.kind) {
        case SettingKind::Switch:
            if (spec.blank_is_missing && blank_text) return default_value(spec);
            // A switch takes every value by its truth, so a Switch row never reaches the warning.
            return Typed(json_truthy(*value));
        case SettingKind::Whole: {
            long long whole = 0;
            // Values above the long long maximum are refused here rather than wrapping to a
            // negative number.
            if (value->is_number_unsigned()) {
                const auto u = value->get<unsigned long long>();
                if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
                whole = static_cast<long long>(u);
            } else if (value->is_number_integer()) {
                whole = value->get<long long>();
            } else if (value->is_number_float()) {
                // 5.0 counts as 5, while 5.5, an infinity or NaN counts as unusable.
                const double d = value->get<double>();
                // Whole, and inside the range of a long long (2^63 is just past it).
                if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                    return std::nullopt;
                whole = static_cast<long long>(d);
            } else {
                return std::nullopt;
            }
            // The range is compared as a double; MAX_WHOLE rounds to 2^63 there, so the largest
            // long long still passes.
            if (!in_range(spec, static_cast<double>(whole))) return std::nullopt;
            return Typed(whole);
        }
        case SettingKind::Number: {
            // Integers count too: a stored 5 reads as 5.0 while the file keeps 5.
            if (!value->is_number()) return std::nullopt;
            const double d = value->get<double>();
            if (!std::isfinite(d) || !in_range(spec, d)) return std::nullopt;
            return Typed(d);
        }
        case SettingKind::Text:
            if (value->is_string()) {
                // Without blank_is_missing the text is taken as stored, surrounding spaces and
                // empty text included.
                if (!spec.blank_is_missing) return Typed(value->get<std::string>());
                if (blank_text) return default_value(spec);
                // " Light " reads as "Light"; the file keeps the spaces until the program writes
                // the setting.
                return Typed(std::string(strip_unicode_space(value->get_ref<const std::string&>())));
            }
            // A blank_is_missing row takes only text, so a number there is unusable.
            if (spec.blank_is_missing) return std::nullopt;
            // A schedule time stored as 21 reads as "21"; a fractional number reads in
            // format_float's form.
            if (value->is_number_integer()) return Typed(std::to_string(value->get<long long>()));
            if (value->is_number_unsigned()) return Typed(std::to_string(value->get<unsigned long long>()));
            if (value->is_number_float() && std::isfinite(value->get<double>()))
                return Typed(format_float(value->get<double>()));
            return std::nullopt;
        // The profile list is never checked here; check returns before calling this for it.
        case SettingKind::ProfileList: break;
    }
    return std::nullopt;
}

std::string json_for_line(const Json& value) {
    // Invalid UTF-8 in a stored string is replaced rather than throwing while the warning or
    // failure line is built.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Copies the cached defaults; defaults() builds through the Internal constructor, so building the
// cache never calls this one.
ConfigRecord::ConfigRecord() : ConfigRecord(default_config()) {}

// Leaves members_ an empty map and checked_ empty; merged fills both.
ConfigRecord::ConfigRecord(Internal) {}

void ConfigRecord::check(std::size_t row, bool warn) {
    const SettingSpec& spec = SETTINGS_TABLE[row];
    if (spec.kind == SettingKind::ProfileList) return;
    // A record built by the Internal constructor gets one slot per row at its first check.
    if (checked_.size() < SETTINGS_COUNT) checked_.resize(SETTINGS_COUNT);
    auto it = members_.find(spec.key);
    const Json* value = it == members_.end() ? nullptr : &*it;
    Checked& checked = checked_[row];
    // Cleared first, so a corrected value of a Fails row reads again.
    checked.failure.clear();
    if (std::optional<Typed> typed = read_value(spec, value)) {
        checked.value = std::move(*typed);
        return;
    }
    const std::string what = "setting " + std::string(spec.key) + " with unusable value " + json_for_line(*value);
    // A Fails row keeps whatever value its slot held; get throws before looking at it.
    if (spec.odd == OddValue::Fails) {
        checked.failure = "Cannot read " + what;
        return;
    }
    checked.value = default_value(spec);
    // store and merged pass true; put passes false, having already refused any value the row does
    // not take.
    if (warn)
        log_warning("Ignoring " + what + " (not " + what_it_takes(spec) + "); using " +
                    json_for_line(default_json(spec)));
}

template <typename T>
T ConfigRecord::get(const Setting<T>& setting) const {
    const Checked& checked = checked_.at(setting.row);
    if (!checked.failure.empty()) throw std::runtime_error(checked.failure);
    // Handles are matched to their row's kind at compile time and read_value yields that kind's
    // alternative, so the std::get matches.
    return std::get<T>(checked.value);
}
// Explicit instantiations for the four handle types, since the template's body lives only in this
// file.
template bool ConfigRecord::get(const Setting<bool>&) const;
template long long ConfigRecord::get(const Setting<long long>&) const;
template double ConfigRecord::get(const Setting<double>&) const;
template std::string ConfigRecord::get(const Setting<std::string>&) const;

void ConfigRecord::put(std::size_t row, Json value) {
    const SettingSpec& spec = SETTINGS_TABLE[row];
    // The value is kept as given: set_whole stores 3 as a whole number, while get still returns
    // 3.0 for the Number row.
    Json probe = value;
    if (!read_value(spec, &probe))
        throw std::invalid_argument("setting " + std::string(spec.key) + " does not take " + json_for_line(value));
    // An existing key keeps its place in the order; only a missing one is appended.
    members_[spec.key] = std::move(value);
    check(row, false);
}

void ConfigRecord::set(const Setting<bool>& setting, bool value) {
    put(setting.row, Json(value));
}
void ConfigRecord::set(const Setting<long long>& setting, long long value) {
    put(setting.row, Json(value));
}
void ConfigRecord::set(const Setting<double>& setting, double value) {
    put(setting.row, Json(value));
}
void ConfigRecord::set_whole(const Setting<double>& setting, long long value) {
    put(setting.row, Json(value));
}
void ConfigRecord::set(const Setting<std::string>& setting, std::string value) {
    put(setting.row, Json(std::move(value)));
}

// The loader's path: unlike put, a value the row does not take is kept as it is and checked, with
// a warning.
void ConfigRecord::store(std::string_view key, Json value) {
    if (key == "profiles") {
        // A list is parsed and normalised into profiles_, leaving an empty list as the placeholder
        // that file_map fills.
        if (value.is_array()) {
            std::vector<ProfileRecord> list;
            list.reserve(value.size());
            for (const Json& element : value) list.push_back(sanitize_profile_data(profile_from_json(element)));
            profiles_ = std::move(list);
            profile_list_ = true;
            members_["profiles"] = Json::array();
        } else {
            // Anything else is kept verbatim with no profiles, and file_map writes it back
            // unchanged.
            profiles_.clear();
            profile_list_ = false;
            members_["profiles"] = std::move(value);
        }
        return;
    }
    members_[std::string(key)] = std::move(value);
    // Keys the table does not know are kept without any check.
    if (const std::size_t row = setting_row(key); row < SETTINGS_COUNT) check(row, true);
}

Json ConfigRecord::stored(std::string_view key) const {
    auto it = members_.find(key);
    return it == members_.end() ? Json() : *it;
}

Json ConfigRecord::shown(std::string_view key) const {
    const std::size_t row = setting_row(key);
    if (row == SETTINGS_COUNT) return stored(key);
    const SettingSpec& spec = SETTINGS_TABLE[row];
    const Json value = stored(key);
    // A Fails row shows the stored value even when unusable, so the user sees what must be
    // corrected.
    if (spec.odd == OddValue::Fails || (!value.is_null() && read_value(spec, &value))) return value;
    return default_json(spec);
}

bool ConfigRecord::contains(std::string_view key) const {
    return members_.contains(key);
}

std::vector<std::string> ConfigRecord::keys() const {
    std::vector<std::string> out;
    for (auto it = members_.begin(); it != members_.end(); ++it) out.push_back(it.key());
    return out;
}

void ConfigRecord::append_profile(ProfileRecord profile) {
    if (!profile_list_) {
        // Warns only when something non-null was stored; the new list replaces it in the same
        // place in the order.
        const Json& stored_value = members_["profiles"];
        if (!stored_value.is_null())
            log_warning(std::string("Replacing the stored profiles, which are no list but ") +
                        stored_value.type_name());
        members_["profiles"] = Json::array();
        profile_list_ = true;
    }
    profiles_.push_back(std::move(profile));
}

void ConfigRecord::replace_profile(std::size_t index, ProfileRecord profile) {
    // at() throws std::out_of_range for an index past the end.
    profiles_.at(index) = std::move(profile);
}

void ConfigRecord::remove_profile(std::size_t index) {
    // The index is not checked here; it must be below profiles().size().
    profiles_.erase(profiles_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool operator==(const ConfigRecord& a, const ConfigRecord& b) {
    // checked_ is left out: it follows from members_.
    return a.members_ == b.members_ && a.profiles_ == b.profiles_ && a.profile_list_ == b.profile_list_;
}

namespace {

void migrate_legacy_time(Json& data, const char* legacy, const char* hour_key, const char* minute_key) {
    auto it = data.find(legacy);
    // Only when the legacy key exists and the hour key does not; the legacy key itself stays in
    // the map and is kept as an unknown key.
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
    // "21:00" gives hour "21" and minute "00"; "21" (one part) or "1:2:3" (three parts) migrates
    // nothing.
    if (parts.size() != 2) return;
    data[hour_key] = parts[0];
    data[minute_key] = parts[1];
}

// Appends a member that `object` does not hold yet, without nlohmann's scan for the key.
void append_member(Json& object, std::string key, Json value) {
    // The caller must know the key is absent, or the map would hold it twice.
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

// A profile as the settings file holds it: its members in their order, each field's text (or the
// value the file gave it, while the field keeps that value's text form), `password_protected`
// written by `protect` in the password's place.
Json profile_file_map(const ProfileRecord& profile, const std::function<std::string(const SecretText&)>& protect) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(profile.members.size());
    for (auto it = profile.members.begin(); it != profile.members.end(); ++it) {
        const std::string& key = it.key();
        const Json& kept = it.value();
        // The five text fields come from the ProfileRecord's fields; every other member is copied
        // as the file gave it.
        const std::string* field = key == "name"                  ? &profile.name
                                   : key == "webdav_url"          ? &profile.webdav_url
                                   : key == "username"            ? &profile.username
                                   : key == "remote_folder"       ? &profile.remote_folder
                                   : key == "local_download_path" ? &profile.local_download_path
                                                                  : nullptr;
        // The password member turns into password_protected in the same place; a field whose file
        // value was not text (a name stored as 42) keeps that value while its text is still "42",
        // and is written as text once it differs.
        if (key == "password") append_member(out, "password_protected", Json(protect(profile.password)));
        else if (!field) append_member(out, key, kept);
        else if (!kept.is_string() && profile_value_text(kept) == *field) append_member(out, key, kept);
        else append_member(out, key, Json(*field));
    }
    return out;
}

}  // namespace

ConfigRecord ConfigRecord::merged(Json map, std::optional<std::vector<ProfileRecord>> profiles) {
    migrate_legacy_time(map, "daily_start_time", "daily_start_h", "daily_start_m");
    migrate_legacy_time(map, "daily_end_time", "daily_end_h", "daily_end_m");
    ConfigRecord record(Internal{});
    Json::object_t& members = record.members_.get_ref<Json::object_t&>();
    // Each table row is appended first in table order, then the map's unknown keys in the map's
    // order.
    members.reserve(SETTINGS_COUNT + map.size());
    // The file's keys are unique (the reader keeps one member per key) and the table's few: each
    // key is looked up in the other list once.
    for (const SettingSpec& spec : SETTINGS_TABLE) {
        auto found = map.find(spec.key);
        // The value is moved out of the map; the loop below skips table keys, so the moved-from
        // values are never read.
        if (found != map.end()) append_member(record.members_, std::string(spec.key), std::move(*found));
        else append_member(record.members_, std::string(spec.key), default_json(spec));
    }
    for (auto it = map.begin(); it != map.end(); ++it)
        if (setting_row(it.key()) == SETTINGS_COUNT) append_member(record.members_, it.key(), std::move(it.value()));

    // "profiles" is a table row, so this finds the member appended above.
    Json& stored_profiles = record.members_["profiles"];
    // Four cases: profiles parsed by the caller, no key at all (the default profile), a stored
    // list (parsed here) or anything else (kept as it is, with no profiles).
    if (profiles) {
        record.profiles_ = std::move(*profiles);
        stored_profiles = Json::array();
    } else if (!map.contains("profiles")) {
        record.profiles_ = {default_profile()};
    } else if (stored_profiles.is_array()) {
        for (const Json& element : stored_profiles)
            record.profiles_.push_back(sanitize_profile_data(profile_from_json(element)));
        stored_profiles = Json::array();
    } else {
        record.profile_list_ = false;
    }
    // Run after every member is in place; each unusable value warns once here.
    for (std::size_t row = 0; row < SETTINGS_COUNT; ++row) record.check(row, true);
    return record;
}

ConfigRecord ConfigRecord::from_json(const Json& object) {
    if (!object.is_object())
        throw std::invalid_argument(std::string("the settings are ") + object.type_name() + ", not a map");
    // The map is copied, since merged takes its own and moves values out of it.
    return merged(object, std::nullopt);
}

ConfigRecord ConfigRecord::defaults() {
    // An empty map gives every row's default and the default profile, with `language` as detected
    // at the first call.
    return merged(Json::object(), std::nullopt);
}

Json ConfigRecord::file_map(const std::function<std::string(const SecretText&)>& protect) const {
    Json out = members_;
    // While profile_list_ holds, the empty placeholder is replaced by the profiles; otherwise the
    // stored non-list value is written as it is.
    if (profile_list_) {
        Json list = Json::array();
        for (const ProfileRecord& profile : profiles_) list.push_back(profile_file_map(profile, protect));
        out["profiles"] = std::move(list);
    }
    return out;
}

}  // namespace brisvane
