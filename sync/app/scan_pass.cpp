/*
 * Runs profile crawls on the application state, either one profile through crawl_profile or every
 * profile on a detached thread, with the scan_in_progress flag letting only one pass start at a
 * time.
 */
#include "sync/app/scan_pass.h"

#include <thread>
#include <vector>

namespace brisvane {

void sync_single_profile(AppState& app, const ProfileRecord& profile, const CrawlServices& services) {
    Aria2DaemonPort daemon(app.aria2);
    const CrawlState state{app.data_lock, app.downloaded_history, app.auto_sync_active, daemon};
    crawl_profile(profile, state, services);
}

void sync_single_profile(AppState& app, const ProfileRecord& profile) {
    static const CrawlServices services = default_crawl_services();
    sync_single_profile(app, profile, services);
}

void trigger_all_profiles_scan(AppState& app, std::shared_ptr<const CrawlServices> services) {
    bool expected = false;
    // Only the caller that turns the flag from false to true starts a pass; any other returns at
    // once.
    if (!app.scan_in_progress.compare_exchange_strong(expected, true)) return;
    try {
        // ScanPassWorker
        std::thread([&app, services] {
            try {
                const ConfigRecord list = app.copy_profiles();
                std::vector<ProfileJson> profiles;
                // A profile list that is not an array gives a pass over no profiles.
                if (list.is_array()) profiles.assign(list.begin(), list.end());
                run_scan_pass(profiles, app.scan_in_progress, [&app, &services](const ProfileJson& profile) {
                    sync_single_profile(app, profile, *services);
                });
            } catch (...) {
                // Without this, an exception out of the copy or the pass would leave the flag set
                // and block every later trigger.
                app.scan_in_progress.store(false);
            }
        }).detach();
    } catch (...) {
        // No thread could be started: no pass runs, so the next trigger may try again.
        app.scan_in_progress.store(false);
    }
}

void trigger_all_profiles_scan(AppState& app) {
    static const auto services = std::make_shared<const CrawlServices>(default_crawl_services());
    trigger_all_profiles_scan(app, services);
}

}  // namespace brisvane
