#pragma once
// The speed limit's texts and the two speed schedules: mode "A", a one-shot countdown (a delay,
// then a limit for a while), and mode "B", a daily window of local wall-clock time. The
// decisions here are pure: the caller reads the settings, gives the time, and carries out the
// step that comes back (label, speed, saved settings, log line).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisvane {

// The state of the two speed schedules, in memory only (shared by the polling tick and the
// advanced settings dialog).
struct ScheduleState {
    double schedule_start_timestamp = 0;  // seconds since the epoch; both 0 = countdown not armed
    double schedule_end_timestamp = 0;
    bool daily_active_state = false;  // the daily window is being applied
    // The user's limit (MB/s) recorded when a schedule took over; present only while needed.
    std::optional<double> _user_base_speed_a{};
    std::optional<double> _user_base_speed_b{};
};

// The slider's range: 0 to 20 MB/s.
inline constexpr double SPEED_SLIDER_MAX = 20.0;

// Where the slider shows a speed: the speed, at most 20.
double slider_position(double speed_mb_s);

// The slider moves in steps of 0.1 MB/s: a speed between two steps (7.25) is shown at the
// nearer one. True when `slider_value` is where the slider shows `speed_mb_s`, that is within
// half a step of slider_position(speed_mb_s).
inline constexpr double SPEED_SLIDER_STEP = 0.1;
bool slider_shows(double slider_value, double speed_mb_s);

// A speed limit as the entry shows it: one decimal above 0 ("7.5", "25.0"), else "0".
std::string speed_text(double speed_mb_s);

// A typed number: the text without white space at either end read as a decimal number (digits
// with an optional sign, point and exponent). Nothing for anything else (empty, letters, NaN,
// infinity, a number too large to be finite); a number too small to be told from 0 is 0.
std::optional<double> parse_decimal_entry(std::string_view text);

// A typed speed: parse_decimal_entry, a negative number giving 0.
std::optional<double> parse_speed_entry(std::string_view text);

// True while a schedule holds the limit: mode "A" with start <= now <= end, or mode "B" inside
// its window.
bool schedule_limiting(std::string_view mode, const ScheduleState& state, double now);

// "HH:MM" from hour and minute texts, each padded on the left with zeros to two characters.
std::string hm_text(std::string_view hours, std::string_view minutes);

// The local wall-clock time of `epoch_seconds` as "HH:MM" (00 to 23), by the C library's time
// zone rules.
std::string local_hm(double epoch_seconds);

// The daily window compares "HH:MM" texts: start <= now < end, or, for a window across
// midnight (start > end), now >= start or now < end. Equal start and end make an empty window.
bool in_daily_window(std::string_view now_hm, std::string_view start_hm, std::string_view end_hm);

// Whole hours and the minutes beyond them of a number of seconds (5400 -> 1, 30).
std::pair<long long, long long> hours_minutes(long long seconds);

// What the schedule label tells besides its text (the window gives each its colour): a countdown
// waiting for its start, a schedule holding the limit, the daily window waiting for its hour.
enum class ScheduleLabelState { Waiting, Limiting, Ready };

// What one schedule step asks of the caller, in this order: show the label; when
// `clear_mode`, store an empty `schedule_active_mode` and save the settings; when
// `apply_speed`, put the slider at slider_position(speed) and apply the speed as the slider's
// handler does (which stores it only when no schedule is limiting); log `log_lines` at INFO.
// The schedule state has already been updated.
struct ScheduleStep {
    std::string label_text;
    std::optional<ScheduleLabelState> label_state;  // nothing: the label keeps its colour
    bool clear_mode = false;
    std::optional<double> apply_speed;
    std::vector<std::string> log_lines;
};

// Mode "A". `global_speed_limit` is read only when the user's limit must be recorded or
// restored. `lang` is the language of the label's text.
struct CountdownSettings {
    double delay_h = 0, target_mb = 8, duration_h = 4;
};
ScheduleStep countdown_step(const CountdownSettings& settings, double now, double slider_value,
                            const std::function<double()>& global_speed_limit, ScheduleState& state,
                            std::string_view lang);

// Mode "B", with `now_hm` the local wall-clock time of this moment.
struct DailyWindowSettings {
    std::string start_hm, end_hm;
    double eco_mb = 8;
};
ScheduleStep daily_window_step(const DailyWindowSettings& settings, std::string_view now_hm,
                               const std::function<double()>& global_speed_limit, ScheduleState& state,
                               std::string_view lang);

}  // namespace brisvane
