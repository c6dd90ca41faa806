// The polling tick without a display: a daemon of the test's own, an injected clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "app/engine_fakes.h"
#include "support/log_capture.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using testing::EngineHarness;
using testing::task;

std::vector<std::string> keys_of(const TickResult& r) {
    std::vector<std::string> keys;
    for (const auto& [key, group] : r.groups.entries()) keys.push_back(key);
    return keys;
}

TEST(AutomaticScan, StartsOnlyWhenSyncIsOnEnabledIdleAndDue) {
    const struct {
        const char* what;
        bool sync_on, enabled, running;
        double elapsed;
        bool starts;
        double wall_shift = 0;  // the wall clock set back or on meanwhile
    } cases[] = {
        {"due", true, true, false, 600, true},
        {"not yet due", true, true, false, 599.9, false},
        {"due, the wall clock set back an hour", true, true, false, 600, true, -3600},
        {"not yet due, the wall clock set on an hour", true, true, false, 599.9, false, 3600},
        {"sync off, however long ago", false, true, false, 1e9, false},
        {"automatic scans disabled", true, false, false, 1e9, false},
        {"a pass still runs", true, true, true, 1e9, false},
    };
    // Sync off, scans disabled, or a pass still running each block the scan, even after 1e9
    // seconds.
    for (const auto& c : cases) {
        EngineHarness h;
        h.store("auto_scan_enabled", c.enabled);
        h.state.auto_sync_active = c.sync_on;
        h.state.scan_in_progress = c.running;
        const double before = h.state.last_auto_scan_time;
        h.now = before + c.elapsed;
        h.wall_shift = c.wall_shift;
        h.engine.poll_tick();
        EXPECT_EQ(h.scans, c.starts ? 1 : 0) << c.what;
        // A started scan stamps last_auto_scan_time with the tick's own h.now. A skipped scan
        // leaves the stamp untouched, so the elapsed time keeps growing.
        EXPECT_EQ(h.state.last_auto_scan_time, c.starts ? h.now : before) << c.what;
    }
}

// A tick during a running pass queues nothing. The hour that went by still counts, so the first
// tick after the pass ends (1.2 seconds later) starts the scan. The tick right after that is given
// no added time, and it finds the freshly stamped interval not yet due.
TEST(AutomaticScan, FollowsAtTheFirstTickAfterThePassEnds) {
    EngineHarness h;
    h.state.auto_sync_active = true;
    h.state.scan_in_progress = true;
    h.now += 3600;
    h.engine.poll_tick();
    EXPECT_EQ(h.scans, 0);
    h.state.scan_in_progress = false;
    h.now += 1.2;
    h.engine.poll_tick();
    EXPECT_EQ(h.scans, 1);
    h.engine.poll_tick();
    EXPECT_EQ(h.scans, 1) << "the interval starts again";
}

