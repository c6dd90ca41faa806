// The engine on its worker: the caller never waits on a daemon that does not answer, the jobs
// keep the order in which they were asked for, and what comes back reaches the event loop only.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/engine_fakes.h"
#include "app/held_daemon.h"

namespace brisvane {
namespace {

using testing::FakeControls;
using testing::HeldDaemon;
using testing::task;

// The engine with its own worker; what it posts to the event loop waits in `posted` until the
// test runs it, as the loop would.
struct WorkerHarness {
    WorkerHarness()
        : state(testing::engine_test_config(), {}, "http://127.0.0.1:1/jsonrpc",
                [](const ConfigRecord&, std::string*) { return true; }) {
        EngineServices s = testing::idle_engine_services();
        s.post_to_loop = [this](std::function<void()> fn) {
            std::lock_guard lock(posted_mutex);
            posted.push_back(std::move(fn));
        };
        state.last_auto_scan_time = 1'800'000'000.0;
        engine = std::make_unique<SyncEngine>(state, daemon, controls, s);
    }
    // Runs what was posted so far, on this thread (the test's event loop).
    int run_posted() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(posted_mutex);
            now.swap(posted);
        }
        for (auto& fn : now) fn();
        return static_cast<int>(now.size());
    }

    AppState state;
    HeldDaemon daemon;
    FakeControls controls;
    std::mutex posted_mutex;
    std::deque<std::function<void()>> posted;
    std::unique_ptr<SyncEngine> engine;
};

TEST(EngineWorker, ADaemonHeldInMidCallKeepsNoCallerWaiting) {
    WorkerHarness h;
    h.daemon.active.push_back(task("g1", "active", "/data/Movies/a.mkv"));
    int ticks_done = 0;
    std::size_t cards = 0;
    const auto on_tick = [&](TickOutcome outcome) {
        ++ticks_done;
        cards = outcome.result.groups.size();
    };

    h.daemon.hold();
    ASSERT_TRUE(h.engine->start_tick(on_tick));
    h.daemon.wait_until_inside();  // the tick's first list call is in the daemon and held

    // All of these return while the daemon holds the tick.
    EXPECT_FALSE(h.engine->start_tick(on_tick)) << "one tick at a time";
    h.engine->toggle_group_pause("dir_movies", false);
    for (double speed : {3.0, 4.0, 6.5}) h.engine->on_speed_slider_changed(speed);
    EXPECT_EQ(h.controls.entry, "6.5");
    EXPECT_TRUE(h.daemon.recorded().empty());
    EXPECT_EQ(h.run_posted(), 0);

    h.daemon.release();
    h.engine->wait_idle();
    EXPECT_EQ(h.daemon.recorded(), (std::vector<std::string>{"pause g1", "speed " + std::to_string(6.5)}))
        << "in the order asked for, and of the speeds queued behind a held call only the last";
    EXPECT_EQ(ticks_done, 0) << "the outcome is applied on the event loop only";
    EXPECT_EQ(h.run_posted(), 1);
    EXPECT_EQ(ticks_done, 1);
    EXPECT_EQ(cards, 1u);
    EXPECT_TRUE(h.engine->start_tick(on_tick)) << "the next tick starts once this one came back";
    h.engine->wait_idle();
}

TEST(EngineWorker, NothingPostedRunsOnceTheEngineIsGone) {
    WorkerHarness h;
    int ticks_done = 0;
    ASSERT_TRUE(h.engine->start_tick([&](TickOutcome) { ++ticks_done; }));
    h.engine->wait_idle();
    h.engine.reset();
    EXPECT_EQ(h.run_posted(), 1);
    EXPECT_EQ(ticks_done, 0);
}

// At the end (the program quits) a save still waiting runs; the daemon calls still waiting go.
TEST(EngineWorker, StoppedItRunsTheJobsKeptToTheEndAndDropsTheRest) {
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false, go = false;
    std::vector<std::string> ran;  // written by the worker, read once it has ended
    auto worker = std::make_unique<EngineWorker>();
    worker->run([&] {
        std::unique_lock lock(mutex);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    });
    worker->run([&] { ran.push_back("daemon call"); });
    worker->run_to_the_end([&] { ran.push_back("save"); });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return inside; });
    }
    worker->stop();
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    cv.notify_all();
    worker.reset();
    EXPECT_EQ(ran, std::vector<std::string>{"save"});
}

}  // namespace
}  // namespace brisvane
