#pragma once
// Scan passes on the application state: the application object's `trigger_all_profiles_scan`
// and `sync_single_profile`, as free functions over AppState (the window code calls them).
#include <memory>

#include "foundation/settings.h"
#include "sync/scan.h"
#include "ui/main_window/app_state.h"

namespace brisvane {

// On the event-loop thread: when no pass runs, sets `scan_in_progress` and starts a
// ScanPassWorker thread (never joined); otherwise does nothing. The worker copies the profile
// list under `data_lock`, runs one ProfileScanWorker per profile at once, waits for all and
// clears `scan_in_progress`, whatever happens. `services` defaults to the program's own.
void trigger_all_profiles_scan(AppState& app);
void trigger_all_profiles_scan(AppState& app, std::shared_ptr<const CrawlServices> services);

// One crawl of one profile on the state: its history, the stop signal `auto_sync_active` and
// the daemon client `aria2`.
void sync_single_profile(AppState& app, const ProfileRecord& profile);
void sync_single_profile(AppState& app, const ProfileRecord& profile, const CrawlServices& services);

}  // namespace brisvane
