#pragma once
// The wall clock of the foundation (seconds since the epoch, fractional), replaceable in tests.
#include <functional>
#include <string_view>

namespace brisvane {

double wall_time_now();

// Replaces the clock; an empty function restores the system clock.
void set_wall_clock(std::function<double()> clock);

// "%Y-%m-%d %H:%M:%S" of `seconds` in local time.
std::string_view local_time_text(double seconds, char (&buffer)[32]);

}  // namespace brisvane
