// The speed controls and both speed schedules, driven with an injected clock; local time comes
// from the C library with the time zone set by the test.
#include <gtest/gtest.h>

#include "app/engine_fakes.h"
#include "support/log_capture.h"
#include "support/time_zone.h"

namespace brisvane {
namespace {

using testing::EngineHarness;
using testing::TimeZone;

// A POSIX TZ rule: standard time one hour ahead of UTC, with summer time from the last Sunday in
// March to the last Sunday in October, ending at 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr double kJune1st2059Utc = 1717275540;  // 2024-06-01 20:59 UTC

// std::to_string prints six decimals (7.2 gives "speed 7.200000"), so expected and recorded speeds
// are compared in that form.
std::string speed_call(double mb) {
    return "speed " + std::to_string(mb);
}

// The entry shows one decimal, except that 0 is written as "0". 7.25 becomes 7.2, its even
// neighbour. The rounded value is sent, saved once and kept in config_data.
TEST(SpeedSlider, ShowsAppliesAndStoresTheRoundedValue) {
    const struct {
        double value;
        const char* entry;
        double applied;
    } cases[] = {{7.3, "7.3", 7.3}, {0, "0", 0.0}, {7.25, "7.2", 7.2}, {12.349, "12.3", 12.3}, {20, "20.0", 20.0}};
    for (const auto& c : cases) {
        EngineHarness h;
        h.engine.on_speed_slider_changed(c.value);
        EXPECT_EQ(h.controls.entry, c.entry) << c.value;
        EXPECT_EQ(h.daemon.calls, std::vector<std::string>{speed_call(c.applied)}) << c.value;
        EXPECT_EQ(h.config_saves, 1) << c.value;
        EXPECT_EQ(h.saved_speed_limit(), c.applied) << c.value;
        EXPECT_EQ(h.state.config_data.get(settings::global_speed_limit), c.applied);
    }
}

// 25 exceeds the slider's top of 20: the slider stops at 20, while the entry and the daemon keep
// 25. -3 becomes 0. 7.25 is sent and stored unrounded while the entry shows 7.2. Spaces are
// trimmed. Unparsable text, empty text and 1e999, which overflows a double, put back the entry
// from the slider's 5.0 and send and store nothing.
TEST(SpeedEntry, AppliesTypedNumbersAndTakesBackTheRest) {
    const struct {
        const char* typed;
        double slider;
        const char* entry;
        std::optional<double> applied;  // nothing: not sent, not stored
    } cases[] = {
        {"25", 20.0, "25.0", 25.0},        {"-3", 0.0, "0", 0.0},          {"7.25", 7.25, "7.2", 7.25},
        {" 5.0 ", 5.0, "5.0", 5.0},  // leaving the entry unedited sends and stores it again
        {"abc", 5.0, "5.0", std::nullopt}, {"", 5.0, "5.0", std::nullopt}, {"1e999", 5.0, "5.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.controls.entry = c.typed;
        h.engine.on_speed_entry_changed();
        EXPECT_EQ(h.controls.slider, c.slider) << c.typed;
        EXPECT_EQ(h.controls.entry, c.entry) << c.typed;
        if (c.applied) {
            EXPECT_EQ(h.daemon.calls, std::vector<std::string>{speed_call(*c.applied)}) << c.typed;
            EXPECT_EQ(h.saved_speed_limit(), *c.applied) << c.typed;
        } else {
            EXPECT_TRUE(h.daemon.calls.empty()) << c.typed;
            EXPECT_EQ(h.config_saves, 0) << c.typed;
        }
    }
}

// A slider change always reaches the daemon. It is saved only when no schedule limits. Mode A
// limits between its start and end stamps. Mode B limits while daily_active_state is set. The
// stamps without mode A, or the daily flag without mode B, count for nothing.
TEST(SpeedSlider, WhileAScheduleLimitsTheSpeedIsAppliedButNotStored) {
    const struct {
        const char* what;
        const char* mode;
        double start, end;
        bool daily_active;
        bool stored;
    } cases[] = {
        {"countdown limiting", "A", -10, 10, false, false},
        {"countdown waiting", "A", 10, 20, false, true},
        {"countdown over", "A", -20, -10, false, true},
        {"daily window inside", "B", 0, 0, true, false},
        {"daily window outside", "B", 0, 0, false, true},
        {"the countdown's time stamps without its mode", "", -10, 10, true, true},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.store("schedule_active_mode", c.mode);
        h.state.schedule.schedule_start_timestamp = h.now + c.start;
        h.state.schedule.schedule_end_timestamp = h.now + c.end;
        h.state.schedule.daily_active_state = c.daily_active;
        h.engine.on_speed_slider_changed(3);
        EXPECT_EQ(h.daemon.calls, std::vector<std::string>{speed_call(3)}) << c.what;
        EXPECT_EQ(h.config_saves, c.stored ? 1 : 0) << c.what;
    }
}

// UTC0 makes local time equal UTC. The window runs 21:00 to 21:10 with an eco speed of 8.0 over a
// user limit of 5.0. tz_ is declared before h, so the zone is in force before the harness is
// built.
class DailyWindow : public ::testing::Test {
protected:
    DailyWindow() : tz_("UTC0") {
        h.store("schedule_active_mode", "B");
        h.store("daily_start_h", "21");
        h.store("daily_start_m", "00");
        h.store("daily_end_h", "21");
        h.store("daily_end_m", "10");
        h.store("daily_eco_speed", 8.0);
        h.store("global_speed_limit", 5.0);
    }
    // Sets the injected time and runs exactly one tick.
    void at(double t) {
        h.now = t;
        h.engine.poll_tick();
    }
    TimeZone tz_;
    EngineHarness h;
    testing::LogCapture log;
};

TEST_F(DailyWindow, EnteredAtItsStartLeftAtItsEnd) {
    // This instant is one minute before 21:00, so the first tick finds the window closed and only
    // shows Ready.
    at(kJune1st2059Utc);
    EXPECT_EQ(h.controls.label, "⏰ Daily Eco Schedule Ready (21:00~21:10)");
    EXPECT_EQ(h.controls.label_state, ScheduleLabelState::Ready);
    EXPECT_TRUE(h.daemon.calls_starting("speed").empty());

    at(kJune1st2059Utc + 60);  // 21:00
    EXPECT_EQ(h.controls.label, "⏰ Daily Eco Active (21:00~21:10) 8.0 MB/s");
    EXPECT_EQ(h.controls.label_state, ScheduleLabelState::Limiting);
    EXPECT_EQ(h.daemon.calls_starting("speed"), std::vector<std::string>{speed_call(8)});
    EXPECT_EQ(h.controls.slider, 8.0);
    EXPECT_EQ(h.config_saves, 0) << "the eco speed is not stored";
    // The user's 5.0 is kept in _user_base_speed_b while the eco speed holds, to be restored at
    // the end.
    EXPECT_EQ(h.state.schedule._user_base_speed_b, 5.0);
    EXPECT_EQ(log.messages(LogLevel::Info),
              std::vector<std::string>{
                  "[Schedule] ⏰ Entered Mode B daily schedule (21:00~21:10), speed limit set to 8.0 MB/s"});

    // A user speed inside the window is applied but not saved, and later ticks don't force 8.0
    // back: two speed calls in all.
    h.engine.on_speed_slider_changed(3);  // the user's speed inside the window holds
    at(kJune1st2059Utc + 6 * 60);
    EXPECT_EQ(h.controls.entry, "3.0");
    EXPECT_EQ(h.daemon.calls_starting("speed").size(), 2u);
    EXPECT_EQ(h.config_saves, 0);

    // 21:10 is already outside, so the end minute is exclusive.
    at(kJune1st2059Utc + 11 * 60);  // 21:10: left
    EXPECT_EQ(h.daemon.calls_starting("speed").back(), speed_call(5));
    EXPECT_EQ(h.controls.slider, 5.0);
    EXPECT_EQ(h.saved_speed_limit(), 5.0) << "the user's limit is restored and stored";
    EXPECT_FALSE(h.state.schedule._user_base_speed_b);
    EXPECT_EQ(h.controls.label, "⏰ Daily Eco Schedule Ready (21:00~21:10)");
    EXPECT_EQ(log.messages(LogLevel::Info).back(),
              "[Schedule] 🌙 Mode B daily schedule ended, speed limit restored to 5.0 MB/s");

    // A minute later nothing is logged or saved again, so leaving the window is handled once.
    at(kJune1st2059Utc + 12 * 60);
    EXPECT_EQ(log.messages(LogLevel::Info).size(), 2u);
    EXPECT_EQ(h.config_saves, 1);
}

// A remembered base speed while outside the window reads as a window just left. The first tick
// restores 6.5, saves it and logs the end. Later ticks outside do nothing.
TEST_F(DailyWindow, SwitchedOnOutsideItsWindowRestoresOnceThenWaits) {
    h.state.schedule._user_base_speed_b = 6.5;  // recorded by the settings dialog
    at(kJune1st2059Utc);
    EXPECT_EQ(h.daemon.calls_starting("speed"), std::vector<std::string>{speed_call(6.5)});
    EXPECT_EQ(h.saved_speed_limit(), 6.5);
    EXPECT_EQ(log.count_starting_with("[Schedule] 🌙 Mode B daily schedule ended"), 1u);
    at(kJune1st2059Utc + 30);
    EXPECT_EQ(log.count_starting_with("[Schedule]"), 1u);
    EXPECT_EQ(h.daemon.calls_starting("speed").size(), 1u);
}

// The slider stops at its 20 maximum, while the entry and the daemon carry 30.
TEST_F(DailyWindow, EcoSpeedAboveTheSliderRange) {
    h.store("daily_eco_speed", 30.0);
    at(kJune1st2059Utc + 60);
    EXPECT_EQ(h.controls.slider, 20.0);
    EXPECT_EQ(h.controls.entry, "30.0");
    EXPECT_EQ(h.daemon.calls_starting("speed"), std::vector<std::string>{speed_call(30)});
}

// An end before the start wraps past midnight, giving 23:00 to 01:00. The end hour stored as the
// number 1 reads like "01". The steps at 22:59, 23:30, 00:30 and 01:00 show the start is inclusive
// and the end exclusive.
TEST_F(DailyWindow, AcrossMidnight) {
    h.store("daily_start_h", "23");
    h.store("daily_end_h", 1);  // hand-edited as a number: "01"
    h.store("daily_end_m", "0");
    const double midnight = kJune1st2059Utc + 3 * 3600 + 60;  // 2024-06-02 00:00
    const struct {
        double t;
        bool inside;
    } steps[] = {{midnight - 61 * 60, false},
                 {midnight - 30 * 60, true},
                 {midnight + 30 * 60, true},
                 {midnight + 60 * 60, false}};
    for (const auto& s : steps) {
        at(s.t);
        EXPECT_EQ(h.state.schedule.daily_active_state, s.inside) << local_hm(s.t);
    }
    EXPECT_EQ(h.controls.label, "⏰ Daily Eco Schedule Ready (23:00~01:00)");
}

// Start and end are both 21:00, so no minute falls inside the window.
TEST_F(DailyWindow, EmptyWindowIsNeverEntered) {
    h.store("daily_end_m", "00");
    for (int m = 0; m < 3; ++m) at(kJune1st2059Utc + m * 60);
    EXPECT_FALSE(h.state.schedule.daily_active_state);
    EXPECT_TRUE(h.daemon.calls_starting("speed").empty());
}

// Each tick throws while the eco speed can't be read, and nothing of the failure is remembered.
// The next tick after a valid value enters the window.
TEST_F(DailyWindow, AnUnreadableSettingFailsTheStepAtEveryTick) {
    h.store("daily_eco_speed", "fast");
    EXPECT_THROW(at(kJune1st2059Utc + 60), std::runtime_error);
    EXPECT_THROW(at(kJune1st2059Utc + 120), std::runtime_error);
    h.store("daily_eco_speed", 2.0);
    at(kJune1st2059Utc + 180);
    EXPECT_TRUE(h.state.schedule.daily_active_state);
}

// Minute by minute through a night with a change of daylight-saving time, in central Europe.
struct Transitions {
    std::vector<std::string> entered, left;  // local "HH:MM" of each entry and exit
};
// Ticks once a minute from local midnight up to and including the last minute. It notes local_hm,
// in the zone the test set, at each change of daily_active_state.
Transitions walk_night(EngineHarness& h, double local_midnight_utc, int hours) {
    Transitions seen;
    for (int minute = 0; minute <= hours * 60; ++minute) {
        h.now = local_midnight_utc + minute * 60.0;
        const bool before = h.state.schedule.daily_active_state;
        h.engine.poll_tick();
        if (!before && h.state.schedule.daily_active_state) seen.entered.push_back(local_hm(h.now));
        if (before && !h.state.schedule.daily_active_state) seen.left.push_back(local_hm(h.now));
    }
    return seen;
}

// Each tick compares the local wall-clock minute against the window, so the window follows the
// clock's jumps. In spring, 01:30 CET to 03:30 CEST is one real hour. In autumn, 02:00 to 02:30
// happens twice.
TEST(DailyWindowDaylightSaving, WallClockWindowsOverTheChange) {
#ifdef _WIN32
    GTEST_SKIP() << "the C runtime of Windows takes no daylight-saving rule from TZ (US rules or the system's zone)";
#endif
    TimeZone tz(kCentralEurope);
    const double spring_midnight = 1711839600;  // 2024-03-31 00:00 CET; 02:00 becomes 03:00
    const double autumn_midnight = 1729980000;  // 2024-10-27 00:00 CEST; 03:00 becomes 02:00
    const struct {
        const char* what;
        double midnight;
        const char *start_h, *start_m, *end_h, *end_m;
        std::vector<std::string> entered, left;
    } cases[] = {
        {"spring: a window inside the skipped hour never opens", spring_midnight, "02", "00", "02", "30", {}, {}},
        {"spring: a window over the change lasts one hour less",
         spring_midnight,
         "01",
         "30",
         "03",
         "30",
         {"01:30"},
         {"03:30"}},
        {"autumn: a window inside the repeated hour opens twice",
         autumn_midnight,
         "02",
         "00",
         "02",
         "30",
         {"02:00", "02:00"},
         {"02:30", "02:30"}},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.store("schedule_active_mode", "B");
        h.store("daily_start_h", c.start_h);
        h.store("daily_start_m", c.start_m);
        h.store("daily_end_h", c.end_h);
        h.store("daily_end_m", c.end_m);
        const Transitions seen = walk_night(h, c.midnight, 5);
        EXPECT_EQ(seen.entered, c.entered) << c.what;
        EXPECT_EQ(seen.left, c.left) << c.what;
    }
}

// Mode A with no delay, 8.0 MB/s for four hours, over a user limit of 5.0.
class Countdown : public ::testing::Test {
protected:
    Countdown() {
        h.store("schedule_active_mode", "A");
        h.store("countdown_delay_h", 0.0);
        h.store("countdown_target_mb", 8.0);
        h.store("countdown_duration_h", 4.0);
        h.store("global_speed_limit", 5.0);
    }
    EngineHarness h;
    testing::LogCapture log;
};

// The first tick arms the countdown: start = now + 0 h delay, end = start + 4 h. The target is
// applied without being saved.
TEST_F(Countdown, ArmedLimitingReassertedAndRunOut) {
    const double start = h.now;
    h.engine.poll_tick();
    EXPECT_EQ(h.state.schedule.schedule_start_timestamp, start);
    EXPECT_EQ(h.state.schedule.schedule_end_timestamp, start + 4 * 3600);
    EXPECT_EQ(h.controls.label, "⚡ Tier 2 Active (4h 0m left)");
    EXPECT_EQ(h.controls.label_state, ScheduleLabelState::Limiting);
    EXPECT_EQ(h.daemon.calls_starting("speed"), std::vector<std::string>{speed_call(8)});
    EXPECT_EQ(h.controls.slider, 8.0);
    EXPECT_EQ(h.config_saves, 0);
    EXPECT_EQ(log.messages(LogLevel::Info),
              std::vector<std::string>{
                  "[Schedule] ⏳ Mode A countdown schedule started. Delay: 0.0h, Limit: 8.0 MB/s, Duration: 4.0h"});

    // One hour and 59 seconds in, 2 h 59 min 1 s remain. The label rounds down to whole minutes,
    // giving "2h 59m".
    h.now = start + 3600 + 59;
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "⚡ Tier 2 Active (2h 59m left)");
    EXPECT_EQ(h.daemon.calls_starting("speed").size(), 1u) << "the slider is at the target: nothing re-applied";

    h.controls.set_slider_value(3);  // the user moves the slider while the limit holds
    h.engine.on_speed_slider_changed(3);
    EXPECT_EQ(h.config_saves, 0);
    // Unlike the daily window, the countdown puts its target back at the next tick.
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.slider, 8.0);
    EXPECT_EQ(h.daemon.calls_starting("speed").back(), speed_call(8)) << "the target is re-asserted";

