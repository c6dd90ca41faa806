#include "foundation/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

namespace brisvane {
namespace {

std::mutex g_clock_mutex;
std::shared_ptr<const std::function<double()>> g_clock;

}  // namespace

double wall_time_now() {
    std::shared_ptr<const std::function<double()>> clock;
    {
        std::lock_guard lock(g_clock_mutex);
        clock = g_clock;
    }
    if (clock) return (*clock)();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void set_wall_clock(std::function<double()> clock) {
    std::lock_guard lock(g_clock_mutex);
    if (clock)
        g_clock = std::make_shared<const std::function<double()>>(std::move(clock));
    else
        g_clock.reset();
}

std::string_view local_time_text(double seconds, char (&buffer)[32]) {
    std::time_t t = static_cast<std::time_t>(std::floor(seconds));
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
