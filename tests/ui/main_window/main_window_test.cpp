// The application object through its real widgets: construction, layout, closing, the
// secondary-window openers and the autostart box.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app_fixture.h"
#include "i18n/languages.h"
#include "i18n/tr.h"
#include "platform/autostart.h"
#include "platform/shell.h"
#include "support/server_process.h"

namespace brisvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lowercases byte by byte, cast through unsigned char because std::tolower is undefined for
// negative values. Colours read back from Tk are compared lowercased so letter case does not
// matter.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The status bar: the frame that holds the box of the log window's button.
tk::Widget* status_bar(BrisvaneApp& app) {
    return app.log_panel().test_widgets().btn_toggle_log->parent()->parent();
}

using Construction = AppTest;

TEST_F(Construction, WindowTitleSizeAndFirstPanelLine) {
    // Collects the log lines written while it exists, so the test can count those that start with
    // a given text.
    LogCapture log;
    BrisvaneApp& app = start();
    EXPECT_EQ(app.window().title(), "Brisvane v1.2.2");
    // wm minsize answers as a string of width and height, here "1050 750".
    EXPECT_EQ(tk_->call({"wm", "minsize", "."}), "1050 750");
    // Width and height are read only once the window is mapped, after the window manager has sized
    // it.
    pump_until([&] { return app.window().is_mapped(); });
    EXPECT_EQ(app.window().width(), 1100);
    EXPECT_EQ(app.window().height(), 850);

    // The daemon's start (failed here) went to standard error only: the panel opens with the banner.
    EXPECT_EQ(log.count_starting_with("Failed to start Aria2c daemon: "), 1u);
    pump_until([&] { return !log_view_text().empty(); });
    EXPECT_EQ(log_view_text().substr(0, log_view_text().find('\n')), "=== Brisvane v1.2.2 System Started ===");
    EXPECT_EQ(log_view_text().find("Aria2c"), std::string::npos);
    EXPECT_EQ(log.count_starting_with("=== Brisvane v1.2.2 System Started ==="), 1u);
}

TEST_F(Construction, WithoutSettingsTheDarkThemeAndTheFirstRunDialog) {
    // Starts with no stored settings. The second argument processes no events yet, so the dialog's
    // 600 ms delay cannot have run out before the first check.
    BrisvaneApp& app = start(std::nullopt, false);  // no event processed yet (a slow start may take 600 ms)
    EXPECT_EQ(app.state().curr_theme, "Dark");
    EXPECT_EQ(tk_->appearance_mode(), "Dark");
    EXPECT_TRUE(app.language_theme().test_widgets().btn_theme_toggle->is_dark());
    EXPECT_EQ(app.language_theme().test_widgets().opt_lang->get(), get_label_from_code(app.state().curr_lang));
    EXPECT_FALSE(app.menu().about_window_instance()) << "the dialog waits 600 ms";
    // Waits up to 3 s for the delayed first-run dialog, then checks its title in the current
    // language.
    ASSERT_TRUE(pump_until([&] { return app.menu().about_window_instance() != nullptr; }, 3s));
    EXPECT_EQ(app.menu().about_window_instance()->title(), tr(app.state().curr_lang, "about_title"));
    EXPECT_FALSE(fs::exists("brisvane_config.json")) << "nothing is saved at start";
}

TEST_F(Construction, StoredLanguageAndThemeWinAndAcceptedTermsOpenNoDialog) {
    // A Japanese system locale is set so that the stored ru_RU visibly wins over it.
    set_env("LC_ALL", "ja_JP.UTF-8");
    BrisvaneApp& app = start(Json{{"language", "ru_RU"}, {"theme", "Light"}, {"first_time_terms_accepted", true}});
    EXPECT_EQ(app.state().curr_lang, "ru_RU");
    EXPECT_EQ(app.language_theme().test_widgets().opt_lang->get(), "Русский");
    EXPECT_EQ(tk_->appearance_mode(), "Light");
    EXPECT_FALSE(app.language_theme().test_widgets().btn_theme_toggle->is_dark());
    // 900 ms is longer than the dialog's 600 ms delay, so a dialog would have appeared by now if
    // terms acceptance did not stop it.
    pump_for(900ms);
    EXPECT_FALSE(app.menu().about_window_instance());
}

TEST_F(Construction, LaunchEventIsSentOnce) {
    start();
    // Waits up to 10 s for the telemetry sender to finish. Exactly one request must have been
    // sent, and its first event must be named app_launch.
    ASSERT_TRUE(program_telemetry_sender()->wait_idle(10s));
    ASSERT_EQ(telemetry_->requests().size(), 1u);
    const Json body = Json::parse(telemetry_->requests()[0].body);
    EXPECT_EQ(body["events"][0]["name"], "app_launch");
}

using Layout = AppTest;

