/*
 * Runs scan passes. The trigger guards with `scan_in_progress` so that only one pass runs at a
 * time. It then starts a detached thread that copies the profiles under the lock and hands them to
 * `run_scan_pass`. Each profile is crawled through `sync_single_profile`, which builds a
 * CrawlState from the context's references and calls `crawl_profile`.
 */
#include "app/scan_pass.h"

#include <thread>
#include <vector>

namespace brisvane {

void sync_single_profile(const ScanContext& context, const ProfileRecord& profile, const CrawlServices& services) {
    // The state shares the context's lock, history, stop flag and daemon, not copies of them.
    const CrawlState state{context.data_lock, context.downloaded_history, context.auto_sync_active, context.daemon};
    crawl_profile(profile, state, services);
}

void sync_single_profile(const ScanContext& context, const ProfileRecord& profile) {
    // Built once on the first call and reused by every later one.
    static const CrawlServices services = default_crawl_services();
    sync_single_profile(context, profile, services);
}

void trigger_all_profiles_scan(const ScanContext& context, std::shared_ptr<const CrawlServices> services) {
    bool expected = false;
    // Succeeds only while the flag is false; a second trigger during a pass returns here without
    // starting anything.
    if (!context.scan_in_progress.compare_exchange_strong(expected, true)) return;
    try {
        // The pass thread: one crawler thread per profile, all at once.
        std::thread([context, services] {
            try {
                const std::vector<ProfileRecord> profiles = context.copy_profiles();
                run_scan_pass(profiles, context.scan_in_progress, [&context, &services](const ProfileRecord& profile) {
                    sync_single_profile(context, profile, *services);
                });
            } catch (...) {
                // A failure before or during the pass still clears the flag, so later triggers are
                // not blocked.
                context.scan_in_progress.store(false);
            }
        }).detach();
    } catch (...) {
        // No thread could be started: no pass runs, so the next trigger may try again.
        context.scan_in_progress.store(false);
    }
}

void trigger_all_profiles_scan(const ScanContext& context) {
    static const auto services = std::make_shared<const CrawlServices>(default_crawl_services());
    trigger_all_profiles_scan(context, services);
}

}  // namespace brisvane
