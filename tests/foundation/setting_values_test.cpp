#include "foundation/setting_values.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/log_capture.h"

namespace brisvane {
namespace {

TEST(SettingValues, FallbacksAreTheDefaults) {
    const ConfigRecord& d = default_config();
    for (const auto* s : {&settings::first_time_terms_accepted, &settings::auto_scan_enabled,
                          &settings::autostart_enabled, &settings::telemetry_enabled})
        EXPECT_EQ(Json(s->fallback), d.at(std::string(s->key))) << s->key;
    for (const auto* s : {&settings::active_profile_index, &settings::global_max_concurrent,
                          &settings::global_max_connections, &settings::auto_scan_interval_min})
        EXPECT_EQ(Json(s->fallback), d.at(std::string(s->key))) << s->key;
    for (const auto* s :
         {&settings::global_speed_limit, &settings::history_retention_days, &settings::countdown_delay_h,
          &settings::countdown_target_mb, &settings::countdown_duration_h, &settings::daily_eco_speed})
        EXPECT_EQ(s->fallback, d.at(std::string(s->key)).get<double>()) << s->key;
    for (const auto* s :
         {&settings::schedule_active_mode, &settings::daily_start_h, &settings::daily_start_m, &settings::daily_end_h,
          &settings::daily_end_m, &settings::theme, &settings::ga_measurement_id, &settings::ga_api_secret})
        EXPECT_EQ(Json(std::string(s->fallback)), d.at(std::string(s->key))) << s->key;
}

TEST(SettingValues, MissingNullAndOddValues) {
    testing::LogCapture log;
    const ConfigRecord config = {{"global_max_concurrent", 7.0}, {"global_max_connections", 2.5},
                                 {"global_speed_limit", "fast"}, {"auto_scan_interval_min", nullptr},
                                 {"daily_start_h", 7},           {"daily_end_h", Json::array()},
                                 {"daily_eco_speed", true},      {"theme", "  "}};
    EXPECT_EQ(read_setting(config, settings::global_max_concurrent), 7) << "a whole fractional number counts";
    EXPECT_EQ(read_setting(config, settings::global_max_connections), 4);
    EXPECT_EQ(read_setting(config, settings::global_speed_limit), 5.0);
    EXPECT_EQ(read_setting(config, settings::auto_scan_interval_min), 10) << "null is absent";
    EXPECT_EQ(read_setting(config, settings::active_profile_index), 0) << "absent";
    EXPECT_EQ(read_setting(config, settings::daily_start_h), "7") << "a number reads as its text";
    EXPECT_THROW(read_setting(config, settings::daily_end_h), std::runtime_error) << "a schedule step fails";
    EXPECT_THROW(read_setting(config, settings::daily_eco_speed), std::runtime_error);
    EXPECT_EQ(read_trimmed_setting(config, settings::theme), "Dark");
    EXPECT_EQ(read_setting(Json::array(), settings::global_speed_limit), 5.0) << "a record that is no map";
    EXPECT_EQ(log.count_starting_with("Ignoring setting global_max_connections with unusable value 2.5"), 1u);
    EXPECT_EQ(log.count_starting_with("Ignoring setting global_speed_limit with unusable value \"fast\""), 1u);
}

TEST(SettingValues, Switches) {
    struct Case {
        Json stored;
        bool blank_is_missing;
        bool on;
    };
    const Case cases[] = {
        {false, false, false}, {0, false, false},  {"", false, false},           {"", true, true},
        {" \t", true, true},   {"no", true, true}, {Json::array(), true, false}, {nullptr, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_setting({{"telemetry_enabled", c.stored}}, settings::telemetry_enabled, c.blank_is_missing),
                  c.on)
            << c.stored.dump() << " blank_is_missing=" << c.blank_is_missing;
}

}  // namespace
}  // namespace brisvane
