/*
 * Tests how AppState is built from the settings and history files or from given records, how it
 * falls back on odd stored values, that its readers used by scan threads wait for the data lock,
 * and how its log handler is attached and dropped. Each test runs in a fresh temporary folder made
 * the working directory, with XDG_DATA_HOME pointed inside it and the wall clock fixed at
 * 1'800'000'000 s. SetUp and TearDown undo all three, so the files a test writes and the clock it
 * sees do not reach the next test.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "foundation/clock.h"
#include "support/environment.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two draws of random_device in the folder name keep test runs going at once from sharing
        // a folder.
        dir_ = fs::temp_directory_path() / ("brisvane-state-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        old_ = fs::current_path();
        // Files named relative to the working directory, as the tests below write CONFIG_FILE and
        // HISTORY_FILE, land in this folder.
        fs::current_path(dir_);
        brisvane::testing::set_env("XDG_DATA_HOME", (dir_ / "data").string());
        // This reading is the "now" that the history retention is measured against, and the value
        // last_auto_scan_time is expected to hold.
        set_wall_clock([] { return 1'800'000'000.0; });
    }
    void TearDown() override {
        set_wall_clock(nullptr);
        // The old working directory is restored before the removal, so the tree being deleted is
        // not the current directory.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_;
};

TEST_F(AppStateTest, FirstValuesFromTheFiles) {
    std::ofstream(CONFIG_FILE) << R"({"language": "ja_JP", "theme": "Light", "history_retention_days": 7})";
    // With a retention of 7 days and the clock at 1'800'000'000, "old" (timestamp 1.0) is far
    // outside it and dropped on loading, while "new" (one second before now) is kept, hence a size
    // of 1.
    std::ofstream(HISTORY_FILE) << R"({"old": {"timestamp": 1.0}, "new": {"timestamp": 1799999999.0}})";
    AppState state;
    EXPECT_TRUE(std::regex_match(state.rpc_secret, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(state.aria2.secret(), state.rpc_secret);
    EXPECT_EQ(state.aria2.rpc_url(), Aria2Controller::DEFAULT_RPC_URL);
    // The file gave three keys but the record holds 25, so the keys it lacks are filled in on
    // loading.
    EXPECT_EQ(state.config_data.record().keys().size(), 25u);
    EXPECT_EQ(state.downloaded_history.size(), 1u) << "loaded with the stored retention";
    EXPECT_TRUE(state.downloaded_history.contains("new"));
    EXPECT_EQ(state.curr_lang, "ja_JP");
    EXPECT_EQ(state.curr_theme, "Light");
    EXPECT_FALSE(state.latest_detected_version);
    EXPECT_FALSE(state._version_check_done);
    EXPECT_FALSE(state.aria2_process);
    EXPECT_TRUE(state.ignored_gids.empty());
    EXPECT_EQ(state.last_auto_scan_time, 1'800'000'000.0);
    EXPECT_FALSE(state.auto_sync_active);
    EXPECT_FALSE(state.scan_in_progress);
    EXPECT_EQ(state.schedule.schedule_start_timestamp, 0);
    EXPECT_EQ(state.schedule.schedule_end_timestamp, 0);
    EXPECT_FALSE(state.schedule.daily_active_state);
    EXPECT_FALSE(state.schedule._user_base_speed_a || state.schedule._user_base_speed_b);
    // A second AppState built in the same folder draws another secret, so the secret is not kept
    // in the files.
    EXPECT_NE(AppState().rpc_secret, state.rpc_secret) << "new at every start";
}

TEST_F(AppStateTest, FallbacksForMissingOrOddStoredValues) {
    ConfigRecord config = default_config();
    config.store("language", "");
    config.store("theme", 5);
    // This constructor takes the records and the RPC URL directly, without reading CONFIG_FILE or
    // HISTORY_FILE.
    AppState state(config, HistoryMap(), "http://127.0.0.1:1/jsonrpc");
    EXPECT_FALSE(state.curr_lang.empty());
    // A theme that is not a string falls back to "Dark"; an empty language still leaves some
    // non-empty language.
    EXPECT_EQ(state.curr_theme, "Dark");
    EXPECT_EQ(state.aria2.rpc_url(), "http://127.0.0.1:1/jsonrpc");
    EXPECT_FALSE(fs::exists(CONFIG_FILE)) << "records given: no file touched";
}

// While the event-loop thread holds the lock and changes the records, a scan thread's read waits
// for it and sees the change whole, never the records as they were. (The pause gives a read that
// ignored the lock the time to happen first.)
TEST_F(AppStateTest, ScanThreadsReadUnderTheLock) {
    // The profiles differ only by name, which is all the profile readers below report.
    const auto new_profile_named = [](const std::string& name) {
        return make_profile(name, "", "", SecretText(), "/", "");
    };
    // The save callback returns true and writes nothing, so change() completes without touching
    // disk.
    AppState state(default_config(), HistoryMap(), Aria2Controller::DEFAULT_RPC_URL,
                   [](const ConfigRecord&, std::string*) { return true; });
    ScanContext context = state.scan_context();
    struct Reader {
        const char* what;
        std::function<std::string()> read;
    };
    auto contains = [](bool yes) { return std::string(yes ? "held" : "absent"); };
    auto names = [](const std::vector<ProfileRecord>& profiles) {
        std::string out;
        for (const auto& p : profiles) out += p.name + ";";
        return out;
    };
    const Reader readers[] = {
        {"AppState::copy_profiles", [&] { return names(state.copy_profiles()); }},
        {"ScanContext::copy_profiles", [&] { return names(context.copy_profiles()); }},
        {"AppState::history_contains", [&] { return contains(state.history_contains("u")); }},
        {"ScanContext::history_contains", [&] { return contains(context.history_contains("u")); }},
    };
    for (const auto& reader : readers) {
        std::atomic<bool> started{false};
        std::string seen;
        std::thread scan;
        bool had = false;
        const std::string name = std::string("after ") + reader.what;
        // A change of the settings runs under the lock.
        state.config_data.change([&](ConfigRecord& config) {
            // The scan thread is started inside the change callback, while the lock is held, so
            // its read has to wait for the callback to end.
            scan = std::thread([&] {
                started = true;
                seen = reader.read();
            });
            while (!started) std::this_thread::yield();
            // Once the thread has started, the 50 ms pause lets a read that ignored the lock
            // finish before the records change.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            config.remove_profile(0);
            config.append_profile(new_profile_named(name));
            // "u" is toggled: erased when held, inserted when absent. A history reader that waited
            // therefore sees the opposite of `had`. On the first history reader "u" is absent, had
            // is false, "u" is inserted, and "held" is expected.
            had = state.downloaded_history.erase("u");
            if (!had) state.downloaded_history.insert_or_assign("u", HistoryRecord());
        });
        scan.join();
        // A profile reader must see only the appended profile, because the profile at index 0 was
        // removed in the same locked change.
        const bool profile_reader = std::string(reader.what).find("profiles") != std::string::npos;
        EXPECT_EQ(seen, profile_reader ? name + ";" : contains(!had)) << reader.what;
    }
}

TEST_F(AppStateTest, LogHandlerAttachedAndDetached) {
    configure_logging();
    std::vector<std::string> panel;
    {
        AppState state(default_config(), HistoryMap());
        // The handler receives each line already masked, as get_full_log shows.
        state.attach_log_handler([&](const std::string& line) { panel.push_back(line); });
        log_info("token=abc");
        EXPECT_EQ(state.log_handler->get_full_log(), "token=***MASKED***");
    }
    // The state, and with it the handler, is gone, so "after" must not reach the panel.
    log_info("after");
    EXPECT_EQ(panel, std::vector<std::string>{"token=***MASKED***"});
}

}  // namespace
}  // namespace brisvane