    h.now = start + 4 * 3600;  // the end itself is still limiting
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "⚡ Tier 2 Active (0h 0m left)");

    // Half a second past the end, the mode is cleared and saved, and then the restored 5.0 is
    // saved: two saves, in that order.
    h.now += 0.5;
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "");
    EXPECT_EQ(h.state.config_data.get(settings::schedule_active_mode), "");
    EXPECT_EQ(h.state.schedule.schedule_start_timestamp, 0);
    EXPECT_EQ(h.state.schedule.schedule_end_timestamp, 0);
    ASSERT_EQ(h.config_saves, 2);
    EXPECT_EQ(h.saved_configs[0].stored("schedule_active_mode"), "") << "the empty mode is saved first";
    EXPECT_EQ(h.saved_speed_limit(), 5.0) << "then the user's limit, restored";
    EXPECT_EQ(h.controls.slider, 5.0);
    EXPECT_EQ(h.daemon.calls_starting("speed").back(), speed_call(5));
    EXPECT_EQ(log.messages(LogLevel::Info).back(),
              "[Schedule] ⏳ Mode A schedule finished. Reset settings and restored speed limit to 5.0 MB/s");

    // With the mode now empty, later ticks show no label and log nothing.
    h.now += 60;
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "");
    EXPECT_EQ(log.messages(LogLevel::Info).size(), 2u);
}