TEST_F(Layout, WindowReadsTopToBottomAndTheProfileBarLeftToRight) {
    BrisvaneApp& app = start();
    ASSERT_TRUE(pump_until([&] { return app.window().is_mapped(); }));
    // Each widget stands for a region: the language menu's parent for the profile bar, the
    // autostart box for the speed card. Each region must lie lower than the one before it.
    const std::vector<std::pair<const char*, tk::Widget*>> column = {
        {"profile bar", app.language_theme().test_widgets().opt_lang->parent()},
        {"profile form", app.profile_editor().test_widgets().settings_frame.get()},
        {"speed card", app.speed_panel().test_widgets().chk_autostart.get()},
        {"sync row", app.sync_view().test_widgets().btn_sync.get()},
        {"card list", app.sync_view().test_widgets().cards_container.get()},
        {"log card", app.log_panel().test_widgets().log_card_frame.get()},
        {"status bar", status_bar(app)}};
    for (std::size_t i = 1; i < column.size(); ++i)
        EXPECT_LT(column[i - 1].second->root_y(), column[i].second->root_y())
            << column[i - 1].first << " above " << column[i].first;
    // The card list takes the remaining height.
    EXPECT_GT(app.sync_view().test_widgets().cards_container->height(), 250);

    // The profile bar's controls, compared pairwise by screen x from left to right.
    const std::vector<std::pair<const char*, tk::Widget*>> row = {
        {"tab strip", app.profile_editor().test_widgets().scroll_profiles_frame.get()},
        {"delete", app.profile_editor().test_widgets().btn_del_profile.get()},
        {"add", app.profile_editor().test_widgets().btn_add_profile.get()},
        {"left", app.profile_editor().test_widgets().btn_scroll_left.get()},
        {"right", app.profile_editor().test_widgets().btn_scroll_right.get()},
        {"language", app.language_theme().test_widgets().opt_lang.get()},
        {"theme", app.language_theme().test_widgets().btn_theme_toggle.get()}};
    for (std::size_t i = 1; i < row.size(); ++i)
        EXPECT_LT(row[i - 1].second->root_x(), row[i].second->root_x())
            << row[i - 1].first << " left of " << row[i].first;
    // The log card's head: title, clear, copy, shrink, expand.
    const std::vector<tk::Widget*> head = {
        app.log_panel().test_widgets().lbl_log_title.get(), app.log_panel().test_widgets().btn_clear_log.get(),
        app.log_panel().test_widgets().btn_copy_log.get(), app.log_panel().test_widgets().btn_shrink_log.get(),
        app.log_panel().test_widgets().btn_expand_log.get()};
    for (std::size_t i = 1; i < head.size(); ++i) EXPECT_LT(head[i - 1]->root_x(), head[i]->root_x());
}

// Run for languages whose labels are long. At the smallest size, 1050x750, each form button must
// get at least its requested width, and the local entry must stay to the left of Browse.
class LongLanguage : public AppTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LongLanguage, FormButtonsKeepTheirWidthAtTheSmallestSize) {
    BrisvaneApp& app = start(Json{{"first_time_terms_accepted", true}, {"language", GetParam()}});
    app.window().set_geometry("1050x750");
    // The resize is applied asynchronously, so the test waits until the width shows it before
    // measuring.
    pump_until([&] { return app.window().width() == 1050; });
    tk_->update();
    for (tk::Button* button :
         {app.profile_editor().test_widgets().btn_browse.get(), app.profile_editor().test_widgets().btn_hist.get(),
          app.profile_editor().test_widgets().btn_clr_hist.get(),
          app.profile_editor().test_widgets().btn_save_prof.get()})
        EXPECT_GE(button->width(), button->req_width()) << button->text();
    EXPECT_LT(app.profile_editor().test_widgets().entry_local->root_x(),
              app.profile_editor().test_widgets().btn_browse->root_x());
}

INSTANTIATE_TEST_SUITE_P(Layout, LongLanguage, ::testing::Values("ru_RU", "uk_UA", "ja_JP", "ms_MY"));

TEST_F(Layout, StartValuesOfTheEngineControls) {
    BrisvaneApp& app = start();
    EXPECT_EQ(app.sync_view().test_widgets().lbl_total_speed->text(), "Total Speed: 0.0 MB/s");
    EXPECT_EQ(app.sync_view().test_widgets().lbl_schedule_status->text(), "");
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->text(), tr("en_US", "sync_start"));
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->options().fg_color, tk::Color("#28A745"));
    EXPECT_TRUE(app.sync_view().test_widgets().cards_container->children().empty());
    EXPECT_EQ(app.profile_editor().test_widgets().entry_pass->get(), "");
    EXPECT_EQ(app.menu().test_widgets().lbl_update_notice->text(), "");
}