// The task lists three URIs, but only two are distinct, because the first and third are equal.
// History is keyed by URL, so the duplicate collapses into one record.
TEST(FinishedDownloads, RecordedOnceUnderEachUrlThenDropped) {
    EngineHarness h;
    auto done = task(
        "g1", "complete", "/data/Season 1/e01.mkv",
        {"http://h/dav/Season%201/e01.mkv", "http://mirror/dav/Season%201/e01.mkv", "http://h/dav/Season%201/e01.mkv"});
    // 1572864 bytes is 1.5 times 1048576, which is where the event's size_mb of 1.5 comes from.
    done.total_length = "1572864";
    h.daemon.stopped = {done};
    h.daemon.keep_results = true;  // the drop fails: the next tick meets the task again
    const TickResult first = h.engine.poll_tick();

    ASSERT_EQ(h.state.downloaded_history.size(), 2u);
    const HistoryRecord& r = h.state.downloaded_history.at("http://h/dav/Season%201/e01.mkv");
    EXPECT_EQ(r.number("size_bytes"), 1572864);
    // rel_path is the URL's path without host and leading slash, with %20 decoded to a space:
    // /dav/Season%201/e01.mkv becomes dav/Season 1/e01.mkv.
    EXPECT_EQ(r.text("rel_path"), "dav/Season 1/e01.mkv");
    EXPECT_EQ(r.number("timestamp"), h.now);
    // Both records of the one task share completed_time, so they are written from a single moment.
    EXPECT_EQ(h.state.downloaded_history.at("http://mirror/dav/Season%201/e01.mkv").text("completed_time"),
              r.text("completed_time"));
    // One save for the tick, not one per URL.
    EXPECT_EQ(h.history_saves, 1);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].first, "download_complete");
    EXPECT_EQ(h.events[0].second, (Json{{"size_mb", 1.5}}));
    // The drop is requested by gid, once in this tick.
    EXPECT_EQ(h.daemon.calls_starting("remove_download_result"), std::vector<std::string>{"remove_download_result g1"});
    EXPECT_TRUE(first.groups.empty()) << "a finished task leaves its card in the same tick";
    // g1 joins ignored_gids, and the second tick, which meets it again through keep_results,
    // neither records it nor raises an event.
    EXPECT_TRUE(h.state.ignored_gids.count("g1"));

    // The 1.2-second step lets the timestamp check tell the two ticks apart: the record keeps the
    // first tick's time, h.now - 1.2.
    h.now += 1.2;
    h.engine.poll_tick();
    EXPECT_EQ(h.history_saves, 1) << "not recorded twice";
    EXPECT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.state.downloaded_history.at("http://h/dav/Season%201/e01.mkv").number("timestamp"), h.now - 1.2);
    // Although g1 is ignored for recording, the tick still asks the daemon to drop its result
    // again.
    EXPECT_EQ(h.daemon.calls_starting("remove_download_result").size(), 2u) << "the drop is tried again";
}

// Five finished tasks in one tick give one save holding 6 records (the old one plus five), one
// event per task and one drop per task.
TEST(FinishedDownloads, OneSaveAndOneEventPerTaskForSeveral) {
    HistoryMap old;
    old.insert_or_assign("http://h/old", make_history_record("http://h/old", 1.0, 1));
    EngineHarness h(testing::engine_test_config(), old);
    for (int i = 0; i < 5; ++i)
        h.daemon.stopped.push_back(
            task("g" + std::to_string(i), "complete", "/data/f", {"http://h/f" + std::to_string(i)}));
    h.engine.poll_tick();
    EXPECT_EQ(h.history_saves, 1);
    EXPECT_EQ(h.saved_history_sizes.back(), 6u);
    EXPECT_EQ(h.events.size(), 5u);
    EXPECT_EQ(h.daemon.calls_starting("remove_download_result").size(), 5u);
    // The fake daemon's own stopped list is empty after the five drops.
    EXPECT_TRUE(h.daemon.tell_stopped(0, 1000).empty());
    EXPECT_EQ(h.state.downloaded_history.begin()->first, "http://h/old") << "older records keep their place";
}

// Each test gets its own temporary folder with a Movies subfolder, named with a random number so
// that runs don't share it. TearDown removes the whole tree.
class FailedTasks : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("brisvane-failed-" + std::to_string(rd()));
        fs::create_directories(dir_ / "Movies");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes size bytes of 'x' at rel and returns the full path. The ofstream is a temporary, so
    // the file is closed before the path is returned.
    std::string file(const std::string& rel, std::size_t size) {
        std::ofstream(dir_ / rel, std::ios::binary) << std::string(size, 'x');
        return (dir_ / rel).string();
    }
    // Copies the test config and changes only the first profile's local_download_path, so the
    // daemon's paths fall under this folder.
    ConfigRecord config() {
        ConfigRecord c = testing::engine_test_config();
        ProfileRecord profile = c.profiles().at(0);
        profile.local_download_path = dir_.string();
        c.replace_profile(0, profile);
        return c;
    }
    fs::path dir_;
};

