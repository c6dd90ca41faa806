// The advanced settings dialog through its real widgets, on the sync engine with a daemon and
// speed controls of the test's own and the engine's clock: what it shows at opening, the menus,
// the entries saved all or nothing, and the two schedule modes switched on and off.
#include "ui/dialogs/advanced_settings.h"
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/engine_fakes.h"
#include "dialog_fixture.h"
#include "i18n/languages.h"
#include "support/log_capture.h"

namespace brisvane::testing {
namespace {

class AdvancedSettings : public DialogTest {
protected:
    void TearDown() override {
        dialog_.reset();
        h_.reset();
        DialogTest::TearDown();
    }

    // The dialog over settings `config` (the defaults under it).
    AdvancedSettingsDialog& open(const Json& config = Json::object()) {
        if (!h_) {
            ConfigRecord record = engine_test_config();
            for (const auto& [key, value] : config.items()) record.store(key, value);
            h_ = std::make_unique<EngineHarness>(std::move(record));
        }
        dialog_ = AdvancedSettingsDialog::create(*root_, h_->state, h_->engine, lookup());
        tk_->update();
        return *dialog_;
    }
    EngineHarness& h() { return *h_; }
    bool pump_until_mapped(tk::Window& w) {
        for (int i = 0; i < 400 && !w.is_mapped(); ++i) {
            tk_->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        tk_->update();
        return w.is_mapped();
    }
    const ConfigRecord& config() { return h_->state.config_data.record(); }

    std::vector<std::string> entry_texts() {
        std::vector<std::string> out;
        for (const auto* e : entries()) out.push_back(e->get());
        return out;
    }
    std::vector<tk::Entry*> entries() {
        AdvancedSettingsDialog& d = *dialog_;
        return {d.entry_delay_h.get(),       d.entry_target_mb.get(),     d.entry_duration_h.get(),
                d.entry_daily_start_h.get(), d.entry_daily_start_m.get(), d.entry_daily_end_h.get(),
                d.entry_daily_end_m.get(),   d.entry_daily_mb.get()};
    }
    // Types `text` into `entry` in place of its text, then leaves it (focus-out) or presses Return.
    void set_text(tk::Entry& entry, const std::string& text) {
        entry.clear();
        if (!text.empty()) entry.insert(0, text);
        tk_->update();
    }
    void leave(tk::Entry& entry, const std::string& text) {
        set_text(entry, text);
        tk_->call({"event", "generate", entry.event_target(), "<FocusOut>"});
        tk_->update();
    }
    void press_return(tk::Entry& entry, const std::string& text) {
        set_text(entry, text);
        entry.focus_force();  // key strokes go to the focus
        tk_->update();
        tk_->call({"event", "generate", entry.event_target(), "<Return>"});
        tk_->update();
    }
    // The schedule settings as stored, in the entries' order.
    std::vector<Json> stored() {
        std::vector<Json> out;
        for (const char* key : {"countdown_delay_h", "countdown_target_mb", "countdown_duration_h", "daily_start_h",
                                "daily_start_m", "daily_end_h", "daily_end_m", "daily_eco_speed"})
            out.push_back(config().stored(key));
        return out;
    }

    std::unique_ptr<EngineHarness> h_;
    std::shared_ptr<AdvancedSettingsDialog> dialog_;
};

TEST_F(AdvancedSettings, FreshInstallationShowsTheDefaultsAndChangesNothing) {
    auto& d = open();
    EXPECT_EQ(d.title(), "⚙️ Advanced Settings & Tier 2 Schedule");
    EXPECT_TRUE(d.topmost());
    EXPECT_EQ(tk_->call({"wm", "resizable", d.path()}), "0 0");
    EXPECT_EQ(d.spin_concurrent->get(), "5");
    EXPECT_EQ(d.spin_concurrent->values().size(), 10u);
    EXPECT_EQ(d.spin_connections->get(), "4");
    EXPECT_EQ(d.spin_connections->values(), (std::vector<std::string>{"1", "2", "4", "8", "16"}));
    EXPECT_EQ(d.opt_scan_interval->get(), "10 Mins (Rec)");
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"0.0", "8.0", "4.0", "21", "00", "21", "10", "8.0"}));
    EXPECT_EQ(d.chk_mode_a->get(), 0);
    EXPECT_EQ(d.chk_mode_b->get(), 0);
    EXPECT_EQ(h().config_saves, 0);
    EXPECT_TRUE(h().daemon.calls.empty());
    EXPECT_EQ(h().controls.slider_sets, 0);
}

