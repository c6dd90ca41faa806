/*
 * Tests the helpers behind speed limits and their schedule: formatting and parsing a speed in the
 * settings, deciding whether a clock time falls in a daily window, padding hours and minutes, and
 * splitting a countdown into hours and minutes.
 */
#include <gtest/gtest.h>

#include "sync/logic/speed_schedule.h"

namespace brisvane {
namespace {

// 7.25 shows as "7.2", so the case fixes that rounding. Zero and negative values print a bare "0",
// while a small positive value prints "0.0".
TEST(SpeedText, OneDecimalAboveZeroElseZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{7.5, "7.5"}, {25, "25.0"}, {7.25, "7.2"}, {0.04, "0.0"}, {0, "0"}, {-2, "0"}};
    for (const auto& c : cases) EXPECT_EQ(speed_text(c.value), c.text) << c.value;
}

// Surrounding whitespace, a sign and exponents are accepted. A negative value or an underflow such
// as 1e-400 becomes 0, while an overflow, nan, inf, hex, a comma or a unit is refused.
TEST(SpeedEntry, DecimalNumbersOnlyNegativeIsZero) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"25", 25.0},
        {" 7.25\t", 7.25},
        {"-3", 0.0},
        {"+5", 5.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        {"1e-400", 0.0},
        {"0", 0.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e400", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"5 MB", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {".", std::nullopt},
        {"--1", std::nullopt},
        {"١٢", std::nullopt},  // digits of another script
    };
    for (const auto& c : cases) EXPECT_EQ(parse_speed_entry(c.text), c.value) << '"' << c.text << '"';
}

// The window includes its start minute and excludes its end minute. When the end is earlier than
// the start, the window crosses midnight. An equal start and end is empty, so "00:00" to "23:59"
// leaves out 23:59.
TEST(DailyWindow, StartMinuteInsideEndMinuteOutside) {
    const struct {
        const char *start, *end, *now;
        bool inside;
    } cases[] = {
        {"21:00", "21:10", "20:59", false}, {"21:00", "21:10", "21:00", true},  {"21:00", "21:10", "21:09", true},
        {"21:00", "21:10", "21:10", false}, {"23:00", "01:00", "23:30", true},  {"23:00", "01:00", "00:30", true},
        {"23:00", "01:00", "01:00", false}, {"23:00", "01:00", "22:59", false}, {"23:00", "01:00", "23:00", true},
        {"21:00", "21:00", "21:00", false}, {"00:00", "23:59", "23:59", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_daily_window(c.now, c.start, c.end), c.inside) << c.start << "~" << c.end << " at " << c.now;
    EXPECT_EQ(hm_text("9", "5"), "09:05");
    EXPECT_EQ(hm_text("21", "00"), "21:00");
}

// Seconds are truncated to whole hours and the remaining whole minutes: 14399 is 3 h 59 min 59 s,
// giving (3, 59), and 59 seconds gives (0, 0).
TEST(Countdown, HoursAndMinutesLeft) {
    EXPECT_EQ(hours_minutes(5400), std::make_pair(1LL, 30LL));
    EXPECT_EQ(hours_minutes(14399), std::make_pair(3LL, 59LL));
    EXPECT_EQ(hours_minutes(59), std::make_pair(0LL, 0LL));
}

}  // namespace
}  // namespace brisvane