// A task with status error counts as finished only when its code is "1" and the file at its path
// has bytes and no control file beside it. A recorded task is dropped and leaves no card. The
// others stay shown in the dir_movies group. No case raises an analytics event.
TEST_F(FailedTasks, CountAsFinishedOnlyWithCodeOneAndAWholeFile) {
    const std::string whole = file("Movies/whole.mkv", 10);
    const std::string partial = file("Movies/partial.mkv", 10);
    // This one-byte file named after partial.mkv with a .aria2 suffix marks it unfinished, even
    // though the file itself has 10 bytes.
    file("Movies/partial.mkv.aria2", 1);
    const std::string empty = file("Movies/empty.mkv", 0);
    const struct {
        const char* what;
        std::string path;
        const char* code;
        bool recorded;
    } cases[] = {
        {"code 1, whole file", whole, "1", true},
        {"control file beside it", partial, "1", false},
        {"empty file", empty, "1", false},
        {"another code", whole, "13", false},
    };
    for (const auto& c : cases) {
        EngineHarness h(config());
        auto failed = task("e1", "error", c.path, {"http://h/x"});
        failed.error_code = c.code;
        h.daemon.stopped = {failed};
        const TickResult r = h.engine.poll_tick();
        EXPECT_EQ(h.state.downloaded_history.contains("http://h/x"), c.recorded) << c.what;
        EXPECT_EQ(h.history_saves, c.recorded ? 1 : 0) << c.what;
        EXPECT_TRUE(h.events.empty()) << c.what << ": no analytics event for a failed task";
        EXPECT_EQ(h.daemon.calls_starting("remove_download_result").size(), c.recorded ? 1u : 0u) << c.what;
        EXPECT_EQ(keys_of(r), c.recorded ? std::vector<std::string>{} : std::vector<std::string>{"dir_movies"})
            << c.what;
    }
}

// e1 and w1 are ignored, so neither is shown. The removed r1 isn't shown either. No command at all
// reaches the daemon, so the ignored failed task is not dropped.
TEST_F(FailedTasks, IgnoredOnesAreNeitherShownNorDropped) {
    EngineHarness h(config());
    auto failed = task("e1", "error", file("Movies/a.mkv", 0), {"http://h/a"});
    failed.error_code = "1";
    h.daemon.stopped = {failed, task("r1", "removed", "/data/b")};
    h.daemon.waiting = {task("w1", "waiting", "/data/c")};
    h.state.ignored_gids = {"e1", "w1"};
    const TickResult r = h.engine.poll_tick();
    EXPECT_TRUE(r.groups.empty());
    EXPECT_TRUE(h.daemon.calls.empty());
}

TEST_F(FailedTasks, AFailingStepKeepsWhatWasDoneAndSavesIt) {
    // A size query that fails (the "file" is a folder) ends the tick's work at that task.
    fs::create_directories(dir_ / "Movies" / "folder.mkv");
    // A folder at the task's path makes the size query throw.
    auto odd = task("e1", "error", (dir_ / "Movies" / "folder.mkv").string(), {"http://h/odd"});
    odd.error_code = "1";
    EngineHarness h(config());
    h.daemon.stopped = {task("g1", "complete", "/data/a", {"http://h/a"}), odd,
                        task("g2", "complete", "/data/b", {"http://h/b"})};
    // The filesystem_error leaves poll_tick. g1, met before e1, is kept, saved and dropped. g2,
    // after e1, is never reached.
    EXPECT_THROW(h.engine.poll_tick(), fs::filesystem_error);
    EXPECT_TRUE(h.state.downloaded_history.contains("http://h/a"));
    EXPECT_FALSE(h.state.downloaded_history.contains("http://h/b"));
    EXPECT_EQ(h.history_saves, 1) << "what was recorded before the failure is saved";
    EXPECT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.daemon.calls_starting("remove_download_result"), std::vector<std::string>{"remove_download_result g1"});

    // The second tick meets the same three tasks. It skips g1 and throws again at e1. Passing
    // what() to log_polling_failure writes one line with the expected prefix.
    testing::LogCapture log;
    try {
        h.engine.poll_tick();
    } catch (const std::exception& e) {
        log_polling_failure(e.what());
    }
    EXPECT_EQ(log.count_starting_with("Exception during UI polling loop: "), 1u);
    EXPECT_EQ(h.events.size(), 1u) << "g1 is not recorded twice";
}