// The window is 600 wide unless a language's rows need more: no text is cut in any language.
TEST_F(AdvancedSettings, EveryLanguageShowsItsRowsWhole) {
    for (const auto& [code, label] : LANGUAGE_LABELS) {
        lang_ = std::string(code);
        h_.reset();
        auto& d = open();
        ASSERT_TRUE(pump_until_mapped(d));
        EXPECT_GE(d.width(), d.req_width()) << code;
        EXPECT_GE(d.width(), 600) << code;
        EXPECT_EQ(d.height(), 520) << code;
        dialog_->destroy();
    }
}

TEST_F(AdvancedSettings, StoredValuesAsShown) {
    const struct {
        Json interval;
        const char* shown;
    } intervals[] = {{1, "3 Minutes"},      {3, "3 Minutes"},   {5, "10 Mins (Rec)"},
                     {29, "10 Mins (Rec)"}, {30, "30 Minutes"}, {45, "30 Minutes"}};
    for (const auto& c : intervals) {
        h_.reset();
        EXPECT_EQ(open({{"auto_scan_interval_min", c.interval}}).opt_scan_interval->get(), c.shown) << c.interval;
        dialog_->destroy();
    }
    // Counts outside the menus' lists (a settings file written by hand) are shown unchanged while
    // the daemon takes them, else as the default (see MenusShowTheStoredCountsOrTheDefaultsOfRefusedOnes);
    // the schedule's entries show numbers stored as whole numbers, and texts where numbers belong.
    h_.reset();
    auto& d = open({{"global_max_concurrent", 99},
                    {"global_max_connections", "six"},
                    {"countdown_delay_h", 2},
                    {"countdown_target_mb", 2.5},
                    {"daily_start_h", 7},
                    {"daily_eco_speed", "fast"}});
    EXPECT_EQ(d.spin_concurrent->get(), "99");
    EXPECT_EQ(d.spin_connections->get(), "4");
    EXPECT_EQ(entry_texts(), (std::vector<std::string>{"2", "2.5", "4.0", "7", "00", "21", "10", "fast"}));
    EXPECT_EQ(h().config_saves, 0);
}

TEST_F(AdvancedSettings, PerformanceMenusStoreBothAndSendThemWithTheLimitInForce) {
    auto& d = open({{"global_speed_limit", 3.5}});
    d.spin_concurrent->choose(7);  // "8"
    EXPECT_EQ(config().stored("global_max_concurrent"), 8);
    EXPECT_EQ(config().stored("global_max_connections"), 4);
    ASSERT_EQ(h().config_saves, 1);
    EXPECT_EQ(h().saved_configs.back().stored("global_max_concurrent"), 8);
    EXPECT_EQ(h().daemon.calls, (std::vector<std::string>{"global 8 4 3.500000"}));

    // While a schedule limits the speed, its speed goes with them, not the stored one.
    h().store("schedule_active_mode", "A");
    h().state.schedule = {.schedule_start_timestamp = h().now - 1, .schedule_end_timestamp = h().now + 3600};
    h().engine.on_speed_slider_changed(8);  // the schedule's speed, applied and not stored
    d.spin_connections->choose(4);          // "16"
    EXPECT_EQ(h().daemon.calls.back(), "global 8 16 8.000000");
    EXPECT_EQ(h().saved_configs.back().stored("global_max_connections"), 16);
}