TEST_F(Layout, SquareStatusBarShowsItsOwnColourInBothModes) {
    BrisvaneApp& app = start(Json{{"first_time_terms_accepted", true}, {"theme", "Dark"}});
    // Reads the status bar frame's own background straight from Tk, once in Dark mode and once
    // after toggling to Light.
    EXPECT_EQ(lower(tk_->call({status_bar(app)->path(), "cget", "-background"})), "#1e293b");
    app.language_theme().test_widgets().btn_theme_toggle->invoke();
    tk_->update();
    EXPECT_EQ(lower(tk_->call({status_bar(app)->path(), "cget", "-background"})), "#e5e8e8");
}

// One stored speed limit and what the slider and entry are expected to show for it. PrintTo makes
// the name appear in test output instead of raw bytes.
struct SpeedCase {
    const char* name;
    Json stored;  // null: no stored limit
    double slider;
    std::string entry;
    friend void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }
};

class SavedSpeedLimit : public AppTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SavedSpeedLimit, ShowsOnSliderAndEntry) {
    Json settings{{"first_time_terms_accepted", true}};
    if (!GetParam().stored.is_null()) settings["global_speed_limit"] = GetParam().stored;
    BrisvaneApp& app = start(settings);
    EXPECT_DOUBLE_EQ(app.speed_panel().test_widgets().speed_slider->get(), GetParam().slider);
    EXPECT_EQ(app.speed_panel().test_widgets().entry_limit_val->get(), GetParam().entry);
}

// 35 lies above the slider's range: the slider shows 20 while the entry keeps "35.0". 0 shows "0".
// No stored value gives 5.0. 7.3 shows unchanged on both.
INSTANTIATE_TEST_SUITE_P(Limits, SavedSpeedLimit,
                         ::testing::Values(SpeedCase{"AboveTheSlider", 35, 20.0, "35.0"},
                                           SpeedCase{"Unlimited", 0, 0.0, "0"},
                                           SpeedCase{"Absent", nullptr, 5.0, "5.0"},
                                           SpeedCase{"OnAStep", 7.3, 7.3, "7.3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Layout, AutostartBoxShowsTheSettingAndWritesTheEntryOnlyWhenClicked) {
    // The system's entry (an XDG autostart file here, the Run value of the registry on Windows).
    auto entry = [] { return platform::read_autostart_entry(APP_REG_NAME); };
    // The entry is removed before the start so that one left by an earlier run cannot pass the "no
    // entry" check.
    platform::delete_autostart_entry(APP_REG_NAME);
    BrisvaneApp& app = start(Json{{"first_time_terms_accepted", true}, {"autostart_enabled", true}});
    EXPECT_EQ(app.speed_panel().test_widgets().chk_autostart->get(), 1);
    EXPECT_EQ(entry(), std::nullopt) << "the start writes no autostart entry";

    // Each toggle saves the setting at once. Only switching on writes the entry: the quoted path
    // of the running executable.
    app.speed_panel().test_widgets().chk_autostart->toggle();
    EXPECT_EQ(saved_settings()["autostart_enabled"], false);
    EXPECT_EQ(entry(), std::nullopt);
    app.speed_panel().test_widgets().chk_autostart->toggle();
    EXPECT_EQ(saved_settings()["autostart_enabled"], true);
    EXPECT_EQ(entry(), "\"" + platform::executable_path() + "\"");
    // Removes the entry so that it does not outlive the test.
    platform::delete_autostart_entry(APP_REG_NAME);
}

using Closing = AppTest;

TEST_F(Closing, WithoutTrayTheCloseButtonQuitsAndSavesNothing) {
    LogCapture log;
    BrisvaneApp& app = start(Json{{"first_time_terms_accepted", true}, {"theme", "Light"}});
    // A snapshot of the config file; comparing it after closing shows that closing writes nothing.
    const std::string before = read_file("brisvane_config.json");
    app.on_closing();
    EXPECT_TRUE(app.ended());
    EXPECT_FALSE(app.window().exists());
    EXPECT_TRUE(tk_->quit_requested());
    EXPECT_EQ(log.count_starting_with("=== Brisvane Terminated ==="), 1u);
    EXPECT_EQ(read_file("brisvane_config.json"), before);
}

// A tray icon that records what is asked of it: its loop runs until the first stop, which
// fails all the same.
class RecordingTray : public platform::TrayIcon {
public:
    // Blocks like a tray loop until stop has been called at least once.
    void run() override {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stops > 0; });
    }
    // Counts the stop under the lock, wakes run, then throws. This checks that destroy_app goes on
    // despite a failing stop.
    void stop() override {
        {
            std::lock_guard lock(mutex_);
            ++stops;
        }
        stopped_.notify_all();
        throw std::runtime_error("already stopped");
    }
    int stops = 0;

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
};

