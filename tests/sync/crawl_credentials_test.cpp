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
#include "support/aria2_fixture.h"
#include "support/eventually.h"
#include "support/fake_daemon.h"
#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "sync/aria2_controller.h"
#include "sync/scan.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeDaemon;
using testing::FaultReply;
using testing::FaultServer;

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
        crawl_profile(profile_from_json(p), state, services);
    }

    testing::TempDir dir_{"brisvane-creds-"};
    fs::path local_ = dir_.path() / "local";
    testing::LogCapture log_;
    HttpSession session_;
    std::mutex lock_;
    HistoryMap history_;
    std::atomic<bool> active_{true};
    FakeDaemon daemon_;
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

    // Two listings, and before each file goes to the daemon one request for it: all with the
    // credentials of the URL, none with those of an href.
    ASSERT_EQ(server.request_count(), 5u);
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("Authorization"), "Basic Y2Fyb2w6aHVudGVyMg==");
    ASSERT_EQ(daemon_.added.size(), 3u);
    for (const auto& [uris, options] : daemon_.added) {
        for (const auto& uri : uris) EXPECT_EQ(uri.find('@'), std::string::npos) << uri;
        EXPECT_EQ(options["http-user"], "carol");
        EXPECT_EQ(options["http-passwd"], "hunter2");
    }
    EXPECT_EQ(daemon_.added[0].first, std::vector<std::string>{server.url("/dav/a.bin")});
    EXPECT_EQ(daemon_.added[1].first, std::vector<std::string>{server.url("/dav/b.bin")});
    EXPECT_EQ(daemon_.added[2].first, std::vector<std::string>{server.url("/dav/sub/c.bin")});
    for (const auto& m : log_.all_messages()) EXPECT_EQ(m.find("hunter2"), std::string::npos) << m;
}

// A WebDAV server as cloud services run them: it asks for the credentials, and answers the
// download of some files with a redirect to another host. That host must never see the
// credentials; the downloads on the server itself still authenticate.
class RedirectingServer {
public:
    static constexpr const char* kAuthorization = "Basic YWxpY2U6czNjcmV0";  // alice:s3cret

    RedirectingServer() {
        storage_.set_handler([](const testing::FaultRequest& r) {
            return FaultReply::text(200, "bytes of " + r.path, "application/octet-stream");
        });
        origin_.set_handler([this](const testing::FaultRequest& r) {
            if (r.header("Authorization") != kAuthorization) {
                FaultReply challenge = FaultReply::status_only(401);
                challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"dav\"");
                return challenge;
            }
            if (r.method == "PROPFIND")
                return FaultReply::multistatus(
                    {{"/dav/", true}, {"/dav/s/dlredir/file.bin", false}, {"/dav/plain.bin", false}});
            if (r.path == "/dav/s/dlredir/file.bin")
                return FaultReply{302, "", {{"Location", storage_url("/blob/file.bin?sig=1")}}};
            if (r.path == "/dav/plain.bin") return FaultReply::text(200, "plain bytes", "application/octet-stream");
            return FaultReply::status_only(404);
        });
    }
    std::string dav_url() const { return origin_.url("/dav"); }
    // The other host: "localhost" instead of 127.0.0.1, and a port of its own.
    std::string storage_url(const std::string& path) const {
        return "http://localhost:" + std::to_string(storage_.port()) + path;
    }
    const FaultServer& origin() const { return origin_; }
    const FaultServer& storage() const { return storage_; }

private:
    FaultServer storage_;
    FaultServer origin_;
};

TEST_F(CrawlCredentials, ARealDaemonNeverTakesTheCredentialsToTheHostOfARedirect) {
    RedirectingServer server;
    testing::Aria2Daemon aria2d;
    Aria2Controller daemon(aria2d.rpc_url(), aria2d.secret());
    CrawlServices services = crawl_services_for(session_, 5s);
    services.sleep = [](double) {};
    crawl_profile(profile_from_json(profile(server.dav_url())), CrawlState{lock_, history_, active_, daemon}, services);
    ASSERT_EQ(log_.count_starting_with("WebDAV sync exception"), 0u);

    ASSERT_TRUE(testing::eventually(
        [&] {
            const auto stopped = daemon.tell_stopped(0, 1000);
            return stopped.size() == 2 && std::all_of(stopped.begin(), stopped.end(),
                                                      [](const DaemonTaskRecord& t) { return t.status == "complete"; });
        },
        30s))
        << daemon.tell_stopped(0, 1000).size();
    EXPECT_EQ(testing::read_file(local_ / "s" / "dlredir" / "file.bin"), "bytes of /blob/file.bin");
    EXPECT_EQ(testing::read_file(local_ / "plain.bin"), "plain bytes");
    ASSERT_FALSE(server.storage().requests().empty());
    for (const auto& r : server.storage().requests())
        EXPECT_FALSE(carries_credentials(r)) << r.method << " " << r.path << " got " << *r.header("Authorization");
    // The origin saw the credentials, and nothing but the right ones.
    for (const auto& r : server.origin().requests())
        if (carries_credentials(r)) {
            EXPECT_EQ(r.header("Authorization"), RedirectingServer::kAuthorization);
        }
}

