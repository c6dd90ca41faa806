/*
 * Reads typed speeds, formats speeds for the slider and entry, and works out one tick of each of
 * the two speed schedules. countdown_step arms the countdown when both timestamps are 0, then
 * moves from waiting to limiting to finished; the finished branch sets both timestamps back to 0
 * and asks the caller to clear the mode. daily_window_step uses daily_active_state to notice
 * entering and leaving the window. Both schedules record the user's limit in their own optional
 * the first time they take over, and return it in apply_speed when they let go.
 * parse_decimal_entry checks the text's form before from_chars, then uses decimal_magnitude to
 * tell overflow from underflow.
 */
#include "sync/logic/speed_schedule.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/local_time.h"
#include "base/number_format.h"
#include "base/text.h"
#include "i18n/tr.h"

namespace brisvane {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with an optional sign, point and exponent, and nothing else.
bool is_decimal_number(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // digits counts both sides of the point, so ".5" and "5." pass while ".", "+" and "" fail.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        // An exponent mark with no digits after it, as in "1e" or "2E+", rejects the whole text.
        if (exponent_digits == 0) return false;
    }
    // Anything left over, as in "1.5x" or "1 2", fails.
    return i == s.size();
}

// The decimal exponent of the first significant digit of a number text (digits, optional
// point and exponent, no sign), plus one: 1 for "5", 3 for "123.4", 0 for "0.5", -1 for
// "0.05", 1001 for "1e1000".
long long decimal_magnitude(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view ex = s.substr(e + 1);
        const bool negative = !ex.empty() && ex.front() == '-';
        if (!ex.empty() && (ex.front() == '+' || ex.front() == '-')) ex.remove_prefix(1);
        // Each step is capped at 1e9, so the product stays near 1e10 and a very long exponent
        // cannot overflow; "1e99999999999" reads as 1e9.
        for (char c : ex) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    // With no point, find gives npos and the point is taken to sit after the last digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    long long position = 0;  // decimal exponent + 1 of the digit at i
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.') continue;
        // Before the point, the position is the count of digits up to the point: in "123.4", '1'
        // at i=0 gives 3. After it, the position goes down from 0: in "0.05", '0' at i=2 gives 0
        // and '5' at i=3 gives -1.
        position = i < point ? static_cast<long long>(point - i) : -static_cast<long long>(i - point - 1);
        if (mantissa[i] != '0') return position + exponent;
    }
    return 0;  // no significant digit: the number is 0
}

std::string pad2(std::string_view text) {
    std::size_t chars = 0;
    // Counts code points by skipping UTF-8 continuation bytes, so "7" becomes "07", "12" stays as
    // it is, and longer texts are not cut.
    for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return std::string(chars < 2 ? 2 - chars : 0, '0') + std::string(text);
}

// Cut to whole seconds and held within the range of the whole numbers: a countdown armed with
// hours far beyond any real use (or whose end is not a number) still counts down.
long long whole_seconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    // 9.2e18 lies just below the largest long long (about 9.22e18), so every value that reaches
    // the cast fits in range.
    if (seconds >= 9.2e18) return std::numeric_limits<long long>::max();
    if (seconds <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(std::trunc(seconds));
}

}  // namespace

double slider_position(double speed_mb_s) {
    // A speed of 30 sits at 20; speeds below 0 are not raised.
    return std::min(speed_mb_s, SPEED_SLIDER_MAX);
}

bool slider_shows(double slider_value, double speed_mb_s) {
    // The margin takes up the rounding of the slider's step arithmetic.
    return std::abs(slider_value - slider_position(speed_mb_s)) <= SPEED_SLIDER_STEP / 2 + 1e-9;
}

std::string speed_text(double speed_mb_s) {
    // 0, negative speeds and NaN all give "0", because none of them is greater than 0.
    return speed_mb_s > 0 ? fixed1_text(speed_mb_s) : "0";
}