// A stored count that the daemon would refuse shows as the default (the record reads it so);
// one that the menu does not list but the daemon takes shows as stored.
TEST_F(AdvancedSettings, MenusShowTheStoredCountsOrTheDefaultsOfRefusedOnes) {
    LogCapture log;
    auto& d = open({{"global_max_concurrent", "lots"}, {"global_max_connections", 64}});
    EXPECT_EQ(d.spin_concurrent->get(), "5");
    EXPECT_EQ(d.spin_connections->get(), "4");
    EXPECT_EQ(log.count_starting_with("Ignoring setting global_max_concurrent with unusable value \"lots\""), 1u);
    EXPECT_EQ(log.count_starting_with("Ignoring setting global_max_connections with unusable value 64"), 1u);
    d.spin_connections->choose(0);
    EXPECT_EQ(h().daemon.calls, (std::vector<std::string>{"global 5 1 5.000000"}));
    EXPECT_EQ(config().stored("global_max_concurrent"), 5);
    // A whole number written with a point is one.
    h_.reset();
    auto& e = open({{"global_max_concurrent", 6.0}, {"global_max_connections", 3}});
    EXPECT_EQ(e.spin_concurrent->get(), "6.0");
    EXPECT_EQ(e.spin_connections->get(), "3");
    e.spin_connections->choose(1);
    EXPECT_EQ(h().daemon.calls, (std::vector<std::string>{"global 6 2 5.000000"}));
}

TEST_F(AdvancedSettings, EachIntervalEntryStoresItsMinutesInEveryLanguage) {
    for (const auto& [code, label] : LANGUAGE_LABELS) {
        lang_ = std::string(code);
        h_.reset();
        auto& d = open();
        constexpr int kMinutes[] = {3, 10, 30};
        for (int entry : {2, 0, 1}) {
            d.opt_scan_interval->choose(entry);
            EXPECT_EQ(config().stored("auto_scan_interval_min"), kMinutes[entry]) << code << " entry " << entry;
        }
        EXPECT_EQ(h().config_saves, 3) << code;
        dialog_->destroy();
    }
}

