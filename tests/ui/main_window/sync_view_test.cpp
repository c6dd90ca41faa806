// The sync engine wired into the application object: the polling tick armed at construction
// and re-armed after every tick, the speed controls, the sync button, the clear-history button
// and the saved transfer settings, against a daemon of the test's own on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "daemon_app_fixture.h"
#include "foundation/settings.h"
#include "i18n/tr.h"

namespace brisvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A daemon record of one active task, half done (1,048,576 of 2,097,152 bytes) at 1,572,864 bytes
// per second, with a single file and no URIs.
Json active_task(const std::string& gid, const std::string& path) {
    return {{"gid", gid},
            {"status", "active"},
            {"totalLength", "2097152"},
            {"completedLength", "1048576"},
            {"downloadSpeed", "1572864"},
            {"files", Json::array({{{"path", path}, {"uris", Json::array()}}})},
            {"dir", "/data"}};
}

// Drives the running application through synthetic Tk events on the event-loop thread and checks
// both the widgets and the calls the test's daemon received.
class SyncView : public DaemonAppTest {
protected:
    // The options follow the event name, for example {"-x", "5", "-y", "5"}. The event goes to the
    // widget's event target rather than its path, and is processed by the update before any
    // waiting.
    void generate(const tk::Widget& w, const std::string& event, std::vector<std::string> options = {}) {
        std::vector<std::string> words = {"event", "generate", w.event_target(), event};
        words.insert(words.end(), options.begin(), options.end());
        tk_->call(words);
        tk_->update();
        if (app_) app_->sync_engine().wait_idle();  // what the event asked of the daemon has been sent
    }
    // The pointer enters, presses and releases in that order, and each step waits for the engine.
    // A command run on release has therefore reached the daemon when this returns.
    void click(const tk::Widget& w) {
        generate(w, "<Enter>", {"-x", "5", "-y", "5"});
        generate(w, "<ButtonPress-1>", {"-x", "5", "-y", "5"});
        generate(w, "<ButtonRelease-1>", {"-x", "5", "-y", "5"});
    }
    // The entry gets the focus so that a later <FocusOut> has something to leave. The text is only
    // placed in the entry: nothing is applied until <Return> or <FocusOut> is generated.
    void type_into_entry(const std::string& text) {
        app_->speed_panel().test_widgets().entry_limit_val->focus_force();
        app_->speed_panel().test_widgets().entry_limit_val->clear();
        app_->speed_panel().test_widgets().entry_limit_val->insert(0, text);
        tk_->update();
    }
    // Answers the next yes/no box with `yes` (and after a yes every information box with its
    // button), recording each box.
    void answer_question(bool yes) {
        // The message box is modal and opens inside the click that is about to run, so the answer
        // is armed beforehand as a timer. The timer polls every 20 ms until a box is open.
        tk_->after(20, [this, yes] {
            if (const auto box = tk::testing::open_message_box(*tk_)) {
                boxes.push_back({box->title, box->message});
                tk::testing::press_message_box_button(*tk_, yes ? "yes" : "no");
                if (yes) answer_boxes();  // the information box that follows
                return;
            }
            // No box is open yet, so try again in another 20 ms.
            answer_question(yes);
        });
    }
    double saved_limit() { return saved_settings()["global_speed_limit"].get<double>(); }
};

