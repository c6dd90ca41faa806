#include "app/app_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "foundation/clock.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;

class AppStateTest : public testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("brisvane-state-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        set_wall_clock([] { return 1'800'000'000.0; });
    }
    void TearDown() override {
        set_wall_clock(nullptr);
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_;
};

TEST_F(AppStateTest, FirstValuesFromTheFiles) {
    std::ofstream(CONFIG_FILE) << R"({"language": "ja_JP", "theme": "Light", "history_retention_days": 7})";
    std::ofstream(HISTORY_FILE) << R"({"old": {"timestamp": 1.0}, "new": {"timestamp": 1799999999.0}})";
    AppState state;
    EXPECT_TRUE(std::regex_match(state.rpc_secret, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(state.aria2.secret(), state.rpc_secret);
    EXPECT_EQ(state.aria2.rpc_url(), Aria2Controller::DEFAULT_RPC_URL);
    EXPECT_EQ(state.config_data.size(), 25u);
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
    EXPECT_NE(AppState().rpc_secret, state.rpc_secret) << "new at every start";
}

TEST_F(AppStateTest, FallbacksForMissingOrOddStoredValues) {
    ConfigRecord config = default_config();
    config["language"] = "";
    config["theme"] = 5;
    AppState state(config, HistoryMap(), "http://127.0.0.1:1/jsonrpc");
    EXPECT_FALSE(state.curr_lang.empty());
    EXPECT_EQ(state.curr_theme, "Dark");
    EXPECT_EQ(state.aria2.rpc_url(), "http://127.0.0.1:1/jsonrpc");
    EXPECT_FALSE(fs::exists(CONFIG_FILE)) << "records given: no file touched";
}

TEST_F(AppStateTest, ScanThreadsReadUnderTheLock) {
    AppState state(default_config(), HistoryMap());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard lock(state.data_lock);
            state.downloaded_history.insert_or_assign("u" + std::to_string(i), HistoryRecord::object());
            state.config_data["profiles"].push_back(ProfileRecord{{"name", std::to_string(i)}});
        }
        stop = true;
    });
    std::size_t reads = 0;
    while (!stop) {
        ConfigRecord profiles = state.copy_profiles();
        EXPECT_TRUE(profiles.is_array());
        state.history_contains("u5");
        ++reads;
    }
    writer.join();
    EXPECT_TRUE(state.history_contains("u1999"));
    EXPECT_EQ(state.copy_profiles().size(), 2001u);
}

TEST_F(AppStateTest, LogHandlerAttachedAndDetached) {
    configure_logging();
    std::vector<std::string> panel;
    {
        AppState state(default_config(), HistoryMap());
        state.attach_log_handler([&](const std::string& line) { panel.push_back(line); });
        log_info("token=abc");
        EXPECT_EQ(state.log_handler->get_full_log(), "token=***MASKED***");
    }
    log_info("after");
    EXPECT_EQ(panel, std::vector<std::string>{"token=***MASKED***"});
}

}  // namespace
}  // namespace brisvane
