#pragma once
// A daemon of the test's own (support/fake_daemon.h) whose list calls the test can hold in
// mid-call.
//
//   HeldDaemon d;  d.hold();  ...start a tick...;  d.wait_until_inside();  ...;  d.release();
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_daemon.h"

namespace brisvane::testing {

// The first list call of a tick (tell_active) waits, inside the daemon, until the test lets it
// go. The other calls are recorded as FakeDaemon records them, under its lock: recorded() may be
// read while the engine's worker runs.
class HeldDaemon : public FakeDaemon {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        cv_.notify_all();
    }
    // Waits until a list call is inside the daemon and held.
    void wait_until_inside() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return inside_; });
    }
    std::vector<std::string> recorded() const { return calls_starting(""); }

    std::vector<DaemonTaskRecord> tell_active() override {
        {
            std::unique_lock lock(mutex_);
            inside_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return !held_; });
            inside_ = false;
        }
        return FakeDaemon::tell_active();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool held_ = false, inside_ = false;
};

}  // namespace brisvane::testing
