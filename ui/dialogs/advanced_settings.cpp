/*
 * The advanced settings dialog, covering transfer limits, the scan interval, and two schedule
 * modes: A, a countdown, and B, a daily window. build lays out the option menus and schedule
 * entries, then ticks the check box of the stored mode. Each option menu writes its setting as
 * soon as a choice is made. The schedule entries are saved together on focus-out or Return by
 * auto_save_configs, which checks all eight entries before writing any of them. The mode check
 * boxes exclude each other, store the mode unsaved, restore the user's speed limit when a mode is
 * left, and then run the same save. Shared state lives in main_app.config_data and
 * main_app.schedule, and engine supplies the time and applies speeds.
 */
#include "ui/dialogs/advanced_settings.h"

#include <climits>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>

#include "base/logging.h"
#include "base/text.h"
#include "foundation/profiles.h"
#include "sync/logic/speed_schedule.h"
#include "ui/dialogs/palette.h"

namespace brisvane {
namespace {

const tk::Font kLabelFont{"Microsoft JhengHei UI", 12, "bold"};
const tk::Font kRowFont{"Microsoft JhengHei UI", 11, ""};
const tk::Font kColonFont{"Microsoft JhengHei UI", 11, "bold"};
const tk::Color kAccent{"#0088AA", "#00D2FF"};
const tk::Color kModeBox{"#EAEFEF", "#18202A"};
const tk::Color kSeparator{"#CCCCCC", "#444444"};

// The scan interval menu's entries, in their order, and their minutes.
constexpr const char* kIntervalKeys[] = {"scan_3m", "scan_10m", "scan_30m"};
// Parallel to kIntervalKeys by index. on_scan_interval_changed matches a menu choice's position to
// these minutes, so both arrays and the menu must keep one order.
constexpr long long kIntervalMinutes[] = {3, 10, 30};

// A stored setting as an entry or a menu shows it: text as it is, a whole number without a
// point, a floating-point number in its shortest form with at least one decimal ("8.0").
template <typename T>
std::string stored_text(const ConfigRecord& config, const Setting<T>& setting) {
    return profile_value_text(config.shown(setting.key()));
}

// The whole number a menu shows ("5", also "5.0"); nothing for anything else.
std::optional<int> whole_number(const std::string& text) {
    const std::optional<double> value = parse_decimal_entry(text);
    // The range test before the cast keeps the int conversion defined, so "5.0" gives 5 while
    // "5.5" and "1e12" give nothing. A NaN also fails the trunc equality test.
    if (!value || std::trunc(*value) != *value || *value < INT_MIN || *value > INT_MAX) return std::nullopt;
    return static_cast<int>(*value);
}

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "é", which is two
    // bytes, counts as 1.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// An hour or minute entry's text, stripped and left-padded with "0" to two characters; nothing
// unless it is then two digits within 0..`max`. (The daily window compares these texts as
// they stand, so a sign or a third digit would put the window elsewhere.)
std::optional<std::string> two_digit_time(std::string_view text, int max) {
    const std::string_view stripped = strip_unicode_space(text);
    const std::size_t length = utf8_length(stripped);
    // Padding uses the code-point count, but the size check uses bytes. "7" becomes "07", an empty
    // text becomes "00", and "123" stays three bytes and is rejected. A single two-byte character
    // gets one "0" but ends up three bytes and is rejected too.
    std::string padded(length < 2 ? 2 - length : 0, '0');
    padded += stripped;
    if (padded.size() != 2 || padded[0] < '0' || padded[0] > '9' || padded[1] < '0' || padded[1] > '9')
        return std::nullopt;
    // For example, "24" against max 23 is refused, and "23" passes.
    if ((padded[0] - '0') * 10 + (padded[1] - '0') > max) return std::nullopt;
    return padded;
}

}  // namespace

std::shared_ptr<AdvancedSettingsDialog> AdvancedSettingsDialog::create(tk::Widget& master, AppState& main_app,
                                                                       SyncEngine& engine, TextLookup tr) {
    return tk::Toplevel::create<AdvancedSettingsDialog>(master, main_app, engine, std::move(tr));
}

AdvancedSettingsDialog::AdvancedSettingsDialog(tk::Widget& master, AppState& main_app, SyncEngine& engine,
                                               TextLookup tr)
    : tk::Toplevel(master), main_app(main_app), engine(engine), tr(std::move(tr)) {}

void AdvancedSettingsDialog::build() {
    tk::Toplevel::build();
    set_title(tr("adv_win_title"));
    set_geometry("600x520");
    set_resizable(false, false);
    set_topmost(true);

    build_performance_grid();
    tk::Frame::create(*this, {.height = 1, .corner_radius = 0, .fg_color = kSeparator})
        ->pack({.fill = "x", .padx = 20, .pady = 8});
    build_schedule_frame();
    // Languages whose schedule rows are longer than the window is wide get the width they
    // need, so that no text is cut.
    app().update_idletasks();
    // req_width is read after the idle pass so that it includes the laid-out schedule rows. Only
    // the width grows; the height stays 520.
    if (req_width() > 600) set_geometry(std::to_string(req_width()) + "x520");

    // The check boxes follow the stored mode; a countdown that ran out while the program ran
    // is cleared here. Ticking from the program runs no command: no speed changes.
    const std::string mode = stored_mode();
    if (mode == "A") {
        const double end = main_app.schedule.schedule_end_timestamp;
        // An end of 0 means no countdown has been set, so the A box is ticked. An end in the past
        // clears the stored mode and leaves the box unticked.
        if (end > 0 && engine.now() > end) {
            main_app.config_data.set(settings::schedule_active_mode, std::string());
            chk_mode_a->deselect();
        } else {
            chk_mode_a->select();
        }
    } else if (mode == "B") {
        chk_mode_b->select();
    }
}

void AdvancedSettingsDialog::build_performance_grid() {
    const ConfigRecord& config = main_app.config_data.record();
    auto f_perf = tk::Frame::create(*this, {.fg_color = tk::Color::transparent()});
    f_perf->pack({.fill = "x", .padx = 20, .pady = {10, 5}});
    // Puts the translated label in column 0 and the menu in column 1 of row r.
    const auto row = [&](int r, const char* key, const std::shared_ptr<tk::OptionMenu>& menu) {
        tk::Label::create(*f_perf, {.text = tr(key), .text_color = COLOR_TEXT_MAIN, .font = kLabelFont})
            ->grid({.row = r, .column = 0, .sticky = "w", .pady = 4});
        menu->grid({.row = r, .column = 1, .sticky = "w", .padx = 10});
    };
    // Both transfer menus share this handler, which rereads both menus whichever one changed.
    const auto perf = [this](const std::string& choice) { on_perf_changed(choice); };

    std::vector<std::string> counts;
    for (int i = 1; i <= 10; ++i) counts.push_back(std::to_string(i));
    spin_concurrent = tk::OptionMenu::create(*f_perf, {.values = counts, .width = 80, .command = perf});
    spin_concurrent->set(stored_text(config, settings::global_max_concurrent));
    row(0, "concurrent_downloads", spin_concurrent);

    spin_connections =
        tk::OptionMenu::create(*f_perf, {.values = {"1", "2", "4", "8", "16"}, .width = 80, .command = perf});
    spin_connections->set(stored_text(config, settings::global_max_connections));
    row(1, "max_connections", spin_connections);

    std::vector<std::string> intervals;
    for (const char* key : kIntervalKeys) intervals.push_back(tr(key));
    opt_scan_interval = tk::OptionMenu::create(
        *f_perf, {.values = intervals, .width = 150, .command = [this](const std::string& choice) {
                      on_scan_interval_changed(choice);
                  }});
    const long long minutes = config.get(settings::auto_scan_interval_min);
    // Maps the stored minutes to the nearest entry: 3 or less gives the first, 30 or more gives
    // the third, and anything between, such as 15, gives the middle one.
    opt_scan_interval->set(intervals[minutes <= 3 ? 0 : minutes >= 30 ? 2 : 1]);
    opt_scan_interval->fit_values();
    row(2, "auto_scan", opt_scan_interval);
}

void AdvancedSettingsDialog::build_schedule_frame() {
    const ConfigRecord& config = main_app.config_data.record();
    auto f_sch = tk::Frame::create(*this, {.fg_color = tk::Color::transparent()});
    f_sch->pack({.fill = "x", .padx = 20, .pady = 2});
    tk::Label::create(*f_sch, {.text = tr("adv_schedule_title"),
                               .text_color = kAccent,
                               .font = {"Microsoft JhengHei UI", 13, "bold"},
                               .anchor = "w"})
        ->pack({.pady = {0, 4}, .anchor = "w"});

    // A mode's box: its check box above a row of labels and entries.
    const auto mode_box = [&](const char* key, const char* mode, std::shared_ptr<tk::CheckBox>& check) {
        auto box = tk::Frame::create(*f_sch, {.corner_radius = 6, .fg_color = kModeBox});
        box->pack({.fill = "x", .pady = 4, .ipadx = 6, .ipady = 4});
        // The new check box is written into the member passed by reference, so chk_mode_a and
        // chk_mode_b are set once build_schedule_frame has run.
        check = tk::CheckBox::create(
            *box, {.text = tr(key), .text_color = kAccent, .font = kLabelFont, .command = [this, mode] {
                       on_mode_toggled(mode);
                   }});
        check->pack({.padx = 8, .pady = {4, 2}, .anchor = "w"});
        auto inputs = tk::Frame::create(*box, {.fg_color = tk::Color::transparent()});
        inputs->pack({.fill = "x", .padx = 8, .pady = 2});
        return inputs;
    };
    const auto label = [](tk::Widget& parent, const std::string& text, tk::Pad padx, bool colon = false) {
        tk::Label::create(parent, {.text = text, .text_color = COLOR_TEXT_MAIN, .font = colon ? kColonFont : kRowFont})
            ->pack({.side = "left", .padx = padx});
    };
    // An entry showing its stored setting, saved on focus-out and Return.
    const auto entry = [&](tk::Widget& parent, int width, const char* placeholder, const auto& setting, tk::Pad padx) {
        auto e = tk::Entry::create(parent, {.width = width, .placeholder_text = placeholder});
        e->pack({.side = "left", .padx = padx});
        e->insert(0, stored_text(config, setting));
        bind_auto_save(*e);
        return e;
    };

    // Mode A's row reads as translated text around the delay, target speed and duration entries.
    // Packing to the left makes the creation order the reading order.
    auto r_sch_a_inputs = mode_box("sch_mode_a_chk", "A", chk_mode_a);
    label(*r_sch_a_inputs, tr("sch_mode_a_prefix"), 2);
    entry_delay_h = entry(*r_sch_a_inputs, 42, "", settings::countdown_delay_h, 2);
    label(*r_sch_a_inputs, tr("sch_mode_a_mid"), 2);
    entry_target_mb = entry(*r_sch_a_inputs, 45, "", settings::countdown_target_mb, 2);
    label(*r_sch_a_inputs, tr("sch_mode_a_mid2"), 2);
    entry_duration_h = entry(*r_sch_a_inputs, 42, "", settings::countdown_duration_h, 2);
    label(*r_sch_a_inputs, tr("sch_mode_a_suffix"), 2);

    auto r_sch_b_inputs = mode_box("sch_mode_b_chk", "B", chk_mode_b);
    label(*r_sch_b_inputs, tr("sch_daily_start"), {2, 4});
    entry_daily_start_h = entry(*r_sch_b_inputs, 38, "21", settings::daily_start_h, 1);
    label(*r_sch_b_inputs, ":", 1, true);
    entry_daily_start_m = entry(*r_sch_b_inputs, 38, "00", settings::daily_start_m, 1);
    label(*r_sch_b_inputs, tr("sch_daily_to"), 6);
    entry_daily_end_h = entry(*r_sch_b_inputs, 38, "21", settings::daily_end_h, 1);
    label(*r_sch_b_inputs, ":", 1, true);
    entry_daily_end_m = entry(*r_sch_b_inputs, 38, "10", settings::daily_end_m, 1);
    label(*r_sch_b_inputs, tr("sch_daily_eco"), {6, 2});
    entry_daily_mb = entry(*r_sch_b_inputs, 45, "5.0", settings::daily_eco_speed, 2);
    label(*r_sch_b_inputs, tr("sch_daily_unit"), 2);
}

void AdvancedSettingsDialog::bind_auto_save(tk::Entry& widget) {
    // Both events run the full save of every schedule entry, not only this one.
    for (const char* sequence : {"<FocusOut>", "<Return>"})
        widget.bind(sequence, [this](const tk::Event&) { auto_save_configs(); });
}

std::string AdvancedSettingsDialog::stored_mode() const {
    // Reads the raw stored value rather than the shown one. Anything but the strings "A" and "B",
    // including a missing or non-string value, counts as no mode.
    const Json stored = main_app.config_data.record().stored("schedule_active_mode");
    if (!stored.is_string()) return std::string();
    const std::string& mode = stored.get_ref<const std::string&>();
    return mode == "A" || mode == "B" ? mode : std::string();
}

void AdvancedSettingsDialog::set_mode(const std::string& mode) {
    // Saved with the entries (auto_save_configs), or with the next save of any setting.
    main_app.config_data.change_unsaved(
        [&](ConfigRecord& config) { config.set(settings::schedule_active_mode, mode); });
}

void AdvancedSettingsDialog::auto_save_configs() {
    const auto refuse = [this](std::string reason) {
        // Logs a reason only when it differs from the previous refusal, so repeated focus-outs on
        // the same bad text give one warning.
        if (reason == last_refusal_) return;
        log_warning("Schedule settings not saved: " + reason);
        last_refusal_ = std::move(reason);
    };

    // The numbers: an empty entry stands for its own value.
    const struct {
        tk::Entry& entry;
        double empty;
        const char* what;
    } numbers[] = {{*entry_delay_h, 0, "countdown delay"},
                   {*entry_target_mb, 4, "countdown speed"},
                   {*entry_duration_h, 1, "countdown duration"},
                   {*entry_daily_mb, 5, "daily eco speed"}};
    // Filled in the same order as numbers: delay, target speed, duration, then daily speed.
    double values[4] = {};
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        const std::string text = numbers[i].entry.get();
        if (strip_unicode_space(text).empty()) {
            // A blank entry takes its own default. For example, a blank countdown speed saves 4
            // and a blank daily speed saves 5.
            values[i] = numbers[i].empty;
            continue;
        }
        const std::optional<double> value = parse_decimal_entry(text);
        // Returns at the first bad entry, so nothing is written and earlier valid entries are not
        // saved either.
        if (!value) return refuse("\"" + text + "\" in the " + numbers[i].what + " is not a number");
        values[i] = *value;
    }

