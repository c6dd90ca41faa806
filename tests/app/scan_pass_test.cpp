// Scan passes on the application state: one worker per profile, the in-progress flag, the
// daemon calls that reach a JSON-RPC endpoint (a recording stand-in here; the real daemon is
// fed in crawl_servers_test.cpp).
#include "app/scan_pass.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fault_server.h"
#include "support/mini_http_server.h"
#include "support/server_process.h"

namespace brisvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultReply;

// Answers each JSON-RPC POST with an empty array as result. addUri instead gets a fixed gid
// string. Each parsed call is recorded under the mutex, because the server thread writes while the
// test reads.
class RpcRecorder {
public:
    RpcRecorder()
        : server_([this](const testing::HttpRequest& r) {
              const auto call = Json::parse(r.body);
              {
                  std::lock_guard<std::mutex> guard(mutex_);
                  calls_.push_back(call);
              }
              // The reply echoes the call's id, which a JSON-RPC client matches to its request.
              Json reply{{"id", call["id"]}, {"jsonrpc", "2.0"}, {"result", Json::array()}};
              if (call["method"] == "aria2.addUri") reply["result"] = "0000000000000001";
              return testing::HttpReply{200, reply.dump()};
          }) {}
    std::string url() const { return server_.url("/jsonrpc"); }
    // Returns a copy of the calls with the given method name, taken under the lock.
    std::vector<Json> calls(const std::string& method) const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<Json> out;
        for (const auto& c : calls_) {
            if (c["method"] == method) out.push_back(c);
        }
        return out;
    }

private:
    // mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<Json> calls_;
    testing::MiniHttpServer server_;
};

// Checks scan_in_progress every 5 ms. It returns false once limit has passed, so a pass that never
// ends fails an assertion instead of hanging the test.
bool wait_idle(const AppState& app, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (app.scan_in_progress.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The listing requests a server received (files handed over with credentials are asked for
// once more before).
std::size_t listings(const testing::FaultServer& dav) {
    std::size_t n = 0;
    for (const auto& r : dav.requests()) n += r.method == "PROPFIND";
    return n;
}

// Copies the default services and replaces sleep with a no-op, so any pause the crawl asks for
// returns at once.
std::shared_ptr<const CrawlServices> quick_services() {
    auto services = std::make_shared<CrawlServices>(default_crawl_services());
    services->sleep = [](double) {};
    return services;
}

// The /a/ reply is held 300 ms, so the second trigger arrives while the pass still runs. The
// profile with an empty webdav_url is skipped and its folder X is never made. Two listings and two
// addUri calls, one per usable profile, show each profile was crawled once.
TEST(ScanPassOnState, CrawlsEveryProfileOnceAndIgnoresTriggersWhileRunning) {
    testing::TempDir dir;
    testing::FaultServer dav;
    dav.on("/a/", FaultReply::multistatus({{"/a/", true}, {"/a/one.txt", false}}).after(300ms));
    dav.on("/b/", FaultReply::multistatus({{"/b/", true}, {"/b/sub/two.txt", false}}));
    RpcRecorder rpc;
    const ConfigRecord config = ConfigRecord::from_json(
        {{"profiles",
          Json::array({
              Json{{"name", "A"},
                   {"webdav_url", dav.url("/a")},
                   {"username", "u"},
                   {"password", "p"},
                   {"remote_folder", "/"},
                   {"local_download_path", (dir.path() / "A").string()}},
              Json{{"name", "incomplete"}, {"webdav_url", ""}, {"local_download_path", (dir.path() / "X").string()}},
              Json{{"name", "B"},
                   {"webdav_url", dav.url("/b")},
                   {"remote_folder", "/"},
                   {"local_download_path", (dir.path() / "B").string()}},
          })}});
    AppState app(config, HistoryMap{}, rpc.url());
    app.auto_sync_active = true;
    const auto services = quick_services();

    trigger_all_profiles_scan(app.scan_context(), services);
    EXPECT_TRUE(app.scan_in_progress.load());
    // Both servers have seen a request, so both profile workers started before the second trigger.
    ASSERT_TRUE(dav.wait_for_requests(2, 5s));
    trigger_all_profiles_scan(app.scan_context(), services);  // ignored: the first pass still waits for /a/
    ASSERT_TRUE(wait_idle(app));

    EXPECT_EQ(listings(dav), 2u);
    const auto added = rpc.calls("aria2.addUri");
    ASSERT_EQ(added.size(), 2u);
    std::set<std::string> urls;
    for (const auto& call : added) {
        const auto& params = call["params"];
        ASSERT_EQ(params.size(), 3u);  // token, URL list, options
        EXPECT_EQ(params[0], "token:" + app.rpc_secret);
        // The first URL of each call's list is collected. Order doesn't matter, because the two
        // workers run in parallel.
        urls.insert(params[1][0].get<std::string>());
    }
    EXPECT_EQ(urls, (std::set<std::string>{dav.url("/a/one.txt"), dav.url("/b/sub/two.txt")}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "B" / "sub"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "X"));
    // Each crawl read the daemon's lists once.
    EXPECT_EQ(rpc.calls("aria2.tellStopped").size(), 2u);
    EXPECT_EQ(rpc.calls("aria2.tellActive").size(), 2u);
    EXPECT_EQ(rpc.calls("aria2.tellWaiting").size(), 2u);

    // A later trigger runs a new pass from the start.
    trigger_all_profiles_scan(app.scan_context(), services);
    ASSERT_TRUE(wait_idle(app));
    // After the pass is idle, a new trigger lists both profiles again: 2 + 2 = 4.
    EXPECT_EQ(listings(dav), 4u);
}

// An empty list, a value that is not a list, and a config with no profiles key at all each end the
// pass with the flag cleared. No crawl ever asks the daemon for its stopped tasks.
TEST(ScanPassOnState, EmptyOrBrokenProfileListsEndThePassAtOnce) {
    RpcRecorder rpc;
    for (const Json& profiles : {Json::array(), Json("not a list"), Json()}) {
        const ConfigRecord config =
            ConfigRecord::from_json(profiles.is_null() ? Json::object() : Json{{"profiles", profiles}});
        AppState app(config, HistoryMap{}, rpc.url());
        app.auto_sync_active = true;
        trigger_all_profiles_scan(app.scan_context(), quick_services());
        EXPECT_TRUE(wait_idle(app)) << profiles.dump();
    }
    EXPECT_TRUE(rpc.calls("aria2.tellStopped").empty());
}

}  // namespace
}  // namespace brisvane
