#pragma once
// The advanced settings dialog: the download daemon's concurrency and connections per server,
// the interval of automatic scans, and the two speed schedules (mode "A", a one-shot countdown;
// mode "B", a daily window with an eco speed). There is no confirm button: every change goes
// into the settings record and is saved at once; what concerns the daemon and the speed is
// handed to the sync engine, whose polling tick carries the schedules out.
//
// Everything runs on the event-loop thread. Writes of the settings record take the data lock,
// under which the scan threads copy the profiles out of it.
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/sync_engine.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class AdvancedSettingsDialog : public tk::Toplevel {
public:
    // A window owned by `master` (the application's window) on the application's state
    // `main_app` and its engine; `tr` gives the texts, all fetched now. The controls show the
    // stored settings; a countdown found run out is cleared (and the settings saved), nothing
    // else is saved or sent.
    static std::shared_ptr<AdvancedSettingsDialog> create(tk::Widget& master, AppState& main_app, SyncEngine& engine,
                                                          TextLookup tr);

    // Saves the eight entries when `widget` loses the focus or takes the Return key.
    void bind_auto_save(tk::Entry& widget);
    // Validates the eight entries and stores them, all or nothing; while mode "A" is chosen a
    // successful save arms the countdown from now. A refused save logs why at WARNING (once
    // until the reason changes) and shows nothing.
    void auto_save_configs();
    // The check boxes' command ("A" or "B"), after the click flipped the box: at most one mode
    // on; a mode switched on records the user's limit, a mode switched off restores it.
    void on_mode_toggled(const std::string& clicked_mode);
    // Both performance menus' command: stores both shown values and sends them with the stored
    // speed limit to the daemon. A shown value that is no whole number (a hand-written settings
    // file) changes nothing and is logged.
    void on_perf_changed(const std::string& choice);
    // The interval menu's command: 3, 10 or 30 minutes by the entry's place in the menu.
    void on_scan_interval_changed(const std::string& choice);

    AppState& main_app;
    SyncEngine& engine;
    const TextLookup tr;

    std::shared_ptr<tk::OptionMenu> spin_concurrent, spin_connections, opt_scan_interval;
    std::shared_ptr<tk::CheckBox> chk_mode_a, chk_mode_b;
    std::shared_ptr<tk::Entry> entry_delay_h, entry_target_mb, entry_duration_h;
    std::shared_ptr<tk::Entry> entry_daily_start_h, entry_daily_start_m, entry_daily_end_h, entry_daily_end_m;
    std::shared_ptr<tk::Entry> entry_daily_mb;

protected:
    friend struct tk::Maker<AdvancedSettingsDialog>;
    AdvancedSettingsDialog(tk::Widget& master, AppState& main_app, SyncEngine& engine, TextLookup tr);
    void build();

private:
    void build_performance_grid();
    void build_schedule_frame();
    // The stored schedule mode: "A", "B", or "" for anything else.
    std::string stored_mode() const;
    void set_mode(const std::string& mode);

    std::string last_refusal_;  // the reason of the last refused save that was logged
};

}  // namespace brisvane
