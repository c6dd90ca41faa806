// The table of settings and the settings record's reading of stored values against it.
#include "foundation/setting_values.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/settings.h"
#include "support/log_capture.h"

namespace brisvane {
namespace {

// A record holding only this one stored key, so every other setting reads as its default.
ConfigRecord record_of(const char* key, const Json& value) {
    ConfigRecord record;
    record.store(key, value);
    return record;
}

TEST(SettingValues, TheTableGivesTheDefaultsInTheFilesOrder) {
    const ConfigRecord& d = default_config();
    std::vector<std::string> keys;
    for (const SettingSpec& spec : SETTINGS_TABLE) keys.emplace_back(spec.key);
    // The defaults list their keys in the table's order, one for each of its 25 rows.
    EXPECT_EQ(d.keys(), keys);
    EXPECT_EQ(keys.size(), 25u);
    EXPECT_EQ(d.stored("global_max_concurrent"), 5);
    // The speed limit's default is stored as a floating-point number, not an integer.
    EXPECT_TRUE(d.stored("global_speed_limit").is_number_float());
    EXPECT_EQ(d.stored("daily_start_m"), "00");
    EXPECT_EQ(d.get(settings::ga_measurement_id), "G-QK2WPLR8TZ");
    // The stored language default is the one detected at start, and reading the setting returns it
    // unchanged.
    EXPECT_EQ(d.get(settings::language), d.stored("language")) << "the language detected at start";
    ASSERT_EQ(d.profiles().size(), 1u);
    EXPECT_EQ(d.profiles()[0].name, "WebDAV #1");
    EXPECT_EQ(d.profiles()[0].remote_folder, "/");
}

// However a stored value is spelt, a setting reads it only when it is of its kind and within its
// range (for the concurrency: what the daemon starts with); anything else reads as the default,
// with one warning, and stays in the file as it was.
TEST(SettingValues, NumberSpellingsAreReadOrRefusedWhateverTheirForm) {
    // For `global_max_concurrent`, integral values from 1 to 2147483647 are taken, whatever their
    // spelling: 7.0 and 1e1 read as 7 and 10. Anything else falls back to 5, including 0,
    // 2147483648, 2.5, the text "5" and true. `global_max_connections` stops at 16 and falls back
    // to 4. The speed limit takes any number of 0 or more. `history_retention_days` accepts -1 and
    // fractions but refuses -5.
    const struct {
        const char* key;
        Json stored;
        double read;  // what the setting reads
        bool refused;
    } cases[] = {
        {"global_max_concurrent", 7, 7, false},
        {"global_max_concurrent", 7.0, 7, false},
        {"global_max_concurrent", Json::parse("1e1"), 10, false},
        {"global_max_concurrent", 2147483647, 2147483647, false},
        {"global_max_concurrent", Json::parse("18446744073709551615"), 5, true},
        {"global_max_concurrent", Json::parse("1.8e19"), 5, true},
        {"global_max_concurrent", -1, 5, true},
        {"global_max_concurrent", 0, 5, true},
        {"global_max_concurrent", Json::parse("2147483648"), 5, true},
        {"global_max_concurrent", 2.5, 5, true},
        {"global_max_concurrent", "5", 5, true},
        {"global_max_concurrent", true, 5, true},
        {"global_max_concurrent", nullptr, 5, false},  // null counts as absent
        {"global_max_connections", 16, 16, false},
        {"global_max_connections", 17, 4, true},
        {"global_max_connections", Json::parse("-9223372036854775808"), 4, true},
        {"global_speed_limit", 0, 0, false},
        {"global_speed_limit", 1e300, 1e300, false},
        {"global_speed_limit", -3, 5, true},
        {"global_speed_limit", "fast", 5, true},
        {"history_retention_days", -1, -1, false},
        {"history_retention_days", 7.5, 7.5, false},
        {"history_retention_days", -5, 0, true},
        {"auto_scan_interval_min", 0, 0, false},
        {"auto_scan_interval_min", -1, 10, true},
        {"active_profile_index", 3, 3, false},
        {"active_profile_index", -1, 0, true},
        {"active_profile_index", Json::parse("18446744073709551615"), 0, true},
    };
    for (const auto& c : cases) {
        testing::LogCapture log;
        const ConfigRecord record = record_of(c.key, c.stored);
        const std::size_t row = setting_row(c.key);
        // Rows of kind Whole are read through the `long long` accessor and widened to double for
        // the comparison. All other rows are read as double.
        const auto read = [&] {
            return SETTINGS_TABLE[row].kind == SettingKind::Whole
                       ? static_cast<double>(record.get(Setting<long long>{row}))
                       : record.get(Setting<double>{row});
        };
        const std::string what = std::string(c.key) + " = " + c.stored.dump();
        // Three reads against a single expected warning: a refused value is reported once for the
        // record, not once per read.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(read(), c.read) << what;
        EXPECT_EQ(log.count_starting_with("Ignoring setting " + std::string(c.key) + " with unusable value " +
                                          c.stored.dump()),
                  c.refused ? 1u : 0u)
            << what;
        // A refused value is only ignored on reading. The record still holds it as stored.
        EXPECT_EQ(record.stored(c.key), c.stored) << what << ": the file keeps it";
    }
}

TEST(SettingValues, TextsSwitchesAndTheScheduleSettingsThatFailTheirReads) {
    testing::LogCapture log;
    ConfigRecord record;
    // Blank text counts as absent and reads as the default. Other text is trimmed, and a number is
    // refused with a warning.
    record.store("theme", "  ");
    EXPECT_EQ(record.get(settings::theme), "Dark") << "blank is absent";
    record.store("theme", " Light ");
    EXPECT_EQ(record.get(settings::theme), "Light");
    record.store("theme", 5);
    EXPECT_EQ(record.get(settings::theme), "Dark");
    record.store("daily_start_h", 7);
    // The schedule hours read a number as its text. An array or a boolean makes the read throw
    // `runtime_error` instead of falling back to the default, and no "Ignoring setting" warning is
    // logged for it.
    EXPECT_EQ(record.get(settings::daily_start_h), "7") << "a number reads as its text";
    record.store("daily_end_h", Json::array());
    EXPECT_THROW((void)record.get(settings::daily_end_h), std::runtime_error) << "the schedule step fails";
    record.store("daily_eco_speed", true);
    EXPECT_THROW((void)record.get(settings::daily_eco_speed), std::runtime_error);
    record.store("countdown_target_mb", -2.0);
    EXPECT_EQ(record.get(settings::countdown_target_mb), -2.0) << "the dialog stores any number";
    EXPECT_EQ(log.count_starting_with("Ignoring setting theme with unusable value 5"), 1u);
    EXPECT_EQ(log.count_starting_with("Ignoring setting daily"), 0u);

    // False, 0 and an empty array read as off. Any text, even "no" or blanks, reads as on. Null
    // counts as absent and reads as on.
    const struct {
        Json stored;
        bool on;
    } switches[] = {
        {false, false}, {0, false}, {"", true}, {" \t", true}, {"no", true}, {Json::array(), false}, {nullptr, true},
    };
    for (const auto& c : switches)
        EXPECT_EQ(record_of("telemetry_enabled", c.stored).get(settings::telemetry_enabled), c.on) << c.stored.dump();
    EXPECT_FALSE(record_of("autostart_enabled", "").get(settings::autostart_enabled)) << "empty text is off";
}

TEST(SettingValues, WritesKeepTheKindAndRefuseWhatTheSettingDoesNotTake) {
    ConfigRecord record;
    // A write keeps the kind it was given. `set` with a double stores a float, and `set_whole`
    // stores an integer even for a setting that reads as a double.
    record.set(settings::global_speed_limit, 7.0);
    EXPECT_TRUE(record.stored("global_speed_limit").is_number_float());
    record.set_whole(settings::history_retention_days, 7);
    EXPECT_TRUE(record.stored("history_retention_days").is_number_integer());
    EXPECT_EQ(record.get(settings::history_retention_days), 7.0);
    record.set(settings::global_max_concurrent, 10);
    EXPECT_EQ(record.stored("global_max_concurrent"), 10);
    // Writes outside a setting's range throw `invalid_argument`: 0 concurrent downloads, 32
    // connections (the limit is 16) and a negative speed.
    EXPECT_THROW(record.set(settings::global_max_concurrent, 0), std::invalid_argument);
    EXPECT_THROW(record.set(settings::global_max_connections, 32), std::invalid_argument);
    EXPECT_THROW(record.set(settings::global_speed_limit, -1.0), std::invalid_argument);
    EXPECT_EQ(record.get(settings::global_max_concurrent), 10) << "a refused write changes nothing";
}

}  // namespace
}  // namespace brisvane