TEST_F(AdvancedSettings, EntriesAreSavedAllOrNothing) {
    LogCapture log;
    auto& d = open();
    // Emptied entries stand for 0, 4, 1 and 5 (not the defaults) and "00", whatever their
    // placeholders show.
    for (tk::Entry* e : entries()) set_text(*e, "");
    leave(*d.entry_daily_mb, "");
    EXPECT_EQ(stored(), (std::vector<Json>{0.0, 4.0, 1.0, "00", "00", "00", "00", 5.0}));
    EXPECT_TRUE(stored()[0].is_number_float());
    EXPECT_EQ(h().config_saves, 1);
    EXPECT_TRUE(d.entry_daily_start_h->placeholder_shown());

    // Accepted texts, one entry at a time (all others valid), and what is stored.
    const struct {
        tk::Entry* entry;
        const char* text;
        std::size_t field;
        Json value;
    } accepted[] = {
        {d.entry_target_mb.get(), "-2", 1, -2.0},    {d.entry_target_mb.get(), "1e1", 1, 10.0},
        {d.entry_delay_h.get(), " 2.5 ", 0, 2.5},    {d.entry_duration_h.get(), "1e300", 2, 1e300},
        {d.entry_daily_mb.get(), "1e-400", 7, 0.0},  {d.entry_daily_start_h.get(), "7", 3, "07"},
        {d.entry_daily_start_h.get(), "9", 3, "09"}, {d.entry_daily_start_m.get(), "5", 4, "05"},
        {d.entry_daily_end_h.get(), "23", 5, "23"},  {d.entry_daily_end_m.get(), "59", 6, "59"},
        {d.entry_daily_end_m.get(), " 0 ", 6, "00"},
    };
    for (const auto& c : accepted) {
        const int saves = h().config_saves;
        leave(*c.entry, c.text);
        EXPECT_EQ(stored()[c.field], c.value) << c.text;
        EXPECT_EQ(h().config_saves, saves + 1) << c.text;
        EXPECT_EQ(c.entry->get(), c.text) << "the entry keeps what was typed";
    }
    EXPECT_TRUE(log.messages(LogLevel::Warning).empty());

    // Refused texts: nothing is stored, also not a valid change made in another entry, and
    // nothing is shown; one line says why.
    const std::vector<Json> before = stored();
    const struct {
        tk::Entry* entry;
        const char* text;
    } refused[] = {
        {d.entry_daily_start_h.get(), "24"},  {d.entry_daily_start_h.get(), "25"},  {d.entry_daily_start_m.get(), "61"},
        {d.entry_daily_end_m.get(), "60"},    {d.entry_daily_end_h.get(), "-1"},    {d.entry_daily_end_h.get(), "+5"},
        {d.entry_daily_end_h.get(), "007"},   {d.entry_daily_start_h.get(), "9:5"}, {d.entry_daily_start_m.get(), "٣"},
        {d.entry_daily_start_m.get(), "2.5"}, {d.entry_delay_h.get(), "abc"},       {d.entry_target_mb.get(), "inf"},
        {d.entry_target_mb.get(), "nan"},     {d.entry_duration_h.get(), "1e400"},  {d.entry_daily_mb.get(), "1,5"},
        {d.entry_delay_h.get(), "0x10"},      {d.entry_delay_h.get(), "1_000"},
    };
    for (const auto& c : refused) {
        const int saves = h().config_saves;
        const std::string old_text = c.entry->get();
        set_text(*d.entry_delay_h, "3");  // a valid change elsewhere
        press_return(*c.entry, c.text);
        EXPECT_EQ(stored(), before) << c.text;
        EXPECT_EQ(h().config_saves, saves) << c.text;
        EXPECT_EQ(c.entry->get(), c.text) << c.text;
        ASSERT_FALSE(log.messages(LogLevel::Warning).empty()) << c.text;
        EXPECT_NE(log.messages(LogLevel::Warning).back().find(std::string("\"") + c.text + "\""), std::string::npos)
            << log.messages(LogLevel::Warning).back();
        set_text(*c.entry, old_text);
    }
    // The same refusal again adds no line; the next valid save takes every entry.
    const std::size_t lines = log.messages(LogLevel::Warning).size();
    set_text(*d.entry_delay_h, "abc");
    leave(*d.entry_target_mb, "6");
    leave(*d.entry_target_mb, "6");
    EXPECT_EQ(log.messages(LogLevel::Warning).size(), lines + 1);
    leave(*d.entry_delay_h, "0.5");
    EXPECT_EQ(config().stored("countdown_delay_h"), 0.5);
    EXPECT_EQ(config().stored("countdown_target_mb"), 6.0);
}

TEST_F(AdvancedSettings, OpeningFollowsTheStoredMode) {
    const struct {
        const char* mode;
        double end;  // schedule_end_timestamp, relative to now (0: not armed)
        int a, b;
        const char* stored_after;
        int saves;
    } cases[] = {
        {"A", -1, 0, 0, "", 1},  // the countdown ran out: cleared and saved
        {"A", 0, 1, 0, "A", 0},  // not armed yet
        {"A", 60, 1, 0, "A", 0}, {"B", 0, 0, 1, "B", 0}, {"", 0, 0, 0, "", 0}, {"C", 0, 0, 0, "C", 0},
    };
    for (const auto& c : cases) {
        h_.reset();
        h_ = std::make_unique<EngineHarness>();
        h().store("schedule_active_mode", c.mode);
        if (c.end != 0) h().state.schedule.schedule_end_timestamp = h().now + c.end;
        auto& d = open();
        EXPECT_EQ(d.chk_mode_a->get(), c.a) << c.mode << c.end;
        EXPECT_EQ(d.chk_mode_b->get(), c.b) << c.mode << c.end;
        EXPECT_EQ(config().stored("schedule_active_mode"), c.stored_after) << c.mode << c.end;
        EXPECT_EQ(h().config_saves, c.saves) << c.mode << c.end;
        EXPECT_TRUE(h().daemon.calls.empty());
        dialog_->destroy();
    }
}

