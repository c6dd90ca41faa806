// Pacing rules by host, the remote configuration's fetch and merge, and the download page.
#include "foundation/net/vendor_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"

namespace brisvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultReply;
using testing::FaultServer;
using ::testing::HasSubstr;

// Builds the built-in config with a loopback download address and replaces provider_rules whole,
// so a case differs from the defaults only in its rules.
Json with_rules(const Json& rules) {
    Json c = default_remote_config("http://127.0.0.1:1/download/latest");
    c["provider_rules"] = rules;
    return c;
}

TEST(ProviderRules, RuleChosenByHostInTableOrder) {
    const Json builtin = default_remote_config();
    // The rule comes from the host part of the URL, lower-cased, and is the first table key
    // contained in it. The path and user information do not count, but the port does. Keys with
    // capitals never match, entries that are not maps are skipped, and default_delay is only the
    // fallback delay. koofr-pikpak.example contains both keys, and pikpak wins with 0.05 because
    // it comes first in the table.
    struct Case {
        const char* why;
        Json config;
        const char* url;
        double delay;
        bool slash;
    } cases[] = {
        {"provider word in the host", builtin, "https://dav.mypikpak.com/dav", 0.05, true},
        {"capitals in the URL", builtin, "https://DAV.PIKPAK.COM/", 0.05, true},
        {"table order decides", builtin, "https://koofr-pikpak.example/", 0.05, true},
        {"koofr", builtin, "https://app.koofr.net/dav/Koofr", 0.35, true},
        {"offcloud", builtin, "https://webdav.offcloud.com/", 0.1, true},
        {"no key in the host", builtin, "https://cloud.example.org/remote.php/dav", 0.15, true},
        {"the path does not count", builtin, "https://cloud.example.org/pikpak/", 0.15, true},
        {"user information does not count", builtin, "https://pikpak:pw@cloud.example.org/", 0.15, true},
        {"port is part of the host", with_rules({{"8443", {{"delay", 2}}}}), "https://h.example:8443/", 2, true},
        {"default_delay is never a rule", builtin, "https://default_delay.example/", 0.15, true},
        {"only default_delay after a merge", with_rules({{"default_delay", 0.5}}), "https://x.pikpak.com/", 0.5, true},
        {"an entry that is not a map is skipped", with_rules({{"pikpak", 3}, {"default_delay", 0.2}}),
         "https://pikpak.com/", 0.2, true},
        {"a key with capitals never matches", with_rules({{"PikPak", {{"delay", 1}}}}), "https://pikpak.com/", 0.15,
         true},
        {"rules as a list", with_rules(Json::array({1, 2})), "https://pikpak.com/", 0.15, true},
        {"missing keys filled by the readers", with_rules({{"nas", Json::object()}}), "http://nas.local/", 0.15, true},
        {"trailing slash switched off", with_rules({{"nas", {{"delay", 0}, {"force_trailing_slash", false}}}}),
         "http://nas.local/", 0, false},
    };
    for (const auto& c : cases) {
        // The readers fill in what a rule lacks. With no delay and no default_delay they give
        // 0.15, and force_trailing_slash defaults to true.
        Json rule = rule_for_url(c.config, c.url);
        EXPECT_DOUBLE_EQ(rule_delay(rule), c.delay) << c.why;
        EXPECT_EQ(rule_force_trailing_slash(rule), c.slash) << c.why;
    }
}

TEST(ProviderRules, ADelayThatIsNotANumberFailsWhenRead) {
    // The wrong type is not caught when the rule is chosen, only when rule_delay reads it.
    Json rule = rule_for_url(with_rules({{"nas", {{"delay", "fast"}}}}), "http://nas.local/");
    EXPECT_THROW(rule_delay(rule), std::runtime_error);
    // A null default_delay throws the same way on the fallback path.
    Json fallback = rule_for_url(with_rules({{"default_delay", nullptr}}), "http://other/");
    EXPECT_THROW(rule_delay(fallback), std::runtime_error);
}

TEST(ProviderRules, ProcessWideLookupUsesRemoteConfig) {
    // Reads the process-wide remote_config, whose download address is the built-in default.
    EXPECT_DOUBLE_EQ(rule_delay(get_webdav_rule_for_url("https://a.pikpak.com/")), 0.05);
    EXPECT_EQ(remote_config().download_url(), DEFAULT_DOWNLOAD_URL);
    // Both default addresses are derived from WORKER_BASE_URL.
    EXPECT_EQ(DEFAULT_DOWNLOAD_URL, WORKER_BASE_URL + "/download/latest");
    EXPECT_EQ(WORKER_VERSION_URL, WORKER_BASE_URL + "/version.json");
}