    const struct {
        tk::Entry& entry;
        int max;
        const char* what;
    } times[] = {{*entry_daily_start_h, 23, "start hour"},
                 {*entry_daily_start_m, 59, "start minute"},
                 {*entry_daily_end_h, 23, "end hour"},
                 {*entry_daily_end_m, 59, "end minute"}};
    std::string hm[4];
    for (std::size_t i = 0; i < std::size(times); ++i) {
        const std::string text = times[i].entry.get();
        const std::optional<std::string> padded = two_digit_time(text, times[i].max);
        if (!padded) {
            return refuse("\"" + text + "\" in the daily " + times[i].what + " is not a whole number from 0 to " +
                          std::to_string(times[i].max));
        }
        hm[i] = *padded;
    }
    // Cleared only once every entry passes, so the same refusal after a correction is logged
    // again.
    last_refusal_.clear();

    // Uses the stored mode, which on_mode_toggled sets before it calls this. For example, a delay
    // of 2 and a duration of 3 give start = now + 7200 and end = start + 10800 seconds.
    if (stored_mode() == "A") {
        // Every save while the countdown is chosen starts it afresh from now.
        ScheduleState& schedule = main_app.schedule;
        schedule.schedule_start_timestamp = engine.now() + values[0] * 3600;
        schedule.schedule_end_timestamp = schedule.schedule_start_timestamp + values[2] * 3600;
    }
    // All eight settings go into one change call, so they are stored together.
    main_app.config_data.change([&](ConfigRecord& config) {
        config.set(settings::countdown_delay_h, values[0]);
        config.set(settings::countdown_target_mb, values[1]);
        config.set(settings::countdown_duration_h, values[2]);
        config.set(settings::daily_start_h, hm[0]);
        config.set(settings::daily_start_m, hm[1]);
        config.set(settings::daily_end_h, hm[2]);
        config.set(settings::daily_end_m, hm[3]);
        config.set(settings::daily_eco_speed, values[3]);
    });
}