// A target between two of the slider's 0.1 steps: the slider shows it at the nearer step, which
// is not a move away from it. Nothing is sent again, and what the user is typing stays.
TEST_F(Countdown, TargetBetweenTheSlidersStepsIsAppliedOnce) {
    h.store("countdown_target_mb", 7.25);
    h.engine.poll_tick();
    ASSERT_EQ(h.daemon.calls_starting("speed").size(), 1u);
    for (double shown : {7.2, 7.3}) {  // where a slider of 0.1 steps may put 7.25
        h.controls.slider = shown;
        h.controls.entry = "6";  // being typed, not yet confirmed
        h.now += 1.2;
        h.engine.poll_tick();
        EXPECT_EQ(h.daemon.calls_starting("speed").size(), 1u) << shown;
        EXPECT_EQ(h.controls.entry, "6") << shown;
    }
    // 7.2 and 7.3 lie 0.05 from 7.25 and count as the target. 7.1 lies 0.15 away, so the target is
    // sent again.
    h.controls.slider = 7.1;  // a step away: the user moved it
    h.engine.poll_tick();
    EXPECT_EQ(h.daemon.calls_starting("speed").size(), 2u);
}

// The countdown runs on the steady clock: the wall clock set back an hour neither delays its end
// nor brings back the wait before it.
TEST_F(Countdown, AWallClockSetBackChangesNothing) {
    // With a one-hour delay the first tick only waits. One steady hour later the limit starts,
    // even though the wall clock reads the same as when the countdown was armed.
    h.store("countdown_delay_h", 1.0);
    h.engine.poll_tick();
    h.now += 3600;
    h.wall_shift = -3600;
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "⚡ Tier 2 Active (4h 0m left)");
    EXPECT_EQ(h.daemon.calls_starting("speed"), std::vector<std::string>{speed_call(8)});
    // Four hours and one second of steady time from the start end it.
    h.now += 4 * 3600 + 1;
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "") << "over after its four hours, whatever the wall clock says";
}

