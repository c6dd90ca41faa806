#pragma once
// A daemon for crawl tests: empty task lists, and every file handed to it recorded with its URL
// list and options. Header only; the tests that use it link brisvane_sync.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sync/scan.h"

namespace brisvane::testing {

class RecordingDaemon : public CrawlDaemon {
public:
    std::vector<DaemonTaskRecord> tell_stopped(int, int) override { return {}; }
    void unpause(const std::string&) override {}
    std::vector<DaemonTaskRecord> tell_active() override { return {}; }
    std::vector<DaemonTaskRecord> tell_waiting(int, int) override { return {}; }
    void add_uri(const std::vector<std::string>& uris, const Json& options) override {
        std::lock_guard<std::mutex> guard(mutex);
        added.emplace_back(uris, options);
    }

    std::mutex mutex;
    std::vector<std::pair<std::vector<std::string>, Json>> added;
};

}  // namespace brisvane::testing
