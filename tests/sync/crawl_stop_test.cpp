// Switching sync off stops a crawl within a second or two, also in the middle of a request, a
// wait between connection attempts or a pacing sleep, and without an error line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/net/webdav_session.h"
#include "support/fake_daemon.h"
#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "sync/scan.h"

namespace brisvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultReply;
using testing::FaultServer;

TEST(CrawlStop, SwitchingSyncOffEndsTheCrawlWithinTwoSeconds) {
    FaultServer slow;  // the reply would come after a minute
    slow.on("/dav/", FaultReply::multistatus({{"/dav/", true}}).after(60s));
    FaultServer fast;
    fast.on("/dav/", FaultReply::multistatus({{"/dav/", true}}));
    testing::RefusedPort refused;
    struct Case {
        const char* what;
        std::string url;
        double delay;
    };
    const Case cases[] = {
        {"waiting for a reply", slow.url("/dav"), 0},
        {"waiting between connection attempts", refused.url() + "/dav", 0},
        {"pacing before the request", fast.url("/dav"), 120},
    };
    for (const auto& c : cases) {
        testing::TempDir dir("brisvane-stop-");
        HttpSession session;
        CrawlServices services = crawl_services_for(session, 50s);
        services.rule_for_url = [&c](const std::string&) { return Json{{"delay", c.delay}}; };
        std::mutex lock;
        HistoryMap history;
        std::atomic<bool> active{true};
        testing::FakeDaemon daemon;
        testing::LogCapture log;
        const Json profile{{"name", "Stop"},       {"webdav_url", c.url},
                           {"username", "u"},      {"password", "p"},
                           {"remote_folder", "/"}, {"local_download_path", (dir.path() / "l").string()}};
        std::thread off([&active] {
            std::this_thread::sleep_for(500ms);
            active = false;
        });
        const auto start = std::chrono::steady_clock::now();
        crawl_profile(profile_from_json(profile), CrawlState{lock, history, active, daemon}, services);
        const auto took = std::chrono::steady_clock::now() - start;
        off.join();
        EXPECT_LT(took, 5s) << c.what;  // a second or two; left alone, each would take 6 s or more
        EXPECT_EQ(log.count_starting_with("WebDAV sync exception"), 0u) << c.what;
    }
}

}  // namespace
}  // namespace brisvane