TEST_F(Closing, WithTrayTheCloseButtonHidesAndQuittingStopsTheIcon) {
    options_.tray_available = true;
    auto tray = std::make_shared<RecordingTray>();
    // The factory returns the same object each time, so the test can compare the application's
    // icon against it.
    options_.make_tray_icon = [tray](auto&&...) { return tray; };
    BrisvaneApp& app = start();
    EXPECT_EQ(app.tray_icon(), tray);
    app.on_closing();
    tk_->update();
    // With a tray, closing only withdraws the window and the application keeps running.
    EXPECT_EQ(app.window().state(), "withdrawn");
    EXPECT_FALSE(app.ended());

    app.destroy_app();  // a failing stop is ignored
    // stop was called exactly once, its exception did not escape, and the application ended
    // anyway.
    EXPECT_EQ(tray->stops, 1);
    EXPECT_TRUE(app.ended());
    EXPECT_FALSE(app.window().exists());
}

// An icon whose loop ended at once (it failed) is dropped: the tray facility is there, the icon
// is not.
class EndedTray : public platform::TrayIcon {
public:
    // run returns at once, as if the icon's loop had failed at start.
    void run() override {}
    void stop() override {}
};

TEST_F(Closing, TrayFacilityWithoutAnIconQuits) {
    options_.tray_available = true;
    options_.make_tray_icon = [](auto&&...) { return std::make_shared<EndedTray>(); };
    BrisvaneApp& app = start();
    // Waits until the application has noticed the ended loop and dropped the icon.
    ASSERT_TRUE(pump_until([&] { return !app.tray_icon(); }));
    app.on_closing();
    EXPECT_TRUE(app.ended()) << "a hidden window without an icon could never come back";
}

struct OpenerCase {
    const char* name;
    // For each secondary window: how to get its opener button, and how to read back the window
    // instance the application keeps.
    std::function<tk::Button&(BrisvaneApp&)> button;
    std::function<std::shared_ptr<tk::Toplevel>(BrisvaneApp&)> instance;
    const char* title_key;
    friend void PrintTo(const OpenerCase& c, std::ostream* os) { *os << c.name; }
};

class Openers : public AppTest, public ::testing::WithParamInterface<OpenerCase> {
protected:
    // Lists children of "." that are their own toplevel, meaning the separate windows that exist
    // right now.
    std::vector<std::string> top_level_windows() {
        std::vector<std::string> out;
        for (const auto& w : tk_->split_list(tk_->call({"winfo", "children", "."})))
            if (tk_->call({"winfo", "toplevel", w}) == w) out.push_back(w);
        return out;
    }
};

TEST_P(Openers, KeepOneWindowAndMakeANewOneAfterItWasClosed) {
    BrisvaneApp& app = start();
    tk::Button& button = GetParam().button(app);
    button.invoke();
    tk_->update();
    auto first = GetParam().instance(app);
    ASSERT_TRUE(first && first->exists());
    EXPECT_EQ(first->title(), tr("en_US", GetParam().title_key));

    const auto windows = top_level_windows();
    // A second click must bring back the same instance and add no new top-level window.
    button.invoke();
    tk_->update();
    EXPECT_EQ(GetParam().instance(app), first);
    EXPECT_EQ(top_level_windows(), windows);

    // After the window is destroyed, the next click must build a new instance.
    first->destroy();
    button.invoke();
    tk_->update();
    auto second = GetParam().instance(app);
    ASSERT_TRUE(second && second->exists());
    EXPECT_NE(second, first);
}

INSTANTIATE_TEST_SUITE_P(
    SecondaryWindows, Openers,
    ::testing::Values(
        OpenerCase{"history", [](BrisvaneApp& a) -> tk::Button& { return *a.profile_editor().test_widgets().btn_hist; },
                   [](BrisvaneApp& a) { return a.history_window_instance(); }, "hist_win_title"},
        OpenerCase{"advanced", [](BrisvaneApp& a) -> tk::Button& { return *a.speed_panel().test_widgets().btn_adv; },
                   [](BrisvaneApp& a) { return a.adv_window_instance(); }, "adv_win_title"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Openers, HistorySaveCallbackWritesTheMapInUseAtTheTimeOfTheCall) {
    BrisvaneApp& app = start();
    // The history map is replaced as a whole, then given one entry. The saved file must contain
    // that entry, so the callback has to read the map as it is when called.
    app.state().downloaded_history = HistoryMap();  // replaced whole, as a retention change does
    app.state().downloaded_history.insert_or_assign("http://h/a.bin", make_history_record("http://h/a.bin", 1.0, 5));
    app.save_history_callback();
    // Waits for the sync engine to go idle before the file is read.
    app.sync_engine().wait_idle();
    EXPECT_NE(read_file("download_history.json").find("http://h/a.bin"), std::string::npos);
}

}  // namespace
}  // namespace brisvane::testing
