#pragma once
// Scan passes: `trigger_all_profiles_scan` starts one on a background thread, which crawls every
// profile at once (`sync_single_profile` per profile) over the shared state of a ScanContext.
#include <memory>

#include "app/app_state.h"
#include "foundation/settings.h"
#include "sync/scan.h"

namespace brisvane {

// On the event-loop thread: when no pass runs, sets `scan_in_progress` and starts a pass thread
// (never joined); otherwise does nothing. The pass copies the profile list under `data_lock`,
// crawls every profile on a thread of its own, waits for all and clears `scan_in_progress`,
// whatever happens. `services` defaults to the program's own.
void trigger_all_profiles_scan(const ScanContext& context);
void trigger_all_profiles_scan(const ScanContext& context, std::shared_ptr<const CrawlServices> services);

// One crawl of one profile: the history and the stop signal of the context, its daemon client.
void sync_single_profile(const ScanContext& context, const ProfileRecord& profile);
void sync_single_profile(const ScanContext& context, const ProfileRecord& profile, const CrawlServices& services);

}  // namespace brisvane