// `made` is taken before start_with_daemon, so the measured delay covers all of the start-up.
TEST_F(SyncView, PollingTickArmedAtConstructionAndAfterEachTick) {
    daemon.set_active(Json::array({active_task("g1", "/data/Movies/a.mkv"), active_task("g2", "/data/loose.bin")}));
    const auto made = std::chrono::steady_clock::now();
    BrisvaneApp& app = start_with_daemon();
    ASSERT_TRUE(pump_until([&] { return app.sync_view().cards().group_cards.size() == 2; }, 8s));
    ASSERT_TRUE(daemon.first_list_call());
    EXPECT_GE(*daemon.first_list_call() - made, 1200ms) << "the first tick comes 1,200 ms after construction";
    EXPECT_EQ(app.sync_view().test_widgets().cards_container->children().size(), 2u);
    // Two tasks at 1,572,864 B/s each make 3,145,728 B/s, which shows as 3.0 MB/s (1,048,576 bytes
    // per MB).
    EXPECT_EQ(app.sync_view().test_widgets().lbl_total_speed->text(), "Total Speed: 3.0 MB/s");

    // A group that vanishes loses its card at a later tick.
    daemon.set_active(Json::array({active_task("g2", "/data/loose.bin")}));
    ASSERT_TRUE(pump_until([&] { return app.sync_view().cards().group_cards.size() == 1; }, 8s));
    // The card left is the one keyed by the remaining task's gid.
    EXPECT_TRUE(app.sync_view().cards().group_cards.count("file_g2"));
}

TEST_F(SyncView, AFailingTickIsLoggedAndTheNextOneFollows) {
    LogCapture log;
    BrisvaneApp& app = start_with_daemon(Json{{"first_time_terms_accepted", true},
                                              {"language", "en_US"},
                                              {"schedule_active_mode", "B"},
                                              {"daily_eco_speed", "fast"}});
    ASSERT_TRUE(pump_until([&] { return log.count_starting_with("Exception during UI polling loop: ") >= 2; }, 8s));
    app.state().config_data.change_unsaved([](ConfigRecord& c) { c.set(settings::daily_eco_speed, 2.0); });
    ASSERT_TRUE(pump_until([&] { return !app.sync_view().test_widgets().lbl_schedule_status->text().empty(); }, 5s));
    EXPECT_NE(app.sync_view().test_widgets().lbl_schedule_status->text().find("Daily Eco"), std::string::npos);
}

TEST_F(SyncView, SpeedSliderAndEntryApplyAndStoreTheLimit) {
    BrisvaneApp& app = start_with_daemon();
    // A press at x 0 on the slider gives a limit of 0, which is applied to the daemon and saved at
    // once.
    generate(*app.speed_panel().test_widgets().speed_slider, "<ButtonPress-1>", {"-x", "0", "-y", "8"});
    EXPECT_EQ(app.speed_panel().test_widgets().entry_limit_val->get(), "0");
    EXPECT_EQ(saved_limit(), 0.0);
    const auto limits = daemon.calls("aria2.changeGlobalOption");
    ASSERT_FALSE(limits.empty());
    EXPECT_EQ(limits.back()[1], (Json{{"max-overall-download-limit", "0"}}));

    // 25 is above the slider's range, so the slider stops at 20. The entry keeps 25.0, and 25 is
    // what is stored.
    type_into_entry("25");
    generate(*app.speed_panel().test_widgets().entry_limit_val, "<Return>");
    EXPECT_EQ(app.speed_panel().test_widgets().speed_slider->get(), 20.0);
    EXPECT_EQ(app.speed_panel().test_widgets().entry_limit_val->get(), "25.0");
    EXPECT_EQ(saved_limit(), 25.0);

    // "fast" does not parse on focus-out, so the entry shows 20.0 again, and the stored 25 is left
    // alone.
    type_into_entry("fast");  // taken back when the entry is left
    generate(*app.speed_panel().test_widgets().entry_limit_val, "<FocusOut>", {"-detail", "NotifyAncestor"});
    EXPECT_EQ(app.speed_panel().test_widgets().entry_limit_val->get(), "20.0");
    EXPECT_EQ(saved_limit(), 25.0);
}

