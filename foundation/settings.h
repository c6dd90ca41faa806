#pragma once
// The settings record and the history map, their files, and the file names.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/history_map.h"
#include "foundation/json.h"
#include "foundation/profiles.h"
#include "foundation/setting_values.h"

namespace brisvane {

// Opened by bare name: they lie in the working directory.
inline constexpr const char* CONFIG_FILE = "brisvane_config.json";
inline constexpr const char* HISTORY_FILE = "download_history.json";

// The settings record: the settings of SETTINGS_TABLE in their order, then every other key the
// file held (earlier versions' keys, keys this version does not know), in the file's order, kept
// as they were for the next save. Every stored value stays as it was read, kind included (5 and
// 5.0 stay apart), until the program writes that setting; a read gives the value checked against
// the table: a value of another kind or out of range reads as the setting's default (one warning
// when it is read from the file or stored), or, for the schedule settings, fails the read.
// The connection profiles are parsed into ProfileRecords.
class ConfigRecord {
public:
    // The defaults (default_config()).
    ConfigRecord();

    // A record of `object`, as a settings file without protected passwords holds it: its keys
    // merged into the defaults (see load_config), every profile normalised. Throws
    // std::invalid_argument when `object` is no map or a profile no map.
    static ConfigRecord from_json(const Json& object);
    // A record of the map a settings file holds, the legacy daily times migrated: every setting
    // of SETTINGS_TABLE in its order (the map's value, else the default), then the map's other
    // keys in their order; a value a setting does not take is logged once. `profiles`, when given,
    // stands for the map's list of profiles (read by the caller); otherwise a list there is read
    // with profile_from_json. Every profile is normalised.
    static ConfigRecord merged(Json map, std::optional<std::vector<ProfileRecord>> profiles);
    // A fresh record of the defaults (default_config() keeps one).
    static ConfigRecord defaults();

    template <typename T>
    T get(const Setting<T>& setting) const;

    // Stores a value of the program's own. A value the setting does not take (out of range, not
    // finite) throws std::invalid_argument: the caller has checked what the user typed.
    void set(const Setting<bool>& setting, bool value);
    void set(const Setting<long long>& setting, long long value);
    void set(const Setting<double>& setting, double value);           // written as a fractional number
    void set_whole(const Setting<double>& setting, long long value);  // written as a whole number
    void set(const Setting<std::string>& setting, std::string value);

    // `key` as a settings file would hold it, checked as when it is read from one; a key the table
    // does not know is kept as it is, and "profiles" is read as the file's list. For the loader,
    // and for tests of hand-edited files.
    void store(std::string_view key, Json value);

    // The stored value, as the file holds it (for "profiles": the list without passwords);
    // null when absent.
    Json stored(std::string_view key) const;
    // What a setting's control shows: the stored value when the setting takes it (or, for a
    // setting whose unusable value fails its reads, whatever is stored), else the default.
    Json shown(std::string_view key) const;
    bool contains(std::string_view key) const;
    // The keys in their order.
    std::vector<std::string> keys() const;

    // The profiles; none when the stored `profiles` is no list (which only a hand-edited file
    // holds, and which is kept as it is).
    const std::vector<ProfileRecord>& profiles() const { return profiles_; }
    bool holds_profile_list() const { return profile_list_; }
    // Appends a profile. A stored `profiles` that is no list is replaced by a new list, with a
    // warning naming its kind.
    void append_profile(ProfileRecord profile);
    // Replaces the profile at `index` (below profiles().size()) whole.
    void replace_profile(std::size_t index, ProfileRecord profile);
    void remove_profile(std::size_t index);

    // The settings file's map: every key in its order, each profile with `password_protected` in
    // its password's place, written by `protect` (empty text for an empty password).
    Json file_map(const std::function<std::string(const SecretText&)>& protect) const;

    friend bool operator==(const ConfigRecord& a, const ConfigRecord& b);

private:
    struct Internal {};
    explicit ConfigRecord(Internal);

    // The checked value of each row of SETTINGS_TABLE: the value, or (for a setting whose odd
    // value fails its reads) the failure's text.
    struct Checked {
        std::variant<bool, long long, double, std::string> value;
        std::string failure;
    };

    // Checks the stored value of `row` against the table; `warn`: a value it does not take is
    // logged.
    void check(std::size_t row, bool warn);
    // A value of the program's own into `row` (std::invalid_argument when the row does not take it).
    void put(std::size_t row, Json value);

    Json members_ = Json::object();  // "profiles" holds an empty list while profile_list_
    std::vector<ProfileRecord> profiles_;
    bool profile_list_ = true;
    std::vector<Checked> checked_;
};

// The defaults, built at the first call (the start-up code makes that call before anything else
// needs it); `language` is the system language detected at that moment.
const ConfigRecord& default_config();

// Reads the settings file. Never fails: on any error it logs "Failed to load config: ..." and
// returns the defaults. Passwords come back as clear text and every profile is normalised.
ConfigRecord load_config();

// Writes the whole settings file from `config` (passwords stored protected). A failure is
// logged as "Failed to save config: ..." and leaves the old file whole. True when the file was
// written; otherwise `error` (when given) receives the logged line.
bool save_config(const ConfigRecord& config, std::string* error = nullptr);

// The largest history file that load_history reads: 512 MiB, over a million records of the usual
// size (a record takes 300 to 600 bytes of the file), while reading one takes about twice its
// size in memory.
inline constexpr std::size_t MAX_HISTORY_FILE_BYTES = std::size_t(512) << 20;

// Reads the history file, converts the legacy list form and prunes records older than
// `retention_days` (writing the pruned map back at once when it dropped any). -1 gives an
// empty map without reading the file. Never fails. A file whose contents cannot be read
// ("Failed to load history: ..."), or that is larger than MAX_HISTORY_FILE_BYTES (then not read
// at all), is set aside as "download_history.json.damaged-<local time>", as it was, before the
// next save can replace it.
HistoryMap load_history(double retention_days = 0);

// Writes the whole history file. A failure is logged as "Failed to save history: ..." and
// leaves the old file whole.
void save_history(const HistoryMap& history_dict);

// A record for a file finished now: `url`, `completed_time` (local "%Y-%m-%d %H:%M:%S"),
// `timestamp` (fractional seconds since the epoch), `size_bytes`, `rel_path` from the URL.
HistoryRecord make_history_record(const std::string& url, double timestamp, long long size_bytes);

}  // namespace brisvane
