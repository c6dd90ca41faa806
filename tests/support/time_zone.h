#pragma once
// Sets the process's time zone (TZ) for the life of the object: the C library's local time then
// follows it. A POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3") needs no time zone database.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/environment.h"

namespace brisvane::testing {

class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        set_env("TZ", tz);
        apply();
    }
    ~TimeZone() {
        if (old_) set_env("TZ", *old_);
        else unset_env("TZ");
        apply();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void apply() {
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }
    std::optional<std::string> old_;
};

}  // namespace brisvane::testing
