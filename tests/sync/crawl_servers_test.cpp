// The crawler against real WebDAV servers (Apache mod_dav_fs, rclone, nginx dav-ext), the
// fault server for replies they never give, and a real aria2 daemon end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "base/logging.h"
#include "base/utf8_path.h"
#include "foundation/net/webdav_session.h"
#include "foundation/url_text.h"
#include "support/aria2_fixture.h"
#include "support/fake_daemon.h"
#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "support/webdav_servers.h"
#include "support/webdav_tree.h"
#include "sync/aria2_controller.h"
#include "sync/scan.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DavEntry;
using testing::FakeDaemon;
using testing::FaultReply;

// The relative path (below the local folder) that an add_uri call places its file at.
std::string placed_rel_path(const fs::path& local, const Json& options) {
    const fs::path file =
        path_from_utf8(options["dir"].get<std::string>()) / path_from_utf8(options["out"].get<std::string>());
    const std::u8string rel = file.lexically_relative(local).generic_u8string();
    return std::string(rel.begin(), rel.end());
}

class CrawlHarness : public ::testing::Test {
protected:
    Json profile(const std::string& url, const std::string& user, const std::string& password,
                 const std::string& remote = "/") const {
        return Json{{"name", "Test profile"}, {"webdav_url", url},       {"username", user},
                    {"password", password},   {"remote_folder", remote}, {"local_download_path", local_.string()}};
    }

    void crawl(const Json& p, DownloadDaemon& daemon, HttpSession& session, std::chrono::milliseconds timeout = 10s) {
        CrawlServices services = crawl_services_for(session, timeout);
        services.sleep = [this](double s) { pacing_.push_back(s); };
        // A crawl that does not end by itself is stopped after `max_requests_` listings, as
        // switching sync off would, so that a test of it fails instead of hanging.
        services.propfind = [this, inner = services.propfind](const std::string& url,
                                                              const std::optional<Credentials>& auth,
                                                              const std::atomic<bool>& active) {
            if (++request_count_ >= max_requests_) active_ = false;
            return inner(url, auth, active);
        };
        CrawlState state{lock_, history_, active_, daemon};
        crawl_profile(profile_from_json(p), state, services);
    }

    testing::TempDir dir_;
    fs::path local_ = dir_.path() / "local";
    std::unique_ptr<testing::LogCapture> log_ = std::make_unique<testing::LogCapture>();
    std::vector<double> pacing_;
    std::size_t request_count_ = 0;
    std::size_t max_requests_ = 100000;
    std::mutex lock_;
    HistoryMap history_;
    std::atomic<bool> active_{true};
};

class CrawlRealServers : public CrawlHarness, public ::testing::WithParamInterface<testing::DavFlavour> {};

TEST_P(CrawlRealServers, OffersEveryFileOfTheStandardTreeInItsPlace) {
    testing::TempDir share;
    const auto tree = testing::build_standard_tree(share.path() / "share");
    auto server = testing::start_webdav_server(GetParam(), {.root = tree.root});
    HttpSession session;
    FakeDaemon daemon;
    crawl(profile(server->server_url(), server->user(), server->password()), daemon, session);

    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty()) << server->log();
    std::multiset<std::string> placed;
    for (const auto& [uris, options] : daemon.added) {
        const std::string& url = uris.at(0);
        const std::string rel = placed_rel_path(local_, options);
        placed.insert(rel);
        EXPECT_EQ(percent_decode(split_url(url).path), "/dav/" + rel) << url;
        EXPECT_EQ(url_origin(url), url_origin(server->base_url()));
        EXPECT_TRUE(fs::is_directory(path_from_utf8(options["dir"].get<std::string>()))) << options.dump();
        ASSERT_TRUE(options.contains("http-user"));
    }
    EXPECT_EQ(placed, std::multiset<std::string>(tree.files.begin(), tree.files.end()));
    // One pacing sleep per listed folder (the root and every folder below it).
    EXPECT_EQ(pacing_.size(), tree.folders.size() + 1);
    for (double s : pacing_) EXPECT_DOUBLE_EQ(s, 0.15);
    // Empty folders are not made: only folders that receive a file.
    for (const auto& empty : tree.empty_folders) EXPECT_FALSE(fs::exists(local_ / empty)) << empty;
}