// Settings sent again (a change of the concurrent files) carry the limit in force: the
// countdown's while it holds, the user's once it is over.
TEST_F(Countdown, SettingsSentAgainCarryTheLimitInForce) {
    h.store("countdown_target_mb", 2.5);
    h.store("global_max_concurrent", 3);
    h.engine.poll_tick();
    // The global call carries max concurrent files, max connections, and then the limit in force.
    h.engine.send_saved_transfer_settings();
    const std::string global = "global 3 " + std::to_string(h.state.config_data.get(settings::global_max_connections));
    EXPECT_EQ(h.daemon.calls_starting("global"), std::vector<std::string>{global + " " + std::to_string(2.5)});
    // While the countdown holds, the entry shows its 2.5 rather than the stored 5.0.
    h.engine.show_saved_speed_limit();
    EXPECT_EQ(h.controls.entry, "2.5");
    h.now += 4 * 3600 + 1;
    h.engine.poll_tick();
    h.engine.send_saved_transfer_settings();
    EXPECT_EQ(h.daemon.calls_starting("global").back(), global + " " + std::to_string(5.0));
}

// A 1.5-hour delay shows as "1h 30m" in the Waiting state with no speed call. At 5400 seconds the
// target is applied.
TEST_F(Countdown, WaitingKeepsTheUsersLimit) {
    h.store("countdown_delay_h", 1.5);
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "⏳ Tier 2 in 1h 30m");
    EXPECT_EQ(h.controls.label_state, ScheduleLabelState::Waiting);
    EXPECT_TRUE(h.daemon.calls_starting("speed").empty());
    h.now += 5400;
    h.engine.poll_tick();
    EXPECT_EQ(h.daemon.calls_starting("speed"), std::vector<std::string>{speed_call(8)});
}