std::optional<double> parse_decimal_entry(std::string_view text) {
    std::string_view s = strip_unicode_space(text);
    if (!is_decimal_number(s)) return std::nullopt;
    // The sign is taken off before from_chars and put back afterwards, so decimal_magnitude gets
    // the sign-free text it needs.
    const bool negative = s.front() == '-';
    if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
    double value = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large is not a finite number; too small to be told from 0 is 0.
        if (decimal_magnitude(s) > 0) return std::nullopt;
        value = 0;
    } else if (res.ec != std::errc{} || res.ptr != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> parse_speed_entry(std::string_view text) {
    const std::optional<double> value = parse_decimal_entry(text);
    if (!value) return std::nullopt;
    // "-3" gives 0.0; "2.5" stays 2.5.
    return *value < 0 ? 0.0 : *value;
}

bool schedule_limiting(std::string_view mode, const ScheduleState& state, double now) {
    // Both ends are inclusive, which matches the limiting branch of countdown_step.
    if (mode == "A") return state.schedule_start_timestamp <= now && now <= state.schedule_end_timestamp;
    // Reads only the flag that daily_window_step keeps, so the answer changes at that step's next
    // call, not at the clock's minute.
    if (mode == "B") return state.daily_active_state;
    // Any other mode, the empty one included, never limits.
    return false;
}

std::string hm_text(std::string_view hours, std::string_view minutes) {
    return pad2(hours) + ":" + pad2(minutes);
}

std::string local_hm(double epoch_seconds) {
    // floor rather than truncation, so -0.5 becomes second -1 and not 0.
    const std::tm local = local_calendar_time(static_cast<std::time_t>(std::floor(epoch_seconds)));
    char buf[8];
    // buf holds the five characters of "HH:MM" plus the terminator; strftime returns the count
    // without the terminator.
    const std::size_t n = std::strftime(buf, sizeof buf, "%H:%M", &local);
    return std::string(buf, n);
}

bool in_daily_window(std::string_view now_hm, std::string_view start_hm, std::string_view end_hm) {
    // Comparing texts works only with zero-padded "HH:MM", as hm_text builds them: "09:00" sorts
    // before "17:30", but "9:00" would sort after it. Across midnight, from "22:00" to "06:00",
    // the times "23:15" and "05:59" are inside and "12:00" is outside.
    if (start_hm <= end_hm) return start_hm <= now_hm && now_hm < end_hm;
    return now_hm >= start_hm || now_hm < end_hm;
}

std::pair<long long, long long> hours_minutes(long long seconds) {
    // 3725 gives 1 and 2; the 5 leftover seconds are dropped. Division truncates, so negative
    // input gives negative parts.
    return {seconds / 3600, (seconds % 3600) / 60};
}

ScheduleStep countdown_step(const CountdownSettings& settings, double now, double slider_value,
                            const std::function<double()>& global_speed_limit, ScheduleState& state,
                            std::string_view lang) {
    ScheduleStep step;
    // Both timestamps at 0 mark an unarmed countdown. With now=1000, delay 0.5 h and duration 2 h,
    // start becomes 2800 and end becomes 9000.
    if (state.schedule_start_timestamp == 0 && state.schedule_end_timestamp == 0) {
        state.schedule_start_timestamp = now + settings.delay_h * 3600;
        state.schedule_end_timestamp = state.schedule_start_timestamp + settings.duration_h * 3600;
        step.log_lines.push_back(
            "[Schedule] ⏳ Mode A countdown schedule started. Delay: " + shortest_float_text(settings.delay_h) +
            "h, Limit: " + shortest_float_text(settings.target_mb) +
            " MB/s, Duration: " + shortest_float_text(settings.duration_h) + "h");
    }
    const double start_ts = state.schedule_start_timestamp;
    const double end_ts = state.schedule_end_timestamp;
    if (now < start_ts) {
        // The callers reach this branch only with now < start, so the seconds passed in are not
        // negative.
        const auto [h, m] = hours_minutes(whole_seconds(start_ts - now));
        step.label_text = tr(lang, "sch_status_countdown", h, m);
        step.label_state = ScheduleLabelState::Waiting;
    } else if (now <= end_ts) {
        const auto [h, m] = hours_minutes(whole_seconds(end_ts - now));
        step.label_text = tr(lang, "sch_status_limiting", h, m);
        step.label_state = ScheduleLabelState::Limiting;
        // global_speed_limit is called only on the first limiting tick; later ticks keep the value
        // recorded then.
        if (!state._user_base_speed_a) state._user_base_speed_a = global_speed_limit();
        // Re-asserted whenever the slider was moved away from the target (not merely shown at the
        // step nearest to it).
        if (!slider_shows(slider_value, settings.target_mb)) step.apply_speed = settings.target_mb;
    } else {
        // If no limiting tick ran, for example when a single step jumped from before the start to
        // past the end, the current global limit is used instead.
        const double orig_speed = state._user_base_speed_a ? *state._user_base_speed_a : global_speed_limit();
        state._user_base_speed_a.reset();
        state.schedule_start_timestamp = 0;
        // With both timestamps back at 0, another call would arm a new countdown, which is why
        // clear_mode asks the caller to clear the mode.
        state.schedule_end_timestamp = 0;
        step.clear_mode = true;
        step.apply_speed = orig_speed;
        step.log_lines.push_back("[Schedule] ⏳ Mode A schedule finished. Reset settings and restored speed limit to " +
                                 fixed1_text(orig_speed) + " MB/s");
    }
    return step;
}

ScheduleStep daily_window_step(const DailyWindowSettings& settings, std::string_view now_hm,
                               const std::function<double()>& global_speed_limit, ScheduleState& state,
                               std::string_view lang) {
    ScheduleStep step;
    if (in_daily_window(now_hm, settings.start_hm, settings.end_hm)) {
        step.label_text = tr(lang, "sch_status_daily_active", settings.start_hm, settings.end_hm, settings.eco_mb);
        step.label_state = ScheduleLabelState::Limiting;
        // Recorded whenever it is missing, even while the window is already active.
        if (!state._user_base_speed_b) state._user_base_speed_b = global_speed_limit();
        if (!state.daily_active_state) {
            // Entering the window. A speed the user sets inside it then holds until it ends.
            state.daily_active_state = true;
            step.apply_speed = settings.eco_mb;
            step.log_lines.push_back("[Schedule] ⏰ Entered Mode B daily schedule (" + settings.start_hm + "~" +
                                     settings.end_hm + "), speed limit set to " + fixed1_text(settings.eco_mb) +
                                     " MB/s");
        }
        // Returns early, so while inside the window nothing below changes the flag, the saved
        // speed or the Ready label.
        return step;
    }
    // Either an active flag or a leftover saved speed causes one restore; after that both are
    // cleared, so later ticks outside the window restore nothing.
    if (state.daily_active_state || state._user_base_speed_b) {
        state.daily_active_state = false;
        const double orig_speed = state._user_base_speed_b ? *state._user_base_speed_b : global_speed_limit();
        state._user_base_speed_b.reset();
        step.apply_speed = orig_speed;
        step.log_lines.push_back("[Schedule] 🌙 Mode B daily schedule ended, speed limit restored to " +
                                 fixed1_text(orig_speed) + " MB/s");
    }
    // Set on every tick outside the window, whether or not a restore happened.
    step.label_text = tr(lang, "sch_status_daily_ready", settings.start_hm, settings.end_hm);
    step.label_state = ScheduleLabelState::Ready;
    return step;
}

}  // namespace brisvane