TEST_P(CrawlRealServers, CrawlsASubFolderAndRejectsWrongCredentials) {
    testing::TempDir share;
    const auto tree = testing::build_standard_tree(share.path() / "share");
    auto server = testing::start_webdav_server(GetParam(), {.root = tree.root});
    HttpSession session;
    {
        FakeDaemon daemon;
        crawl(profile(server->server_url() + "/", server->user(), server->password(), "Season 1"), daemon, session);
        std::set<std::string> placed;
        for (const auto& [uris, options] : daemon.added) placed.insert(placed_rel_path(local_, options));
        std::set<std::string> expected;
        for (const auto& f : tree.files) {
            if (f.rfind("Season 1/", 0) == 0) expected.insert(f.substr(9));
        }
        EXPECT_EQ(placed, expected);
    }
    {
        FakeDaemon daemon;
        crawl(profile(server->server_url(), server->user(), "wrong"), daemon, session);
        EXPECT_TRUE(daemon.added.empty());
        EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
        EXPECT_FALSE(log_->matching("HTTP 401").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, CrawlRealServers, ::testing::ValuesIn(testing::all_dav_flavours()),
                         [](const auto& info) { return std::string(testing::flavour_name(info.param)); });

class CrawlLoops : public CrawlHarness {};

// nginx follows symbolic links: two links to ".." in a sub-folder make a tree without end, the
// whole tree again below each link, twice as many folders at each level.
TEST_F(CrawlLoops, LinksToAFolderAboveAreFollowedOnceAndEveryFileIsOfferedOnce) {
    testing::TempDir share;
    const auto tree = testing::build_standard_tree(share.path() / "share");
    testing::make_host_folder_link("..", tree.root / "Season 1" / "up");
    testing::make_host_folder_link("..", tree.root / "Season 1" / "again");
    auto server = testing::start_webdav_server(testing::DavFlavour::Nginx, {.root = tree.root});
    HttpSession session;
    FakeDaemon daemon;
    max_requests_ = 500;
    crawl(profile(server->server_url(), server->user(), server->password()), daemon, session);

    // Every real folder once, and each link once: its listing repeats the root's.
    EXPECT_EQ(request_count_, tree.folders.size() + 1 + 2);
    std::multiset<std::string> placed;
    for (const auto& [uris, options] : daemon.added) placed.insert(placed_rel_path(local_, options));
    EXPECT_EQ(placed, std::multiset<std::string>(tree.files.begin(), tree.files.end()));
    EXPECT_FALSE(fs::exists(local_ / "Season 1" / "up"));
    const auto loops = log_->matching("WebDAV loop for profile [Test profile]: ");
    ASSERT_EQ(loops.size(), 1u);
    // Either link may be listed first.
    const std::string head = "WARNING WebDAV loop for profile [Test profile]: " + server->dav_url() + "Season%201/";
    const std::string tail = "/ lists the same entries as " + server->dav_url() +
                             " above it; it is not followed, nor is any further loop in this crawl";
    EXPECT_EQ(loops[0].rfind(head, 0), 0u) << loops[0];
    EXPECT_EQ(loops[0].substr(loops[0].size() - std::min(loops[0].size(), tail.size())), tail) << loops[0];
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
}

// Folders that name each other in ever new spellings (a query that changes at each reply, escapes,
// doubled slashes, dot segments): each folder is listed once.
TEST_F(CrawlLoops, FoldersThatNameEachOtherAnewAreListedOnce) {
    testing::FaultServer server;
    std::atomic<int> turn{0};
    server.set_handler([&turn](const testing::FaultRequest& r) {
        const std::string n = std::to_string(++turn);
        std::string path = r.path;  // each folder answers with and without its final "/"
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path == "/dav") return FaultReply::multistatus({{"/dav/", true}, {"/dav/a/?n=" + n, true}});
        if (path == "/dav/a")
            return FaultReply::multistatus({{"/dav/a/", true},
                                            {"/dav/b?n=" + n, true},
                                            {"/dav/%61/", true},
                                            {"/dav//a/", true},
                                            {"/dav/b/%2e%2e/a/", true},
                                            {"/dav/a/f.txt", false}});
        if (path == "/dav/b")
            return FaultReply::multistatus({{"/dav/b/", true},
                                            {"/dav/a?n=" + n, true},
                                            {"/DAV/../dav/A%2f/../b/#x", true},
                                            {"/dav/b/g.txt", false}});
        return FaultReply::status_only(404);
    });
    HttpSession session;
    FakeDaemon daemon;
    max_requests_ = 100;
    crawl(profile(server.url("/dav"), "u", "p"), daemon, session);
    std::vector<std::string> paths;
    for (const auto& r : server.requests())
        if (r.method == "PROPFIND") paths.push_back(r.path + "?" + r.query);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dav/?", "/dav/a/?n=1", "/dav/b?n=2"}));
    std::vector<std::string> urls;
    for (const auto& a : daemon.added) urls.push_back(a.first.at(0));
    EXPECT_EQ(urls, (std::vector<std::string>{server.url("/dav/a/f.txt"), server.url("/dav/b/g.txt")}));
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
}

class CrawlFaults : public CrawlHarness {};

TEST_F(CrawlFaults, FailedFoldersAreSkippedAndListingRequestsAreWellFormed) {
    testing::FaultServer server;
    server.on("/dav/", FaultReply::multistatus({{"/dav/", true},
                                                {"/dav/locked/", true},
                                                {"/dav/missing/", true},
                                                {"/dav/busy/", true},
                                                {"/dav/down/", true},
                                                {"/dav/moved", true},
                                                {"/dav/ok/", true}}));
    server.on("/dav/locked/", FaultReply::status_only(401));
    server.on("/dav/busy/", FaultReply::status_only(429));
    server.on("/dav/down/", FaultReply::text(503, "<html>maintenance</html>", "text/html"));
    server.on("/dav/moved", FaultReply{301, "", {{"Location", "/dav/moved/"}}});
    server.on("/dav/moved/", FaultReply::multistatus({{"/dav/moved/", true}, {"/dav/moved/m.txt", false}}));
    server.on("/dav/ok/", FaultReply::multistatus({{"/dav/ok", true}, {"/dav/ok/f%20g.txt", false}}));
    HttpSession session;
    FakeDaemon daemon;
    crawl(profile(server.url("/dav"), "tester", ""), daemon, session);

    std::vector<std::string> paths;
    for (const auto& r : server.requests()) {
        paths.push_back(r.path);
        EXPECT_EQ(r.method, "PROPFIND");
        EXPECT_EQ(r.header("Depth"), "1");
        EXPECT_EQ(r.header("Authorization"), "Basic dGVzdGVyOg==");  // user alone: empty password
        EXPECT_TRUE(r.body.empty());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/dav/", "/dav/locked/", "/dav/missing/", "/dav/busy/", "/dav/down/",
                                               "/dav/moved", "/dav/moved/", "/dav/ok/"}));
    ASSERT_EQ(daemon.added.size(), 2u);
    EXPECT_EQ(daemon.added[0].first.at(0), server.url("/dav/moved/m.txt"));
    EXPECT_EQ(daemon.added[1].first.at(0), server.url("/dav/ok/f%20g.txt"));
    EXPECT_FALSE(daemon.added[1].second.contains("http-user"));  // no password: no daemon credentials
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
    for (const char* status : {"HTTP 401", "HTTP 404", "HTTP 429", "HTTP 503"}) {
        EXPECT_EQ(log_->matching(status).size(), 1u) << status;
    }
}

