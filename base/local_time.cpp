/*
 * Breaks a time_t into local calendar time with the platform's reentrant call, then formats it as
 * a stamp into the caller's 32-byte buffer.
 */
#include "base/local_time.h"

namespace brisvane {

std::tm local_calendar_time(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

std::string_view format_local_time(std::time_t t, char (&buffer)[32]) {
    const std::tm local = local_calendar_time(t);
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string_view(buffer, n);
}

}  // namespace brisvane