// Cards come in this order: failed tasks, then active, then waiting and paused. A task in a folder
// under /data joins dir_ plus the folder name in lower case. A loose file there, or any path
// elsewhere, gets file_ plus its gid. w1 joins the dir_a card that a1 made, so dir_a keeps its
// active position and holds two tasks.
TEST(ShownTasks, FailedFirstThenActiveThenWaitingWithTheirSpeed) {
    EngineHarness h;
    auto failed = task("e1", "error", "/data/C/x");
    failed.error_code = "2";
    auto a = task("a1", "active", "/data/A/1");
    a.download_speed = "1048576";
    auto b = task("a2", "active", "/data/loose.bin");
    b.download_speed = "524288";
    h.daemon.stopped = {failed};
    h.daemon.active = {a, b};
    h.daemon.waiting = {task("w1", "waiting", "/data/A/2"), task("w2", "paused", "/elsewhere/B/3")};
    const TickResult r = h.engine.poll_tick();
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"dir_c", "dir_a", "file_a2", "file_w2"}));
    EXPECT_EQ(r.groups.find("dir_a")->tasks.size(), 2u);
    // 1048576 + 524288 = 1572864 bytes per second, shown as 1.5 MB/s by dividing by 1048576.
    EXPECT_EQ(r.total_speed_bytes, 1572864u);
    EXPECT_EQ(r.total_speed_text, "Total Speed: 1.5 MB/s");
}

// An unreachable daemon gives an empty result with zero speed. The next tick after it answers
// again shows its tasks with no other reset.
TEST(ShownTasks, DaemonUnreachableShowsNothing) {
    EngineHarness h;
    h.daemon.active = {task("a1", "active", "/data/A/1")};
    h.daemon.down = true;
    const TickResult r = h.engine.poll_tick();
    EXPECT_TRUE(r.groups.empty());
    EXPECT_EQ(r.total_speed_text, "Total Speed: 0.0 MB/s");
    h.daemon.down = false;
    EXPECT_EQ(keys_of(h.engine.poll_tick()), std::vector<std::string>{"dir_a"});
}

// The replies carry missing fields and text that doesn't parse as a number. The tick carries on: a
// bad number counts as missing and is logged once per task. The gid-less tasks log one line
// between them. The no_gid task is still recorded under its URL, and bare in the active list is
// shown as "file_".
TEST(BadReplies, MissingKeysOddNumbersForeignPathsNoCrashNothingTwice) {
    HistoryMap old;
    old.insert_or_assign("http://h/kept", make_history_record("http://h/kept", 1.0, 7));
    EngineHarness h(testing::engine_test_config(), old);
    DaemonTaskRecord bare;  // no gid, no status, no files, no numbers
    DaemonTaskRecord no_gid = task("", "complete", "/data/x", {"http://h/no-gid"});
    auto odd = task("o1", "complete", "/data/y", {"http://h/odd"});
    odd.total_length = "lots";
    auto odd_active = task("o2", "active", "/somewhere/else/z.bin");
    // Neither "-1" nor "1.5e3" is taken as a number, so a sign or an exponent is enough to make a
    // value count as missing. The total speed stays 0.
    odd_active.completed_length = "-1";
    odd_active.download_speed = "1.5e3";
    h.daemon.stopped = {bare, no_gid, odd};
    h.daemon.active = {bare, odd_active};
    h.daemon.keep_results = true;  // the daemon keeps reporting them
    testing::LogCapture log;
    TickResult r = h.engine.poll_tick();
    EXPECT_EQ(h.state.downloaded_history.at("http://h/odd").number("size_bytes"), 0)
        << "an odd length counts as missing";
    EXPECT_TRUE(h.state.downloaded_history.contains("http://h/no-gid"));
    EXPECT_TRUE(h.state.downloaded_history.contains("http://h/kept"));
    // The stopped tasks leave no card. Only the two active entries show, and bare's empty gid
    // gives the key "file_".
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"file_", "file_o2"}));
    EXPECT_EQ(r.total_speed_bytes, 0u);
    EXPECT_EQ(log.count_starting_with("Daemon task o1 reports values that are not numbers (totalLength)"), 1u);
    EXPECT_EQ(
        log.count_starting_with("Daemon task o2 reports values that are not numbers (completedLength, downloadSpeed)"),
        1u);
    EXPECT_EQ(log.count_starting_with("Daemon reported a task without a gid"), 1u);

    // The daemon reports the same tasks again.
    const auto saves = h.history_saves;
    const auto events = h.events.size();
    // The same replies again bring no save and no event, and the three log lines stay three. Each
    // warning is given once per task, not once per tick.
    r = h.engine.poll_tick();
    EXPECT_EQ(h.history_saves, saves) << "nothing recorded twice";
    EXPECT_EQ(h.events.size(), events);
    EXPECT_EQ(log.records().size(), 3u) << "each odd task is reported once";
}