TEST_F(CrawlFaults, BadRepliesEndTheProfilesCrawlWithOneLine) {
    struct Case {
        const char* what;
        FaultReply reply;
    };
    const Case cases[] = {
        {"207 that is not XML", FaultReply::text(207, "<html><body>Gateway says hi", "text/html")},
        {"200 with an empty body", FaultReply::text(200, "")},
        {"entry without href",
         FaultReply::text(207, "<multistatus xmlns='DAV:'><response/></multistatus>", "application/xml")},
        {"entity expansion",
         FaultReply::text(207, "<!DOCTYPE m [<!ENTITY a 'aaaa'>]><multistatus xmlns='DAV:'/>", "application/xml")},
        {"dropped connection", FaultReply::drop_connection()},
    };
    for (const auto& c : cases) {
        testing::FaultServer server;
        server.on("/dav/", c.reply);
        server.on("/dav/next/", FaultReply::multistatus({}));
        const testing::LogCapture log;
        HttpSession session;
        FakeDaemon daemon;
        crawl(profile(server.url("/dav"), "u", "p"), daemon, session);
        EXPECT_EQ(log.matching("ERROR WebDAV sync exception for profile [Test profile]: ").size(), 1u) << c.what;
        EXPECT_EQ(server.request_count(), 1u) << c.what;
    }
}

TEST_F(CrawlFaults, HostileHrefsNeverLeaveTheLocalFolderOrTheServer) {
    testing::FaultServer server;
    const std::string full = server.url("/dav/full%20url.txt");
    server.on("/dav/", FaultReply::multistatus({{server.url("/dav/"), true},
                                                {full, false},
                                                {"/dav/%2e%2e/%2e%2e/escape.txt", false},
                                                {"/dav/sub/..%2f..%2f..%2fescape2.txt", false},
                                                {"/dav/C:/Windows/evil.dll", false},
                                                {"/dav/%00nul.txt", false},
                                                {"http://127.0.0.2:1/dav/other-host.txt", false},
                                                {"http://127.0.0.2:1/dav/other-folder/", true},
                                                {"/dav/fine.txt", false}}));
    HttpSession session;
    FakeDaemon daemon;
    crawl(profile(server.url("/dav"), "u", "p"), daemon, session);
    std::vector<std::string> urls;
    for (const auto& a : daemon.added) urls.push_back(a.first.at(0));
    EXPECT_EQ(urls, (std::vector<std::string>{full, server.url("/dav/fine.txt")}));
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "PROPFIND"; }), 1);
    std::vector<fs::path> made;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) made.push_back(e.path());
    EXPECT_EQ(made, std::vector<fs::path>{local_});
    const auto skipped = log_->matching("WebDAV entries skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find(": 6, for example /dav/%2e%2e/%2e%2e/escape.txt (outside the local folder)"),
              std::string::npos)
        << skipped[0];
    EXPECT_TRUE(log_->matching("WebDAV sync exception").empty());
}

