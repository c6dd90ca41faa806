#include "foundation/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/local_time.h"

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
    if (clock) g_clock = std::make_shared<const std::function<double()>>(std::move(clock));
    else g_clock.reset();
}

std::string_view local_time_text(double seconds, char (&buffer)[32]) {
    return format_local_time(static_cast<std::time_t>(std::floor(seconds)), buffer);
}

}  // namespace brisvane
