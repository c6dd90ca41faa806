#pragma once
// The thread on which the engine talks to the daemon and writes the history, so that the event
// loop never waits on either. Jobs run one at a time in the order they were given: a pause
// queued after a tick acts after that tick, a speed sent after another arrives after it.
//
// Uses a mutex and a condition variable only (std::latch and atomic::wait hang under Wine).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace brisvane {

// Where the engine runs its jobs. EngineWorker is the program's; tests that check the engine's
// decisions run jobs in place (InlineJobRunner).
class JobRunner {
public:
    virtual ~JobRunner() = default;
    // Runs `job` after every job given before it.
    virtual void run(std::function<void()> job) = 0;
    // As run, and the job runs also when the runner is stopped before its turn (a save of what
    // was recorded).
    virtual void run_to_the_end(std::function<void()> job) = 0;
    // As run, but a job of the same `kind` still waiting at the end of the queue is replaced
    // rather than followed: of a slider dragged while the daemon is slow, only the last value is
    // sent. A waiting job of that kind with others queued behind it stays, so order holds.
    virtual void run_latest(const std::string& kind, std::function<void()> job) = 0;
    // Waits until every job given so far has run (tests, benchmarks; the event loop never waits).
    virtual void wait_idle() = 0;
};

class InlineJobRunner final : public JobRunner {
public:
    void run(std::function<void()> job) override { job(); }
    void run_to_the_end(std::function<void()> job) override { job(); }
    void run_latest(const std::string&, std::function<void()> job) override { job(); }
    void wait_idle() override {}
};

class EngineWorker final : public JobRunner {
public:
    EngineWorker();
    // stop(), then waits for the thread to end.
    ~EngineWorker() override;
    // Drops the waiting jobs except those given by run_to_the_end; the thread ends once the job
    // in progress and those have run. Jobs given later run as before.
    void stop();
    EngineWorker(const EngineWorker&) = delete;
    EngineWorker& operator=(const EngineWorker&) = delete;

    void run(std::function<void()> job) override;
    void run_to_the_end(std::function<void()> job) override;
    void run_latest(const std::string& kind, std::function<void()> job) override;

    void wait_idle() override;

private:
    struct Job {
        std::string kind;
        std::function<void()> fn;
        bool to_the_end = false;
    };
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace brisvane