// There are 10000 finished tasks plus the kept record, which makes 10001 history entries. The
// cards are the 50 dir_d folders shared by the active tasks (i % 50) plus one file_ card per
// waiting task lying directly in /data: 10050.
TEST(BadReplies, TenThousandTasksInEachList) {
    HistoryMap old;
    old.insert_or_assign("http://h/kept", make_history_record("http://h/kept", 1.0, 7));
    EngineHarness h(testing::engine_test_config(), old);
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        h.daemon.stopped.push_back(
            task("s" + n, "complete", "/data/D" + std::to_string(i % 50) + "/f" + n, {"http://h/f" + n}));
        h.daemon.active.push_back(task("a" + n, "active", "/data/D" + std::to_string(i % 50) + "/a" + n));
        h.daemon.waiting.push_back(task("w" + n, "waiting", "/data/w" + n));
    }
    h.daemon.keep_results = true;  // the daemon reports them again at the next tick
    const TickResult r = h.engine.poll_tick();
    EXPECT_EQ(h.state.downloaded_history.size(), 10001u);
    EXPECT_EQ(h.history_saves, 1);
    EXPECT_EQ(h.events.size(), 10000u);
    EXPECT_EQ(r.groups.size(), 50u + 10000u);
    // With keep_results the daemon lists all 10000 again. None is saved twice and the count stays
    // the same.
    h.engine.poll_tick();
    EXPECT_EQ(h.history_saves, 1);
    EXPECT_EQ(h.state.downloaded_history.size(), 10001u);
}

// A crawler thread reads the history under the lock; the tick must not write it meanwhile.
TEST(HistoryLock, TheTickWritesTheHistoryOnlyUnderTheLock) {
    EngineHarness h;
    for (int i = 0; i < 100; ++i)
        h.daemon.stopped.push_back(
            task("g" + std::to_string(i), "complete", "/data/f", {"http://h/" + std::to_string(i)}));
    // The test thread holds data_lock the way a reader would. After 300 ms the tick is expected to
    // be still blocked, with the history untouched.
    std::unique_lock reader(h.state.data_lock);
    // std::launch::async runs the tick on its own thread. tick.get() after unlocking waits for it
    // and rethrows anything it threw.
    auto tick = std::async(std::launch::async, [&] { h.engine.poll_tick(); });
    EXPECT_EQ(tick.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(h.state.downloaded_history.empty()) << "written while a reader held the lock";
    reader.unlock();
    tick.get();
    EXPECT_EQ(h.state.downloaded_history.size(), 100u);
}

}  // namespace
}  // namespace brisvane
