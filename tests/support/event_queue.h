#pragma once
// The program's event thread in miniature, for tests of code that hands work from its own threads
// to another: texts posted from any thread, taken in order by the thread that waits for them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace brisvane::testing {

class EventQueue {
public:
    void post(std::string what) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(what));
        }
        cv_.notify_all();
    }
    // The next event, or "" when none comes within `limit`.
    std::string next(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return !events_.empty(); })) return "";
        std::string e = events_.front();
        events_.pop_front();
        return e;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> events_;
};

}  // namespace brisvane::testing