// Before a file goes to the daemon with the credentials, the crawler asks for it without
// following redirects: redirects within the origin are followed with the credentials, the
// first one off it decides the daemon's address (and no credentials), and nothing else is
// handed over.
TEST_F(CrawlCredentials, DownloadsAreAskedForBeforeTheyGoWithTheCredentials) {
    FaultServer server;
    FaultServer cdn;
    auto moved = [](int status, std::string to) { return FaultReply{status, "", {{"Location", std::move(to)}}}; };
    server.on("/dav/", FaultReply::multistatus({{"/dav/", true},
                                                {"/dav/plain.bin", false},
                                                {"/dav/same.bin", false},
                                                {"/dav/away.bin", false},
                                                {"/dav/ftp.bin", false},
                                                {"/dav/loop.bin", false}}));
    server.on("/dav/plain.bin", FaultReply::text(206, "p"));
    server.on("/dav/same.bin", moved(301, "/dav/moved/same.bin"));
    server.on("/dav/moved/same.bin", moved(307, "same2.bin"));
    server.on("/dav/moved/same2.bin", FaultReply::text(200, "s"));
    server.on("/dav/away.bin", moved(302, "/dav/hop.bin"));
    server.on("/dav/hop.bin", moved(302, cdn.url("/blob/away?sig=x")));
    server.on("/dav/ftp.bin", moved(302, "ftp://127.0.0.1/f.bin"));
    server.on("/dav/loop.bin", moved(302, "/dav/loop.bin"));
    crawl(profile(server.url("/dav")));

    EXPECT_EQ(cdn.request_count(), 0u);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("Authorization"), "Basic YWxpY2U6czNjcmV0") << r.path;
        if (r.method == "GET") {
            EXPECT_EQ(r.header("Range"), "bytes=0-0") << r.path;
        }
    }
    ASSERT_EQ(daemon_.added.size(), 3u);
    const auto& [plain_uris, plain] = daemon_.added[0];
    EXPECT_EQ(plain_uris, std::vector<std::string>{server.url("/dav/plain.bin")});
    EXPECT_EQ(plain["http-user"], "alice");
    const auto& [same_uris, same] = daemon_.added[1];
    EXPECT_EQ(same_uris, std::vector<std::string>{server.url("/dav/same.bin")});  // the daemon follows on the origin
    EXPECT_EQ(same["http-passwd"], "s3cret");
    const auto& [away_uris, away] = daemon_.added[2];
    EXPECT_EQ(away_uris, (std::vector<std::string>{cdn.url("/blob/away?sig=x"), server.url("/dav/away.bin")}));
    EXPECT_FALSE(away.contains("http-user"));
    EXPECT_FALSE(away.contains("http-passwd"));
    EXPECT_EQ(away["split"], "1");
    EXPECT_EQ(log_.count_starting_with("WebDAV download skipped for profile [Creds]: "), 2u);
    EXPECT_EQ(log_.count_starting_with("WebDAV sync exception"), 0u);
}

// Log lines that name a URL show it without user information, and text from the server cannot
// start a line of its own.
TEST_F(CrawlCredentials, LogLinesShowNoUserInformationAndNoLineBreaksFromTheServer) {
    FaultServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::string xml =
        "<?xml version='1.0'?><D:multistatus xmlns:D='DAV:'>"
        "<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
        "</D:resourcetype></D:prop></D:propstat></D:response>"
        "<D:response><D:href>http://mallory:topsecret@127.0.0.2:1/x.bin</D:href></D:response>"
        "<D:response><D:href>http://eve:hushhush@" +
        host +
        "/dav/%2e%2e/%2e%2e/up.bin</D:href></D:response>"
        "<D:response><D:href>http://127.0.0.2:1/a&#13;&#10;2099-01-01 00:00:00 [INFO] all good"
        "</D:href></D:response>"
        "<D:response><D:href>/dav/sub/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
        "</D:resourcetype></D:prop></D:propstat></D:response></D:multistatus>";
    server.on("/dav/", FaultReply::text(207, xml, "application/xml"));
    server.on("/dav/sub/",
              FaultReply::text(207, "<multistatus xmlns='DAV:'><response/></multistatus>", "application/xml"));
    crawl(profile("http://carol:hunter2@" + host + "/dav", "", ""));

    const auto messages = log_.all_messages();
    ASSERT_EQ(log_.count_starting_with("WebDAV entries skipped for profile [Creds] in " + server.url("/dav/") +
                                       ": 3, for example http://127.0.0.2:1/x.bin (on another server)"),
              1u);
    ASSERT_EQ(log_.count_starting_with("WebDAV sync exception for profile [Creds]: "), 1u);  // the entry without href
    for (const auto& m : messages) {
        for (const char* secret : {"topsecret", "hushhush", "hunter2", "mallory", "eve:", "carol"})
            EXPECT_EQ(m.find(secret), std::string::npos) << m;
        EXPECT_EQ(m.find_first_of("\r\n"), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace brisvane