// A vendor service on loopback with a store of its own.
struct VendorFixture : ::testing::Test {
    FaultServer server;
    // Members are declared in the order server, store, opened, service, so each exists before the
    // next one uses it. The store's fallback download address is on the loopback server, so a
    // failed fetch returns an address the test can compute.
    RemoteConfigStore store{server.base_url() + "/download/latest"};
    std::vector<std::string> opened;
    // Options are built by a lambda that is called at once, so one member initializer can set
    // several fields; open_url records the addresses instead of opening them.
    VendorService service{[this] {
                              VendorService::Options o;
                              o.base_url = server.base_url();
                              o.timeout = 3s;  // the program's own; the slow replies below take longer still
                              o.open_url = [this](const std::string& u) { opened.push_back(u); };
                              return o;
                          }(),
                          store};
    testing::LogCapture logs;

    // Keeps the Info lines that begin with [Worker], the tag of the status line for the version
    // request.
    std::vector<std::string> status_lines() const {
        std::vector<std::string> out;
        for (const auto& m : logs.messages(LogLevel::Info))
            if (m.rfind("[Worker]", 0) == 0) out.push_back(m);
        return out;
    }
};

TEST_F(VendorFixture, SuccessfulReplyIsMergedKeyByKeyAndLoggedOnce) {
    server.on("/version.json", FaultReply::text(200,
                                                R"({"latest_version":"v9.9.9","download_url":"https://dl.example/x",)"
                                                R"("provider_rules":{"default_delay":0.5}})",
                                                "application/json"));
    EXPECT_EQ(service.fetch_remote_config(true), "https://dl.example/x");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].header("User-Agent"), "Brisvane-Client");

    // The merge replaces each top-level key's value, so provider_rules now holds only
    // default_delay and the built-in pikpak rule is gone, which gives 0.5 below.
    Json cfg = store.snapshot();
    EXPECT_EQ(cfg["latest_version"], "v9.9.9");
    EXPECT_EQ(cfg["provider_rules"], Json({{"default_delay", 0.5}}));  // replaced whole
    EXPECT_DOUBLE_EQ(rule_delay(store.rule_for_url("https://x.pikpak.com/")), 0.5);
    // fetched turns true only after a merged reply, and the unforced call below relies on it.
    EXPECT_TRUE(store.fetched());
    auto lines = status_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("[SUCCESS] HTTP 200"));
    // The status line ends with the requested URL.
    EXPECT_THAT(lines[0], HasSubstr("-> " + server.base_url() + "/version.json"));
    EXPECT_TRUE(logs.messages(LogLevel::Warning).empty());

    // Without force: no request, the merged address.
    EXPECT_EQ(service.fetch_remote_config(false), "https://dl.example/x");
    EXPECT_EQ(server.request_count(), 1u);
    // Forced: asked again, and a key the new reply lacks stays.
    server.on("/version.json", FaultReply::text(200, R"({"latest_version":"v10"})"));
    // latest_version is updated, while download_url, absent from the second reply, keeps its
    // merged value.
    EXPECT_EQ(service.fetch_remote_config(true), "https://dl.example/x");
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_EQ(store.snapshot()["latest_version"], "v10");
    EXPECT_EQ(status_lines().size(), 2u);
}

TEST_F(VendorFixture, FailuresKeepTheBuiltInValuesAndWarn) {
    struct Case {
        const char* why;
        FaultReply reply;
        bool status_line;  // a 2xx status is reported before the body is looked at
    } cases[] = {
        {"404", FaultReply::text(404, "{}"), false},
        {"503", FaultReply::text(503, ""), false},
        {"not JSON", FaultReply::text(200, "<html>maintenance</html>"), true},
        {"a JSON list", FaultReply::text(200, "[1,2,3]"), true},
        {"not UTF-8", FaultReply::text(200, "{\"download_url\":\"\xff\xfe\"}"), true},
        {"dropped connection", FaultReply::drop_connection(), false},
        {"slower than the time-out", FaultReply::text(200, "{}").after(5s), false},
    };
    for (const auto& c : cases) {
        // A capture per case keeps each case's warning count apart from earlier cases.
        testing::LogCapture local;
        server.on("/version.json", c.reply);
        // Each failure, including a reply 2 s slower than the 3 s time-out, returns the store's
        // fallback download address and writes exactly one warning.
        EXPECT_EQ(service.fetch_remote_config(true), server.base_url() + "/download/latest") << c.why;
        auto warnings = local.messages(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u) << c.why;
        EXPECT_THAT(warnings[0], HasSubstr("Failed to fetch remote config from Worker, using local fallback: "))
            << c.why;
        bool has_status_line = false;
        for (const auto& m : local.messages(LogLevel::Info)) has_status_line |= m.rfind("[Worker]", 0) == 0;
        EXPECT_EQ(has_status_line, c.status_line) << c.why;
        EXPECT_FALSE(store.fetched()) << c.why;
        // The store still equals a fresh default config, so a failed 200 body merged nothing.
        EXPECT_EQ(store.snapshot(), default_remote_config(server.base_url() + "/download/latest")) << c.why;
    }
}