void AdvancedSettingsDialog::on_mode_toggled(const std::string& clicked_mode) {
    ScheduleState& schedule = main_app.schedule;
    const auto user_limit = [this] { return main_app.config_data.get(settings::global_speed_limit); };
    const std::string old_mode = stored_mode();
    if (clicked_mode == "A") {
        // The box's state as get() reports it decides whether the mode was switched on or off.
        // Ticking one mode unticks the other.
        if (chk_mode_a->get()) {
            chk_mode_b->deselect();
            set_mode("A");
            // Records the current global limit as the speed to restore when this mode is left.
            schedule._user_base_speed_a = user_limit();
        } else {
            set_mode("");
        }
    } else if (clicked_mode == "B") {
        if (chk_mode_b->get()) {
            chk_mode_a->deselect();
            set_mode("B");
            schedule._user_base_speed_b = user_limit();
        } else {
            set_mode("");
        }
    } else {
        // Any other mode string changes nothing.
        return;
    }
    const std::string mode = stored_mode();

    // Leaving a mode restores the limit the user had when it was switched on.
    if (old_mode == "A" && mode != "A") {
        // Falls back to the current global limit when no base speed was recorded. The countdown
        // timestamps are zeroed so the countdown stops.
        const double orig_speed = schedule._user_base_speed_a ? *schedule._user_base_speed_a : user_limit();
        schedule._user_base_speed_a.reset();
        schedule.schedule_start_timestamp = 0;
        schedule.schedule_end_timestamp = 0;
        engine.apply_speed(orig_speed);
    }
    // Leaving B restores a speed only when the daily window was active or a base speed had been
    // recorded.
    if (old_mode == "B" && mode != "B" && (schedule.daily_active_state || schedule._user_base_speed_b)) {
        schedule.daily_active_state = false;
        const double orig_speed = schedule._user_base_speed_b ? *schedule._user_base_speed_b : user_limit();
        schedule._user_base_speed_b.reset();
        engine.apply_speed(orig_speed);
    }
    // This save also persists the unsaved mode change. When A has just been chosen, it starts the
    // countdown from now.
    auto_save_configs();
}