TEST_F(AdvancedSettings, ModeAArmsAtEverySaveAndRestoresTheUsersLimitWhenLeft) {
    auto& d = open({{"global_speed_limit", 6.0}, {"countdown_delay_h", 1.5}, {"countdown_duration_h", 2.0}});
    click(*d.chk_mode_a);
    EXPECT_EQ(d.chk_mode_a->get(), 1);
    EXPECT_EQ(config().stored("schedule_active_mode"), "A");
    EXPECT_EQ(h().saved_configs.back().stored("schedule_active_mode"), "A");
    EXPECT_EQ(h().state.schedule._user_base_speed_a, 6.0);
    EXPECT_EQ(h().state.schedule.schedule_start_timestamp, h().now + 1.5 * 3600);
    EXPECT_EQ(h().state.schedule.schedule_end_timestamp, h().now + 3.5 * 3600);
    EXPECT_TRUE(h().daemon.calls.empty()) << "switching on changes no speed";

    // Any valid save while "A" is chosen, also from a daily entry, starts the countdown afresh.
    h().now += 600;
    leave(*d.entry_daily_mb, "3");
    EXPECT_EQ(h().state.schedule.schedule_start_timestamp, h().now + 1.5 * 3600);

    // The countdown limits; the user's limit comes back when the box is unticked.
    h().now += 2 * 3600;
    h().engine.poll_tick();
    EXPECT_EQ(h().daemon.calls_starting("speed"), std::vector<std::string>{"speed 8.000000"});
    click(*d.chk_mode_a);
    EXPECT_EQ(config().stored("schedule_active_mode"), "");
    EXPECT_FALSE(h().state.schedule._user_base_speed_a);
    EXPECT_EQ(h().state.schedule.schedule_start_timestamp, 0);
    EXPECT_EQ(h().state.schedule.schedule_end_timestamp, 0);
    EXPECT_EQ(h().controls.slider, 6.0);
    EXPECT_EQ(h().daemon.calls_starting("speed").back(), "speed 6.000000");
    EXPECT_EQ(h().saved_speed_limit(), 6.0);
    EXPECT_EQ(h().saved_configs.back().stored("schedule_active_mode"), "");
    h().engine.poll_tick();
    EXPECT_EQ(h().controls.label, "");
}

TEST_F(AdvancedSettings, TickingBWhileAIsOnSwitchesOverAndRestoresTheFullBaseSpeed) {
    auto& d = open({{"global_speed_limit", 35.0}});
    click(*d.chk_mode_a);
    h().store("global_speed_limit", 7.0);  // stored meanwhile (the base speed recorded stays 35)
    click(*d.chk_mode_b);
    EXPECT_EQ(d.chk_mode_a->get(), 0);
    EXPECT_EQ(d.chk_mode_b->get(), 1);
    EXPECT_EQ(config().stored("schedule_active_mode"), "B");
    EXPECT_EQ(h().state.schedule._user_base_speed_b, 7.0) << "recorded before A's speed is restored";
    EXPECT_FALSE(h().state.schedule._user_base_speed_a);
    EXPECT_EQ(h().state.schedule.schedule_start_timestamp, 0);
    EXPECT_EQ(h().controls.slider, 20.0);
    EXPECT_EQ(h().daemon.calls_starting("speed"), std::vector<std::string>{"speed 35.000000"});
    EXPECT_EQ(h().saved_speed_limit(), 35.0);
    EXPECT_EQ(h().saved_configs.back().stored("schedule_active_mode"), "B");
}

