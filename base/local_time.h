#pragma once
// Local-time stamps of the logger and the settings files (part of the logger core library).
#include <ctime>
#include <string_view>

namespace brisvane {

// `t` broken down in local time (the C library's time zone rules, TZ included).
std::tm local_calendar_time(std::time_t t);

// "%Y-%m-%d %H:%M:%S" of `t` in local time, written into `buffer`.
std::string_view format_local_time(std::time_t t, char (&buffer)[32]);

}  // namespace brisvane
