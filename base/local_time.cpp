#include "base/local_time.h"

namespace brisvane {

std::string_view format_local_time(std::time_t t, char (&buffer)[32]) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string_view(buffer, n);
}

}  // namespace brisvane
