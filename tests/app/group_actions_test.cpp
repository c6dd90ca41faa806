// The card actions, the sync switch, the clearing of the history and the saved transfer
// settings, without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/engine_fakes.h"
#include "foundation/work_dir.h"
#include "support/log_capture.h"

namespace brisvane {
namespace {

using testing::EngineHarness;
using testing::task;

// P2 is a copy of P1 that downloads into /backup, so a group key can gather tasks from the folders
// of both profiles.
ConfigRecord two_profiles() {
    ConfigRecord config = testing::engine_test_config();
    ProfileRecord second = config.profiles().at(0);
    second.name = "P2";
    second.local_download_path = "/backup";
    config.append_profile(second);
    return config;
}

TEST(GroupPause, ActsOnTheQueuedAndRunningTasksOfTheGroupOnly) {
    const struct {
        const char* what;
        bool card_paused;
        const char* call;
    } cases[] = {{"shown running (one of three paused): pause all", false, "pause"},
                 {"shown paused: resume all", true, "unpause"}};
    for (const auto& c : cases) {
        EngineHarness h(two_profiles());
        // "/data/Movies", "/data/movies" and "/backup/MOVIES" all fall in "dir_movies", so the key
        // ignores case and spans both profiles. "/data/Other/1" is in another group and gets no
        // call.
        h.daemon.active = {task("a1", "active", "/data/Movies/1.mkv"), task("x1", "active", "/data/Other/1")};
        h.daemon.waiting = {task("w1", "paused", "/data/movies/2.mkv"), task("w2", "waiting", "/backup/MOVIES/3.mkv")};
        auto failed = task("e1", "error", "/data/Movies/4.mkv");
        // The failed task belongs to the group but is stopped, and only active and waiting tasks
        // are paused or resumed.
        h.daemon.stopped = {failed};
        h.engine.toggle_group_pause("dir_movies", c.card_paused);
        const std::string v = c.call;
        // Calls come in list order: the active tasks first, then the waiting ones. The verb
        // follows the card's shown state, not the state of each task.
        EXPECT_EQ(h.daemon.calls, (std::vector<std::string>{v + " a1", v + " w1", v + " w2"})) << c.what;
    }
}

TEST(GroupRemove, RemovesEveryTaskOfTheKeyFromBothProfilesAndHidesThem) {
    EngineHarness h(two_profiles());
    // Failed and complete tasks of the group are removed too, not only the queued and running
    // ones.
    auto failed = task("e1", "error", "/data/Movies/3.mkv", {"http://h/3"});
    failed.error_code = "2";
    auto finished = task("c1", "complete", "/backup/movies/4.mkv", {"http://h/4"});  // finished after the last tick
    h.daemon.active = {task("a1", "active", "/data/Movies/1.mkv"), task("x1", "active", "/data/Other/1")};
    h.daemon.waiting = {task("w1", "waiting", "/backup/movies/2.mkv")};
    h.daemon.stopped = {failed, finished};
    h.daemon.keep_results = true;
    h.engine.remove_group_tasks("dir_movies");
    // Each task gets "remove" and then "remove_download_result", in the order active, waiting,
    // stopped.
    EXPECT_EQ(h.daemon.calls, (std::vector<std::string>{
                                  "remove a1", "remove_download_result a1", "remove w1", "remove_download_result w1",
                                  "remove e1", "remove_download_result e1", "remove c1", "remove_download_result c1"}));
    // The removed gids go into ignored_gids, which is what keeps them off the cards and out of the
    // history below.
    EXPECT_EQ(h.state.ignored_gids, (std::set<std::string>{"a1", "w1", "e1", "c1"}));

    // The daemon still lists them: the next tick shows none and records nothing.
    const TickResult r = h.engine.poll_tick();
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups.entries()[0].first, "dir_other");
    // The complete task c1 is still listed, but being ignored it is not recorded and sends no
    // event.
    EXPECT_TRUE(h.state.downloaded_history.empty());
    EXPECT_TRUE(h.events.empty());
}

TEST(GroupActions, NothingWhenTheDaemonDoesNotAnswer) {
    EngineHarness h;
    h.daemon.active = {task("a1", "active", "/data/Movies/1.mkv")};
    // With the daemon down, no gid is added to ignored_gids, so a failed removal hides nothing.
    h.daemon.down = true;
    h.engine.toggle_group_pause("dir_movies", false);
    h.engine.remove_group_tasks("dir_movies");
    EXPECT_TRUE(h.state.ignored_gids.empty());
}

TEST(SyncSwitch, OnResumesAndScansOffPauses) {
    EngineHarness h;
    const double last_scan = h.state.last_auto_scan_time;
    // Turning the switch on resumes all tasks and triggers one scan, but leaves
    // last_auto_scan_time as it was.
    SyncButtonLook on = h.engine.toggle_auto_sync_mode();
    EXPECT_TRUE(h.state.auto_sync_active);
    EXPECT_EQ(h.daemon.calls, std::vector<std::string>{"unpause_all"});
    EXPECT_EQ(h.scans, 1);
    EXPECT_EQ(h.state.last_auto_scan_time, last_scan);
    EXPECT_EQ(on.text, "🔄 Auto Syncing & Downloading (Click to Pause)");
    EXPECT_EQ(on.state, SyncButtonState::Running);

    SyncButtonLook off = h.engine.toggle_auto_sync_mode();
    EXPECT_FALSE(h.state.auto_sync_active);
    EXPECT_EQ(h.daemon.calls.back(), "pause_all");
    // Turning the switch off pauses all tasks and starts no scan.
    EXPECT_EQ(h.scans, 1);
    EXPECT_EQ(off.text, "⏸ All Paused (Click to Resume)");
    EXPECT_EQ(off.state, SyncButtonState::Paused);

    // The flag and the look follow the switch even when the daemon call fails.
    h.daemon.down = true;  // the switch flips also when the daemon does not answer
    EXPECT_EQ(h.engine.toggle_auto_sync_mode().text, on.text);
    EXPECT_TRUE(h.state.auto_sync_active);
    EXPECT_EQ(sync_start_look("en_US").text, "🚀 Start WebDAV Scan & Auto Sync Download");
    EXPECT_EQ(sync_start_look("en_US").state, SyncButtonState::Start);
}

class ClearHistory : public testing_support::WorkDirTest {};

TEST_F(ClearHistory, EmptiesTheMapInPlaceAndDeletesTheFile) {
    const struct {
        const char* what;
        bool file_there;
    } cases[] = {{"file on disk", true}, {"no file", false}};
    for (const auto& c : cases) {
        HistoryMap history;
        history.insert_or_assign("http://h/a", make_history_record("http://h/a", 1, 1));
        EngineHarness h(testing::engine_test_config(), history);
        if (c.file_there) save_history(h.state.downloaded_history);
        const HistoryMap* map = &h.state.downloaded_history;
        // The result is true whether or not a file was there to delete.
        EXPECT_TRUE(h.engine.clear_download_history()) << c.what;
        EXPECT_TRUE(h.state.downloaded_history.empty()) << c.what;
        // The same map object is emptied in place, not replaced, since crawls hold a reference to
        // it (CrawlState::history).
        EXPECT_EQ(&h.state.downloaded_history, map);
        EXPECT_FALSE(exists(HISTORY_FILE)) << c.what;
        EXPECT_TRUE(h.daemon.calls.empty());
    }
}

TEST_F(ClearHistory, AFileThatCannotBeDeletedIsReported) {
    // A directory with contents at HISTORY_FILE cannot be removed as a file, which forces the
    // delete to fail. The map is emptied anyway, and exactly one error line is logged.
    std::filesystem::create_directories(std::string(HISTORY_FILE) + "/inside");  // not removable as a file
    HistoryMap history;
    history.insert_or_assign("http://h/a", make_history_record("http://h/a", 1, 1));
    EngineHarness h(testing::engine_test_config(), history);
    testing::LogCapture log;
    EXPECT_FALSE(h.engine.clear_download_history());
    EXPECT_TRUE(h.state.downloaded_history.empty());
    EXPECT_EQ(log.count_starting_with("Failed to delete history file: "), 1u);
}

TEST(ClearHistoryLock, TheMapIsEmptiedOnlyUnderTheLock) {
    HistoryMap history;
    history.insert_or_assign("http://h/a", make_history_record("http://h/a", 1, 1));
    EngineHarness h(testing::engine_test_config(), history);
    // The test holds data_lock as a scan thread would. The clear runs on another thread and must
    // still be blocked after 300 ms.
    std::unique_lock reader(h.state.data_lock);
    auto clear = std::async(std::launch::async, [&] { h.engine.clear_download_history(); });
    EXPECT_EQ(clear.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(h.state.downloaded_history.size(), 1u) << "emptied while a reader held the lock";
    reader.unlock();
    clear.get();
}

TEST(SpeedLimitLock, TheSettingsRecordIsWrittenOnlyUnderTheLock) {
    // A scan thread copies the profiles out of the same record under the lock.
    EngineHarness h;
    std::unique_lock reader(h.state.data_lock);
    // The slider change must likewise wait for the lock before writing the limit. The 5.0 read
    // meanwhile is the harness's starting value.
    auto store = std::async(std::launch::async, [&] { h.engine.on_speed_slider_changed(2.5); });
    EXPECT_EQ(store.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(h.state.config_data.get(settings::global_speed_limit), 5.0) << "written while a reader held the lock";
    reader.unlock();
    store.get();
    EXPECT_EQ(h.state.config_data.get(settings::global_speed_limit), 2.5);
}

TEST(SavedTransferSettings, ToTheDaemonTheSliderAndTheEntry) {
    const struct {
        const char* what;
        std::optional<double> saved;
        double slider;
        const char* entry;
        const char* call;
    } cases[] = {
        {"above the slider's range", 35.0, 20.0, "35.0", "global 5 4 35.000000"},
        {"unlimited", 0.0, 0.0, "0", "global 5 4 0.000000"},
        {"none stored", std::nullopt, 5.0, "5.0", "global 5 4 5.000000"},
    };
    for (const auto& c : cases) {
        ConfigRecord config = testing::engine_test_config();
        if (c.saved) config.store("global_speed_limit", *c.saved);
        else config.store("global_speed_limit", nullptr);
        EngineHarness h(config);
        // The slider and entry are preset to values no case expects, so each check shows they were
        // set from the saved limit.
        h.controls.slider = 1;
        h.controls.entry = "";
        h.engine.apply_saved_transfer_settings();
        EXPECT_EQ(h.daemon.calls, std::vector<std::string>{c.call}) << c.what;
        EXPECT_EQ(h.controls.slider, c.slider) << c.what;
        EXPECT_EQ(h.controls.entry, c.entry) << c.what;
        // Applying the saved settings only sends and shows them, and never saves the settings
        // back.
        EXPECT_EQ(h.config_saves, 0) << c.what;
    }
}

}  // namespace
}  // namespace brisvane
