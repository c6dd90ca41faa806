// The secondary windows on the running application, against a daemon of the test's own: the
// history manager deleting while the polling tick records finished downloads, and the advanced
// settings dialog reaching the daemon and the main window's speed controls.
#include <gtest/gtest.h>

#include <algorithm>

#include "daemon_app_fixture.h"
#include "foundation/settings.h"
#include "ui/dialogs/advanced_settings.h"
#include "ui/dialogs/dialog_fixture.h"
#include "ui/dialogs/history_viewer.h"

namespace brisvane::testing {
namespace {

using namespace std::chrono_literals;

Json complete_task(const std::string& gid, const std::string& url) {
    const std::string path = "/data/" + url.substr(url.rfind('/') + 1);
    return {{"gid", gid},
            {"status", "complete"},
            {"totalLength", "100"},
            {"completedLength", "100"},
            {"downloadSpeed", "0"},
            {"files", Json::array({{{"path", path}, {"uris", Json::array({{{"uri", url}, {"status", "used"}}})}}})},
            {"dir", "/data"}};
}

class SecondaryWindows : public DaemonAppTest {
protected:
    void click(const tk::Widget& w) {
        for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
            tk_->call({"event", "generate", w.path(), event, "-x", "3", "-y", "3"});
        tk_->update();
    }
    // The button starting with `button` in the history manager's row that shows a text starting
    // with `row`.
    std::shared_ptr<tk::Button> row_button(HistoryViewerWindow& w, const std::string& row, const std::string& button) {
        tk_->update();
        for (const auto& [index, widget] : w.scroll_frame->shown_rows()) {
            const auto t = widget_texts(*widget);
            if (std::none_of(t.begin(), t.end(), [&](const std::string& s) { return s.rfind(row, 0) == 0; })) continue;
            for (const auto& child : widget->children())
                if (auto b = std::dynamic_pointer_cast<tk::Button>(child); b && b->text().rfind(button, 0) == 0)
                    return b;
        }
        return nullptr;
    }
    std::vector<std::string> urls(const HistoryMap& h) {
        std::vector<std::string> out;
        for (const auto& [url, record] : h) out.push_back(url);
        return out;
    }
    // The history file once the engine has written what was asked of it.
    std::vector<std::string> file_urls() {
        app_->sync_engine().wait_idle();
        return urls(load_history(0));
    }
};

// The tick and the manager both write the one history map (and its file) on the event-loop
// thread: a deletion made from a rendering older than the tick's records loses neither.
TEST_F(SecondaryWindows, DeletionsWhileTheTickRecordsDownloadsLoseNeither) {
    HistoryMap history;
    for (const char* path : {"A/x.bin", "A/y.bin", "B/z.bin"}) {
        const std::string url = std::string("http://h/") + path;
        history.insert_or_assign(url, make_history_record(url, 1'700'000'000, 10));
    }
    save_history(history);
    BrisvaneApp& app = start_with_daemon();
    app.profile_editor().test_widgets().btn_hist->invoke();
    auto w = std::dynamic_pointer_cast<HistoryViewerWindow>(app.history_window_instance());
    ASSERT_TRUE(w);
    ASSERT_TRUE(pump_until([&] { return w->is_mapped(); }));
    w->toggle_node("A");

    // A download finishes under A; the window still shows its rendering from before.
    daemon.set_stopped(Json::array({complete_task("g1", "http://h/A/new1.bin")}));
    ASSERT_TRUE(pump_until([&] { return app.state().downloaded_history.contains("http://h/A/new1.bin"); }, 8s));
    auto remove_x = row_button(*w, "📄 x.bin", "❌");
    ASSERT_TRUE(remove_x);
    click(*remove_x);
    EXPECT_EQ(urls(app.state().downloaded_history),
              (std::vector<std::string>{"http://h/A/y.bin", "http://h/B/z.bin", "http://h/A/new1.bin"}));
    EXPECT_EQ(file_urls(), urls(app.state().downloaded_history));

    // Another finishes; then A's clear button of the rendering before it takes what it listed.
    daemon.set_stopped(Json::array({complete_task("g2", "http://h/A/new2.bin")}));
    ASSERT_TRUE(pump_until([&] { return app.state().downloaded_history.contains("http://h/A/new2.bin"); }, 8s));
    auto clear_a = row_button(*w, "▼ 📁 A", "🗑️");
    ASSERT_TRUE(clear_a);
    click(*clear_a);
    EXPECT_EQ(urls(app.state().downloaded_history),
              (std::vector<std::string>{"http://h/B/z.bin", "http://h/A/new2.bin"}));
    EXPECT_EQ(file_urls(), urls(app.state().downloaded_history));

    // Later ticks record nothing again and bring nothing back.
    daemon.set_stopped(
        Json::array({complete_task("g1", "http://h/A/new1.bin"), complete_task("g2", "http://h/A/new2.bin"),
                     complete_task("g3", "http://h/B/new3.bin")}));
    ASSERT_TRUE(pump_until([&] { return app.state().downloaded_history.contains("http://h/B/new3.bin"); }, 8s));
    EXPECT_EQ(file_urls(),
              (std::vector<std::string>{"http://h/B/z.bin", "http://h/A/new2.bin", "http://h/B/new3.bin"}));
}

TEST_F(SecondaryWindows, AdvancedSettingsReachTheDaemonAndTheSpeedControls) {
    BrisvaneApp& app = start_with_daemon(Json{{"first_time_terms_accepted", true},
                                              {"language", "en_US"},
                                              {"global_max_connections", 2},
                                              {"global_speed_limit", 35.0}});
    app.speed_panel().test_widgets().btn_adv->invoke();
    auto d = std::dynamic_pointer_cast<AdvancedSettingsDialog>(app.adv_window_instance());
    ASSERT_TRUE(d);
    ASSERT_TRUE(pump_until([&] { return d->is_mapped(); }));
    d->spin_concurrent->choose(2);
    app.sync_engine().wait_idle();
    auto calls = daemon.calls("aria2.changeGlobalOption");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()[1], (Json{{"max-concurrent-downloads", "3"},
                                     {"max-connection-per-server", "2"},
                                     {"split", "2"},
                                     {"auto-file-renaming", "true"},
                                     {"max-overall-download-limit", "36700160"}}));
    EXPECT_EQ(saved_settings()["global_max_concurrent"], 3);

    // The countdown switched on limits the speed at the next tick; switched off, the user's
    // limit comes back on the main window's slider (at most 20) and entry.
    click(*d->chk_mode_a);
    ASSERT_TRUE(pump_until([&] { return app.speed_panel().test_widgets().entry_limit_val->get() == "8.0"; }, 8s));
    EXPECT_NE(app.sync_view().test_widgets().lbl_schedule_status->text().find("Tier 2 Active"), std::string::npos);
    click(*d->chk_mode_a);
    app.sync_engine().wait_idle();
    EXPECT_EQ(app.speed_panel().test_widgets().speed_slider->get(), 20.0);
    EXPECT_EQ(app.speed_panel().test_widgets().entry_limit_val->get(), "35.0");
    EXPECT_EQ(daemon.calls("aria2.changeGlobalOption").back()[1], (Json{{"max-overall-download-limit", "36700160"}}));
    EXPECT_EQ(saved_settings()["global_speed_limit"], 35.0);
    EXPECT_EQ(saved_settings()["schedule_active_mode"], "");
}

}  // namespace
}  // namespace brisvane::testing
