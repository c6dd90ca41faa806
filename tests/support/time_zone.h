#pragma once
// Sets the process's time zone (TZ) for the life of the object: the C library's local time then
// follows it. A POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3") needs no time zone database.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace brisvane::testing {

class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace brisvane::testing