TEST_F(CrawlFaults, StatusLinesNeverShowCredentialsOfTheServerUrl) {
    testing::FaultServer server;
    server.on("/dav/", FaultReply::status_only(401));
    HttpSession session;
    FakeDaemon daemon;
    const std::string url = "http://carol:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/dav";
    crawl(profile(url, "", ""), daemon, session);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic Y2Fyb2w6aHVudGVyMg==");
    EXPECT_EQ(log_->matching("HTTP 401").size(), 1u);
    EXPECT_TRUE(log_->matching("hunter2").empty());
}

TEST_F(CrawlFaults, SlowReplyPastTheTimeOutEndsTheCrawl) {
    testing::FaultServer server;
    // The reply would come after a minute; the crawl gives up after its time-out.
    server.on("/dav/", FaultReply::multistatus({{"/dav/", true}}).after(60s));
    HttpSession session;
    FakeDaemon daemon;
    const auto start = std::chrono::steady_clock::now();
    crawl(profile(server.url("/dav"), "u", "p"), daemon, session, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(log_->matching("ERROR WebDAV sync exception for profile [Test profile]: ").size(), 1u);
    EXPECT_EQ(server.request_count(), 1u);  // a reply that does not come is not asked again
}

TEST_F(CrawlFaults, RefusedConnectionIsRetriedWithWaitsThenEndsTheCrawl) {
    testing::RefusedPort refused;
    std::vector<std::chrono::milliseconds> waits;
    HttpSession::Options options;
    options.sleep = [&waits](std::chrono::milliseconds ms) { waits.push_back(ms); };
    HttpSession session(options);
    FakeDaemon daemon;
    crawl(profile(refused.url() + "/dav", "u", "p"), daemon, session);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{0ms, 2000ms, 4000ms}));
    EXPECT_EQ(log_->matching("ERROR WebDAV sync exception for profile [Test profile]: ").size(), 1u);
    EXPECT_EQ(pacing_.size(), 1u);
}

// The road of one file: a real daemon fed by the crawler brings the whole tree onto disk; with
// the finished files recorded in the history (as the polling tick does), a second pass offers
// nothing.
TEST_F(CrawlHarness, RealDaemonDownloadsTheWholeTreeAndASecondPassOffersNothing) {
    testing::TempDir share;
    const auto tree = testing::build_standard_tree(share.path() / "share");
    auto server = testing::start_webdav_server(testing::DavFlavour::Apache, {.root = tree.root});
    testing::Aria2Daemon aria2d;
    Aria2Controller daemon(aria2d.rpc_url(), aria2d.secret());
    HttpSession session;
    const Json p = profile(server->server_url(), server->user(), server->password());
    crawl(p, daemon, session);
    ASSERT_TRUE(log_->matching("WebDAV sync exception").empty());

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<DaemonTaskRecord> stopped;
    while (std::chrono::steady_clock::now() < deadline) {
        stopped = daemon.tell_stopped(0, 1000);
        if (daemon.tell_active().empty() && daemon.tell_waiting(0, 1000).empty() && stopped.size() >= tree.files.size())
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(stopped.size(), tree.files.size());
    for (const auto& task : stopped) {
        EXPECT_EQ(task.status, "complete") << task.first_path() << " " << task.error_message;
        const auto& url = task.first_uris().at(0);
        history_.insert_or_assign(url, Json{{"url", url}, {"rel_path", rel_path_from_url(url)}});
    }
    for (const auto& rel : tree.files) {
        EXPECT_EQ(testing::read_file(local_ / rel), testing::read_file(tree.root / rel)) << rel;
        EXPECT_FALSE(fs::exists(local_ / (rel + ".aria2"))) << rel;
    }

    FakeDaemon second;
    crawl(p, second, session);
    EXPECT_TRUE(second.added.empty()) << second.added.size() << " offered, first " << second.added.at(0).first.at(0);
}

}  // namespace
}  // namespace brisvane
