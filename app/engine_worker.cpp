/*
 * Runs queued jobs on one background thread, first in, first out. `mutex_` guards the queue and
 * both flags. `wake_` wakes the thread for new work or a stop, and `idle_` wakes `wait_idle`
 * callers once the queue is empty and no job runs. After `stop`, only jobs marked `to_the_end`,
 * plus any queued later, still run before the thread leaves its loop.
 */
#include "app/engine_worker.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace brisvane {

// The thread starts in the initializer list, and it is declared last, so the queue and flags it
// touches already exist.
EngineWorker::EngineWorker() : thread_([this] { loop(); }) {}

EngineWorker::~EngineWorker() {
    stop();
    thread_.join();
}

void EngineWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Jobs queued by `run_to_the_end` survive the stop, such as a history save.
        std::erase_if(jobs_, [](const Job& job) { return !job.to_the_end; });
    }
    wake_.notify_all();
}

void EngineWorker::run(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::string(), std::move(job)});
    }
    wake_.notify_one();
}

void EngineWorker::run_to_the_end(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::string(), std::move(job), true});
    }
    wake_.notify_one();
}

void EngineWorker::run_latest(const std::string& kind, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // Only the last queued job is compared, so a matching job with others behind it is never
        // replaced and the order holds.
        if (!jobs_.empty() && jobs_.back().kind == kind) jobs_.back().fn = std::move(job);
        else jobs_.push_back({kind, std::move(job)});
    }
    wake_.notify_one();
}

void EngineWorker::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void EngineWorker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The loop leaves only when stopped and the queue is empty, so jobs kept by `stop` still
        // run.
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) break;  // stopped, and nothing left to run
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The lock is released while the job runs, so other threads and the job itself can queue
        // more work.
        lock.unlock();
        try {
            job.fn();
        } catch (const std::exception& e) {
            log_error(std::string("Error in engine job: ") + e.what());
        } catch (...) {
            log_error("Error in engine job");
        }
        job.fn = nullptr;  // what it held goes before the next job starts
        lock.lock();
        busy_ = false;
        // `wait_idle` is woken only when nothing is left to run.
        if (jobs_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace brisvane
