#pragma once
// The clocks of the foundation, each replaceable in tests:
// - the wall clock (seconds since the epoch, fractional): for what is stated in calendar time
//   (records' times, retention, the daily speed window);
// - the steady clock (seconds, fractional, from an unspecified start): for what paces the program
//   (the polling tick, a countdown). It never moves when the wall clock is set back or forth.
#include <functional>
#include <string_view>

namespace brisvane {

double wall_time_now();

// Replaces the clock; an empty function restores the system clock.
void set_wall_clock(std::function<double()> clock);

double steady_time_now();

// Replaces the steady clock; an empty function restores the system's (std::chrono::steady_clock).
void set_steady_clock(std::function<double()> clock);

// "%Y-%m-%d %H:%M:%S" of `seconds` in local time.
std::string_view local_time_text(double seconds, char (&buffer)[32]);

}  // namespace brisvane
