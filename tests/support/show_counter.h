#pragma once
// Counts the show requests that reached a listener of the single-instance channel (its action
// runs on the listener's own thread).
#include <functional>
#include <mutex>

namespace brisvane::testing {

class ShowCounter {
public:
    std::function<void()> action() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
        };
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    int count_ = 0;
};

}  // namespace brisvane::testing