TEST_F(AdvancedSettings, LeavingBRestoresOnlyWhatItHeld) {
    const struct {
        const char* what;
        bool daily_active;
        std::optional<double> base_b;
        std::vector<std::string> speed_calls;
    } cases[] = {
        {"after a restart, outside the window", false, std::nullopt, {}},
        {"inside the window", true, 4.0, {"speed 4.000000"}},
        {"inside, no base recorded", true, std::nullopt, {"speed 5.000000"}},
        {"switched on outside the window", false, 2.0, {"speed 2.000000"}},
    };
    for (const auto& c : cases) {
        h_.reset();
        auto& d = open({{"schedule_active_mode", "B"}});
        h().state.schedule.daily_active_state = c.daily_active;
        h().state.schedule._user_base_speed_b = c.base_b;
        h().state.schedule.schedule_end_timestamp = 123;  // untouched by leaving B
        click(*d.chk_mode_b);
        EXPECT_EQ(h().daemon.calls_starting("speed"), c.speed_calls) << c.what;
        EXPECT_FALSE(h().state.schedule.daily_active_state) << c.what;
        EXPECT_FALSE(h().state.schedule._user_base_speed_b) << c.what;
        EXPECT_EQ(h().state.schedule.schedule_end_timestamp, 123) << c.what;
        EXPECT_EQ(h().saved_configs.back().stored("schedule_active_mode"), "") << c.what;
        dialog_->destroy();
    }
}

TEST_F(AdvancedSettings, AModeSwitchedOnWithRefusedEntriesStaysUnsavedAndUnarmed) {
    auto& d = open();
    set_text(*d.entry_daily_start_h, "24");
    click(*d.chk_mode_a);
    EXPECT_EQ(config().stored("schedule_active_mode"), "A");
    EXPECT_EQ(h().config_saves, 0);
    EXPECT_EQ(h().state.schedule.schedule_start_timestamp, 0);
    // The next tick arms the countdown itself.
    h().engine.poll_tick();
    EXPECT_EQ(h().state.schedule.schedule_start_timestamp, h().now);
}

// The scan threads copy the profiles out of the settings record under the data lock: every
// write of the dialog waits for a reader that holds it.
TEST_F(AdvancedSettings, WritesOfTheSettingsWaitForAReaderHoldingTheLock) {
    const struct {
        const char* key;
        std::function<void(AdvancedSettingsDialog&)> act;
    } cases[] = {
        {"global_max_concurrent", [](AdvancedSettingsDialog& d) { d.spin_concurrent->choose(0); }},
        {"auto_scan_interval_min", [](AdvancedSettingsDialog& d) { d.opt_scan_interval->choose(0); }},
        {"countdown_delay_h", [this](AdvancedSettingsDialog& d) { leave(*d.entry_delay_h, "9"); }},
        {"schedule_active_mode", [this](AdvancedSettingsDialog& d) { click(*d.chk_mode_b); }},
    };
    for (const auto& c : cases) {
        h_.reset();
        auto& d = open();
        std::mutex m;
        std::condition_variable cv;
        bool holding = false;
        Json before, after;
        std::thread reader([&] {
            std::lock_guard lock(h().state.data_lock);
            before = config().stored(c.key);
            {
                std::lock_guard l(m);
                holding = true;
            }
            cv.notify_one();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            after = config().stored(c.key);
        });
        {
            std::unique_lock l(m);
            cv.wait(l, [&] { return holding; });
        }
        c.act(d);
        reader.join();
        EXPECT_EQ(after, before) << c.key;
        EXPECT_NE(config().stored(c.key), before) << c.key;
        dialog_->destroy();
    }
}

}  // namespace
}  // namespace brisvane::testing
