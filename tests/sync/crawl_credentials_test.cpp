// Where the profile's credentials go: listing requests and downloads reach the profile's own
// origin (scheme, host and port) only, never another host through a redirect, and no URL handed
// to the daemon or written to the log carries user information. Against scripted servers on
// loopback that record what they receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"
#include "foundation/net/webdav_session.h"
#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "sync/scan.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using testing::FaultReply;
using testing::FaultServer;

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

bool carries_credentials(const testing::FaultRequest& r) {
    return r.header("Authorization").has_value();
}

class CrawlCredentials : public ::testing::Test {
protected:
    Json profile(const std::string& url, const std::string& user = "alice", const std::string& password = "s3cret") {
        return Json{{"name", "Creds"},      {"webdav_url", url},    {"username", user},
                    {"password", password}, {"remote_folder", "/"}, {"local_download_path", local_.string()}};
    }

    void crawl(const Json& p) {
        CrawlServices services = crawl_services_for(session_, 5s);
        services.sleep = [](double) {};
        CrawlState state{lock_, history_, active_, daemon_};
        crawl_profile(p, state, services);
    }

    testing::TempDir dir_{"brisvane-creds-"};
    fs::path local_ = dir_.path() / "local";
    testing::LogCapture log_;
    HttpSession session_;
    std::mutex lock_;
    HistoryMap history_;
    std::atomic<bool> active_{true};
    RecordingDaemon daemon_;
};

// A listing that names another port of the same host, or the same host over another scheme:
// neither is the profile's origin, so neither is listed or downloaded with its credentials.
TEST_F(CrawlCredentials, OtherPortsOfTheSameHostGetNothing) {
    FaultServer server;
    FaultServer other;  // same host (127.0.0.1), another port
    other.on("/dav/x/", FaultReply::multistatus({{"/dav/x/", true}, {"/dav/x/y.bin", false}}));
    server.on("/dav/", FaultReply::multistatus({{"/dav/", true},
                                                {other.url("/dav/x/"), true},
                                                {other.url("/dav/z.bin"), false},
                                                {"/dav/own.bin", false}}));
    crawl(profile(server.url("/dav")));
    EXPECT_EQ(other.request_count(), 0u);
    for (const auto& r : other.requests()) EXPECT_FALSE(carries_credentials(r)) << r.path;
    ASSERT_EQ(daemon_.added.size(), 1u);
    EXPECT_EQ(daemon_.added[0].first, std::vector<std::string>{server.url("/dav/own.bin")});
    const auto skipped = log_.messages(LogLevel::Warning);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].rfind("WebDAV entries skipped for profile [Creds] in " + server.url("/dav/") + ": 2,", 0), 0u)
        << skipped[0];
}

// A server URL typed with "user:password@": the listings still authenticate, but no URL handed
// to the daemon carries the user information; the credentials go with the download's options.
TEST_F(CrawlCredentials, UserInformationOfTheServerUrlNeverReachesTheDaemonsUrls) {
    FaultServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    server.on("/dav/", FaultReply::multistatus({{"/dav/", true},
                                                {"/dav/a.bin", false},
                                                {"http://carol:hunter2@" + host + "/dav/b.bin", false},
                                                {"http://mallory:x@" + host + "/dav/sub/", true}}));
    server.on("/dav/sub/", FaultReply::multistatus({{"/dav/sub/", true}, {"/dav/sub/c.bin", false}}));
    crawl(profile("http://carol:hunter2@" + host + "/dav", "", ""));

    ASSERT_EQ(server.request_count(), 2u);
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("Authorization"), "Basic Y2Fyb2w6aHVudGVyMg==");
    ASSERT_EQ(daemon_.added.size(), 3u);
    for (const auto& [uris, options] : daemon_.added) {
        for (const auto& uri : uris) EXPECT_EQ(uri.find('@'), std::string::npos) << uri;
        EXPECT_EQ(options.dump().find("hunter2"), std::string::npos) << "the password travels encoded, not as typed";
        EXPECT_TRUE(options.contains("header") || options.contains("http-user")) << options.dump();
    }
    EXPECT_EQ(daemon_.added[0].first, std::vector<std::string>{server.url("/dav/a.bin")});
    EXPECT_EQ(daemon_.added[1].first, std::vector<std::string>{server.url("/dav/b.bin")});
    EXPECT_EQ(daemon_.added[2].first, std::vector<std::string>{server.url("/dav/sub/c.bin")});
    for (const auto& m : log_.all_messages()) EXPECT_EQ(m.find("hunter2"), std::string::npos) << m;
}

}  // namespace
}  // namespace brisvane