TEST_F(VendorFixture, NoContentReplyIsReportedAsFailedAndMergesNothing) {
    // A 204 is logged as FAILED but writes no warning, and it leaves the store unfetched.
    server.on("/version.json", FaultReply::status_only(204));
    service.fetch_remote_config(true);
    auto lines = status_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("[FAILED] HTTP 204"));
    EXPECT_TRUE(logs.messages(LogLevel::Warning).empty());
    EXPECT_FALSE(store.fetched());
    // Not fetched: the next call without force asks again.
    service.fetch_remote_config(false);
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(VendorFixture, RedirectIsFollowed) {
    // The relative Location is resolved against the server, and the download_url of the final
    // reply is returned.
    FaultReply moved = FaultReply::status_only(302);
    moved.headers.emplace_back("Location", "/v2/version.json");
    server.on("/version.json", moved);
    server.on("/v2/version.json", FaultReply::text(200, R"({"download_url":"https://dl.example/v2"})"));
    EXPECT_EQ(service.fetch_remote_config(true), "https://dl.example/v2");
}

TEST(VendorService, UnreachableServiceWarnsOnceWithoutRetrying) {
    testing::RefusedPort refused;
    RemoteConfigStore store(refused.url() + "/download/latest");
    VendorService::Options o;
    o.base_url = refused.url();
    VendorService service(o, store);
    testing::LogCapture logs;
    // After one failed connection the fallback address is returned, with no retry.
    EXPECT_EQ(service.fetch_remote_config(true), refused.url() + "/download/latest");
    auto warnings = logs.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);  // no retry warnings: the vendor client tries once
    EXPECT_THAT(warnings[0], HasSubstr("Failed to fetch remote config from Worker"));
}

TEST_F(VendorFixture, DownloadPageFetchesOnlyWhenNothingWasMerged) {
    server.on("/version.json", FaultReply::text(200, R"({"download_url":"https://dl.example/page"})"));
    // The first call fetches because nothing has been merged; after the merge the second call
    // opens the same page without asking again.
    service.open_download_page();
    EXPECT_EQ(server.request_count(), 1u);
    service.open_download_page();
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://dl.example/page", "https://dl.example/page"}));
}

TEST_F(VendorFixture, DownloadPageAfterAFailedFetchOpensTheDefaultAndAsksEachTime) {
    // A 500 leaves the store unfetched, so each call asks again and opens the fallback address.
    server.on("/version.json", FaultReply::text(500, ""));
    service.open_download_page();
    service.open_download_page();
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_EQ(opened.back(), server.base_url() + "/download/latest");
}

TEST(VendorService, ProgramWideCallsUseTheServiceSetAndRemoteConfig) {
    FaultServer server;
    server.on("/version.json", FaultReply::text(200, R"({"download_url":"https://dl.example/p",)"
                                                     R"("provider_rules":{"nas":{"delay":0.0}}})"));
    std::vector<std::string> opened;
    VendorService::Options o;
    o.base_url = server.base_url();
    o.open_url = [&](const std::string& u) { opened.push_back(u); };
    // Installs the service behind the free functions fetch_remote_config and open_download_page,
    // which share the process-wide remote_config.
    set_program_vendor_service(o);
    EXPECT_EQ(fetch_remote_config(true), "https://dl.example/p");
    // The merged nas rule matches a host with a port because the key is found inside the host.
    EXPECT_DOUBLE_EQ(rule_delay(get_webdav_rule_for_url("http://nas.local:5005/")), 0.0);
    open_download_page();
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(opened, std::vector<std::string>{"https://dl.example/p"});
    // reset puts the process-wide store back to the built-ins, giving 0.15 again, so this test's
    // merge does not reach later tests.
    remote_config().reset();
    EXPECT_DOUBLE_EQ(rule_delay(get_webdav_rule_for_url("http://nas.local:5005/")), 0.15);
}

}  // namespace
}  // namespace brisvane
