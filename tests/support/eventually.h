#pragma once
// Waiting in tests for something another process or thread does.
#include <chrono>
#include <functional>
#include <thread>

namespace brisvane::testing {

// Asks `condition` every `step` until it holds or `limit` has passed; then its last answer.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(15),
                       std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(step);
    }
    return condition();
}

}  // namespace brisvane::testing
