/*
 * Gives wall and steady time as fractional seconds, and lets tests replace either clock with their
 * own function. Each replacement is held in a shared pointer, and a mutex guards both setting it
 * and reading it. When no replacement is set, the system clock answers.
 */
#include "foundation/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/local_time.h"

namespace brisvane {
namespace {

using ClockFunction = std::shared_ptr<const std::function<double()>>;

std::mutex g_clock_mutex;
ClockFunction g_wall_clock;
ClockFunction g_steady_clock;

// Copies the pointer under the lock and calls the function after the lock is released, so a
// concurrent replace cannot free the function while it runs.
ClockFunction replacement(const ClockFunction& which) {
    std::lock_guard lock(g_clock_mutex);
    return which;
}

void replace(ClockFunction& which, std::function<double()> clock) {
    std::lock_guard lock(g_clock_mutex);
    // An empty function resets the pointer to null, and the *_now functions then fall back to
    // std::chrono.
    if (clock) which = std::make_shared<const std::function<double()>>(std::move(clock));
    else which.reset();
}

}  // namespace

double wall_time_now() {
    if (const ClockFunction clock = replacement(g_wall_clock)) return (*clock)();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void set_wall_clock(std::function<double()> clock) {
    replace(g_wall_clock, std::move(clock));
}

double steady_time_now() {
    if (const ClockFunction clock = replacement(g_steady_clock)) return (*clock)();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void set_steady_clock(std::function<double()> clock) {
    replace(g_steady_clock, std::move(clock));
}

std::string_view local_time_text(double seconds, char (&buffer)[32]) {
    // Floors rather than truncates, so 12.9 gives 12 and -1.5 gives -2.
    return format_local_time(static_cast<std::time_t>(std::floor(seconds)), buffer);
}

}  // namespace brisvane