TEST_F(Countdown, LastsItsDurationInRealTimeOverADaylightSavingChange) {
    TimeZone tz(kCentralEurope);
    h.now = 1711839600 + 1800;  // 2024-03-31 00:30 CET
    h.engine.poll_tick();
    // 02:00 jumps to 03:00 here, so the wall clock reads 05:30. The countdown ends on elapsed
    // time, exactly four hours from its start.
    h.now += 4 * 3600;  // 05:30 CEST by the wall clock, four real hours later
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "⚡ Tier 2 Active (0h 0m left)");
    h.now += 1;
    h.engine.poll_tick();
    EXPECT_EQ(h.controls.label, "");
}

// Hours and speeds far beyond any real use (the settings have no upper bound): the countdown
// still counts down, the label shows the hours held at the whole numbers' end.
TEST_F(Countdown, HoursBeyondAnyUse) {
    const struct {
        double delay_h, duration_h;
        const char* label;
    } cases[] = {
        {1e300, 4, "⏳ Tier 2 in 2562047788015215h 30m"},
        {1e306, 4, "⏳ Tier 2 in 2562047788015215h 30m"},  // the start is no finite time
        {0, 1e300, "⚡ Tier 2 Active (2562047788015215h 30m left)"},
        {-1e300, 1e300, ""},  // start and end make no time at all: over at once
    };
    // One harness serves all cases. The mode is stored again and the schedule reset to its
    // defaults, because a finished countdown clears the mode.
    for (const auto& c : cases) {
        h.store("schedule_active_mode", "A");
        h.store("countdown_delay_h", c.delay_h);
        h.store("countdown_duration_h", c.duration_h);
        h.state.schedule = {};
        h.engine.poll_tick();
        EXPECT_EQ(h.controls.label, c.label) << c.delay_h << " " << c.duration_h;
    }
}

}  // namespace
}  // namespace brisvane