void AdvancedSettingsDialog::on_perf_changed(const std::string&) {
    const std::optional<int> concurrent = whole_number(spin_concurrent->get());
    const std::optional<int> connections = whole_number(spin_connections->get());
    if (!concurrent || !connections) {
        // Names the menu that failed. If both fail, concurrent is empty, so the concurrent menu's
        // text is the one reported.
        log_warning("Transfer settings not changed: \"" + (concurrent ? spin_connections : spin_concurrent)->get() +
                    "\" is not a whole number");
        return;
    }
    main_app.config_data.change([&](ConfigRecord& config) {
        config.set(settings::global_max_concurrent, *concurrent);
        config.set(settings::global_max_connections, *connections);
    });
    // Also while a schedule holds another limit, the stored one goes with them.
    engine.send_saved_transfer_settings();
}

void AdvancedSettingsDialog::on_scan_interval_changed(const std::string& choice) {
    // Matches the choice by its position among the menu's displayed, translated entries. A choice
    // found in no position stores nothing.
    const std::vector<std::string>& entries = opt_scan_interval->values();
    for (std::size_t i = 0; i < entries.size() && i < std::size(kIntervalMinutes); ++i) {
        if (entries[i] != choice) continue;
        main_app.config_data.set(settings::auto_scan_interval_min, kIntervalMinutes[i]);
        return;
    }
}

}  // namespace brisvane