TEST_F(SyncView, SyncButtonSwitchesAndShowsItsState) {
    BrisvaneApp& app = start_with_daemon();
    // Each click toggles auto_sync_active, and the button's text and colours follow the new state.
    // Starting sends one unpauseAll; pausing sends one pauseAll.
    click(*app.sync_view().test_widgets().btn_sync);
    EXPECT_TRUE(app.state().auto_sync_active);
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->text(), tr("en_US", "sync_running"));
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->options().fg_color, tk::Color("#D35400"));
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->options().hover_color, tk::Color("#E67E22"));
    EXPECT_EQ(daemon.calls("aria2.unpauseAll").size(), 1u);

    click(*app.sync_view().test_widgets().btn_sync);
    EXPECT_FALSE(app.state().auto_sync_active);
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->text(), tr("en_US", "sync_paused"));
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->options().fg_color, tk::Color("#7F8C8D", "#445566"));
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->options().hover_color, tk::Color("#95A5A6", "#556677"));
    EXPECT_EQ(daemon.calls("aria2.pauseAll").size(), 1u);
    // The toggling may leave a scan running; the test waits up to 10 s for it to finish.
    ASSERT_TRUE(pump_until([&] { return !app.state().scan_in_progress; }, 10s));
}

TEST_F(SyncView, ClearHistoryAsksFirst) {
    HistoryMap history;
    history.insert_or_assign("http://h/a", make_history_record("http://h/a", 1, 1));
    save_history(history);
    BrisvaneApp& app = start_with_daemon();
    ASSERT_EQ(app.state().downloaded_history.size(), 1u);

    // "No" leaves both the in-memory history and the history file in place, after a single box.
    answer_question(false);
    click(*app.profile_editor().test_widgets().btn_clr_hist);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Confirm");
    EXPECT_EQ(boxes[0].message, "Clear history? Files may be re-downloaded.");
    EXPECT_EQ(app.state().downloaded_history.size(), 1u);
    EXPECT_TRUE(fs::exists(HISTORY_FILE));

    // Boxes are cleared so that the indices of the second round start at 0.
    boxes.clear();
    answer_question(true);
    click(*app.profile_editor().test_widgets().btn_clr_hist);
    // The success box follows the confirmation, so the test waits until both are recorded.
    ASSERT_TRUE(pump_until([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1].title, "Success");
    EXPECT_EQ(boxes[1].message, "History cleared!");
    EXPECT_TRUE(app.state().downloaded_history.empty());
    EXPECT_FALSE(fs::exists(HISTORY_FILE));
}

TEST_F(SyncView, SavedTransferSettingsAtTheLayoutsEndAndAfterALanguageChange) {
    BrisvaneApp& app = start_with_daemon(Json{{"first_time_terms_accepted", true},
                                              {"language", "en_US"},
                                              {"global_max_concurrent", 3},
                                              {"global_max_connections", 2},
                                              {"global_speed_limit", 1.5}});
    // split equals global_max_connections. A 1.5 MB/s limit becomes 1.5 × 1,048,576 = 1,572,864
    // bytes per second.
    const Json expected = {{"max-concurrent-downloads", "3"},
                           {"max-connection-per-server", "2"},
                           {"split", "2"},
                           {"auto-file-renaming", "true"},
                           {"max-overall-download-limit", "1572864"}};
    // Waits for the engine so that the start-up call has been sent before the calls are counted.
    app.sync_engine().wait_idle();
    auto calls = daemon.calls("aria2.changeGlobalOption");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][1], expected);

    // The typed 9 is never confirmed with <Return>. The language change then sends the saved
    // options a second time, unchanged, and reloads the saved limit into the controls.
    type_into_entry("9");
    app.on_language_changed("日本語");
    app.sync_engine().wait_idle();
    calls = daemon.calls("aria2.changeGlobalOption");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1][1], expected);
    EXPECT_EQ(app.speed_panel().test_widgets().entry_limit_val->get(), "1.5")
        << "the saved limit replaces what the entry held";
    // 1.5 lies within the slider's range, so the slider shows the saved value unclamped.
    EXPECT_EQ(app.speed_panel().test_widgets().speed_slider->get(), 1.5);
}

}  // namespace
}  // namespace brisvane::testing
