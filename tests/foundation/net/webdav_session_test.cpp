// The shared WebDAV session against real servers and the fault server: methods, headers and
// bodies on the wire, Basic authentication, connection reuse, redirects, the retry policy and
// the time-out.
#include "foundation/net/webdav_session.h"

#include "foundation/url_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "support/webdav_servers.h"
#include "support/webdav_tree.h"

namespace brisvane {
namespace {

using namespace std::chrono_literals;
using testing::DavFlavour;
using testing::FaultReply;
using testing::FaultServer;
using ::testing::HasSubstr;

// The PROPFIND body that `propfind()` sends and that the wire test compares byte for byte against
// what the server received.
const std::string kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>";

// A session whose waits between retries are recorded instead of slept.
struct RecordingSession {
    // Guards `waits`, because the sleep hook runs on whichever thread is retrying, and one session
    // can be shared by many threads.
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
    // `mutex` and `waits` are declared before `session`, so they are built before it and destroyed
    // after it, and the hook never touches a dead vector.
    HttpSession session{[this] {
        HttpSession::Options o;
        o.sleep = [this](std::chrono::milliseconds ms) {
            std::lock_guard<std::mutex> lock(mutex);
            waits.push_back(ms);
        };
        return o;
    }()};
};

// Depth 1 asks for the folder and its direct children. Passing `std::nullopt` as `auth` sends the
// request without credentials, which is how the anonymous case gets its 401.
HttpResponse propfind(HttpSession& s, const std::string& url, std::optional<Credentials> auth,
                      std::chrono::milliseconds timeout = 10s) {
    return s.request("PROPFIND", url, {{"Depth", "1"}, {"Content-Type", "application/xml"}}, kPropfindBody,
                     std::move(auth), timeout);
}

// The argument is the retry number: the first retry waits 0, and each later one doubles from 2000
// ms, so retry 4 waits 2000·2² = 8000 ms. The 120000 ms cap bounds large numbers such as 40.
TEST(RetryPolicyTest, WaitsZeroThenDoubling) {
    RetryPolicy p;
    EXPECT_EQ(p.wait_before_retry(1), 0ms);
    EXPECT_EQ(p.wait_before_retry(2), 2000ms);
    EXPECT_EQ(p.wait_before_retry(3), 4000ms);
    EXPECT_EQ(p.wait_before_retry(4), 8000ms);
    EXPECT_EQ(p.wait_before_retry(40), 120000ms);  // capped
}

// An existing %XX escape is kept, but a % not followed by two hex digits becomes %25, as in
// 100%.txt. Reserved characters such as ; + ? & = pass through unchanged.
TEST(RequoteUrlTest, EncodesOnlyWhatCannotStandInAUrl) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h/dav/a%20b/", "http://h/dav/a%20b/"},            // escapes kept, not doubled
        {"http://h/dav/a b/", "http://h/dav/a%20b/"},              // a blank
        {"http://h/d/\xc3\xa9.txt", "http://h/d/%C3%A9.txt"},      // raw UTF-8
        {"http://h/d/100%.txt", "http://h/d/100%25.txt"},          // a stray percent sign
        {"http://h/d/a;b+c?x=1&y=2", "http://h/d/a;b+c?x=1&y=2"},  // reserved characters stay
        {"http://h/d/{x}|\"", "http://h/d/%7Bx%7D%7C%22"},
    };
    // The input is streamed with each failure so the failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(requote_url(c.in), c.out) << c.in;
    // `url_for_log` drops the user:password@ part before the host. An @ that comes after the host,
    // in the path, is left alone.
    EXPECT_EQ(url_for_log("https://joe:pw@host:8080/dav/"), "https://host:8080/dav/");
    EXPECT_EQ(url_for_log("https://host/dav/a@b"), "https://host/dav/a@b");
}

// One temporary directory and one standard tree are built for the whole suite and shared by every
// flavour and test. `TearDownTestSuite` deletes the tree before the directory it lives under.
class SessionOnRealServers : public ::testing::TestWithParam<DavFlavour> {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        tree_ = new testing::StandardTree(testing::build_standard_tree(dir_->path() / "share"));
    }
    static void TearDownTestSuite() {
        delete tree_;
        delete dir_;
    }
    static inline testing::TempDir* dir_ = nullptr;
    static inline testing::StandardTree* tree_ = nullptr;
};

TEST_P(SessionOnRealServers, ListsAFolderRejectsBadCredentialsAndReusesTheConnection) {
    // Each test starts its own server of the current flavour over the shared tree.
    auto server = testing::start_webdav_server(GetParam(), {.root = tree_->root});
    HttpSession session;
    Credentials good{server->user(), SecretText(server->password())};

    HttpResponse first = propfind(session, server->dav_url(), good);
    EXPECT_EQ(first.status, 207) << first.body;
    // Names in the listing come back percent-escaped. A # must be escaped, or a client would read
    // it as the start of a fragment.
    EXPECT_THAT(first.body, HasSubstr("Season%201/"));
    EXPECT_THAT(first.body, HasSubstr("hash%23folder/"));
    ASSERT_TRUE(first.header("Content-Type").has_value());
    // The header is asked for in two spellings, so the lookup has to ignore case.
    EXPECT_THAT(*first.header("content-type"), HasSubstr("xml"));

    // A non-ASCII folder, asked for with the escapes the server itself used.
    HttpResponse sub = propfind(session, server->dav_url() + "%C3%9Cnic%C3%B6de/", good);
    EXPECT_EQ(sub.status, 207);
    // `new_connections` counts the connections opened for this one request, so 0 means the
    // connection from `first` was kept alive and reused.
    EXPECT_EQ(sub.new_connections, 0) << "the second request should reuse the first connection";

    // A wrong password and missing credentials both come back as a 401 response rather than as a
    // thrown HttpError.
    HttpResponse denied = propfind(session, server->dav_url(), Credentials{server->user(), SecretText("wrong")});
    EXPECT_EQ(denied.status, 401);
    HttpResponse anonymous = propfind(session, server->dav_url(), std::nullopt);
    EXPECT_EQ(anonymous.status, 401);
}

// Eight threads each make 15 requests, 120 in total. Thread t asks for `folders[(t + i) % 5]`, so
// every folder is in flight at once.
TEST_P(SessionOnRealServers, ManyThreadsShareOneSession) {
    auto server = testing::start_webdav_server(GetParam(), {.root = tree_->root});
    HttpSession session;
    Credentials good{server->user(), SecretText(server->password())};
    const std::vector<std::string> folders{"", "Season%201/", "deep/a/", "semi;colon/", "Empty%20Folder/"};
    std::atomic<int> ok{0}, bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                // An exception escaping a std::thread body would call std::terminate, so failures
                // are caught and counted instead.
                try {
                    auto r = propfind(session, server->dav_url() + folders[(t + i) % folders.size()], good);
                    (r.status == 207 ? ok : bad)++;
                } catch (const std::exception&) {
                    bad++;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 8 * 15);
    EXPECT_EQ(bad.load(), 0);
}

// Runs the suite once per server flavour, naming each instance after its flavour.
INSTANTIATE_TEST_SUITE_P(AllFlavours, SessionOnRealServers, ::testing::ValuesIn(testing::all_dav_flavours()),
                         [](const auto& info) { return std::string(testing::flavour_name(info.param)); });

// The FaultServer records each request as received, so the test can check the exact method,
// headers and body on the wire.
TEST(SessionWire, SendsMethodHeadersBodyAndBasicAuth) {
    FaultServer server;
    server.on("/dav/", FaultReply::multistatus({{"/dav/", true}}));
    HttpSession session;
    // A non-ASCII user name and a colon in the password: Basic authentication joins user and
    // password with a colon, and the password's own colon must survive.
    HttpResponse r = propfind(session, server.url("/dav/"), Credentials{"j\xc3\xb6rg", SecretText("p:w")});
    EXPECT_EQ(r.status, 207);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "PROPFIND");
    EXPECT_EQ(reqs[0].header("Depth"), "1");
    EXPECT_EQ(reqs[0].body, kPropfindBody);
    // "jörg:p:w" in UTF-8, Base64.
    EXPECT_EQ(reqs[0].header("Authorization"), "Basic asO2cmc6cDp3");
    // With no Expect header, the body goes with the request instead of waiting for a 100 Continue.
    EXPECT_FALSE(reqs[0].header("Expect").has_value());
}

TEST(SessionWire, FollowsRedirectsKeepingMethodButNotCredentialsForAnotherServer) {
    FaultServer target;
    target.on("/elsewhere/", FaultReply::multistatus({{"/elsewhere/", true}}));
    FaultServer server;
    // /dav redirects with a relative Location to /dav/ on the same server. /away/ redirects with
    // an absolute URL to `target`, which listens on another port.
    FaultReply moved = FaultReply::status_only(301);
    moved.headers.emplace_back("Location", "/dav/");
    server.on("/dav", moved);
    server.on("/dav/", FaultReply::multistatus({{"/dav/", true}}));
    FaultReply away = FaultReply::status_only(302);
    away.headers.emplace_back("Location", target.url("/elsewhere/"));
    server.on("/away/", away);

    HttpSession session;
    HttpResponse r = propfind(session, server.url("/dav"), Credentials{"u", SecretText("p")});
    EXPECT_EQ(r.status, 207);
    // `r.url` reports where the redirects ended, not the URL that was asked for.
    EXPECT_EQ(r.url, server.url("/dav/"));
    auto reqs = server.requests();
    // Two requests reach `server`: the original one and the redirected one. The second keeps the
    // method, the body and the credentials, because it stays on the same server.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method, "PROPFIND");
    EXPECT_EQ(reqs[1].body, kPropfindBody);
    EXPECT_TRUE(reqs[1].header("Authorization").has_value());

    HttpResponse r2 = propfind(session, server.url("/away/"), Credentials{"u", SecretText("p")});
    EXPECT_EQ(r2.status, 207);
    auto treqs = target.requests();
    ASSERT_EQ(treqs.size(), 1u);
    // `target` is another host and port, so the redirect must arrive there without an
    // Authorization header.
    EXPECT_FALSE(treqs[0].header("Authorization").has_value()) << "credentials leaked to another server";
}

// What the crawler asks before a download: the first reply only, its body not kept.
TEST(SessionWire, ARedirectCanBeTheReplyAndABodyLeftUnread) {
    FaultServer server;
    server.on("/moved", FaultReply{302, "", {{"Location", "/big"}}});
    // 8 MiB, large enough that reading the body would be noticeable.
    server.on("/big", FaultReply::text(200, std::string(8 * 1024 * 1024, 'x')));
    HttpSession session;
    HttpRequest request;
    request.url = server.url("/moved");
    // With `follow_redirects` off, the 302 itself is returned. With `headers_only` set, the body
    // is not read.
    request.follow_redirects = false;
    request.headers_only = true;
    HttpResponse moved = session.request(request);
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("Location"), "/big");
    // Only one request shows the session did not go on to /big.
    EXPECT_EQ(server.request_count(), 1u);

    // The same request object is reused with only its URL changed, so both flags stay set.
    request.url = server.url("/big");
    HttpResponse big = session.request(request);
    EXPECT_EQ(big.status, 200);
    EXPECT_TRUE(big.body.empty());
}

TEST(SessionRetries, RefusedConnectionIsTriedFourTimesWithWaitsOf0_2_4Seconds) {
    // `RefusedPort` provides a port on which connections are refused.
    testing::RefusedPort refused;
    testing::LogCapture logs;
    RecordingSession rec;
    try {
        propfind(rec.session, refused.url() + "/dav/", Credentials{"u", SecretText("p")});
        FAIL() << "a refused connection must fail";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::Connect);
        EXPECT_EQ(e.attempts(), 4);
        EXPECT_THAT(e.what(), HasSubstr("/dav/"));
    }
    // Four attempts mean three waits, from `wait_before_retry(1..3)`: 0, 2000 and 4000 ms.
    EXPECT_EQ(rec.waits, (std::vector<std::chrono::milliseconds>{0ms, 2000ms, 4000ms}));
    auto warnings = logs.messages(LogLevel::Warning);
    // One warning per retry, counting the retries left down from 2 to 0.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_THAT(warnings[0], HasSubstr("2 retries left"));
    EXPECT_THAT(warnings[2], HasSubstr("0 retries left"));
    // Each warning names the method and the URL.
    for (const auto& w : warnings) EXPECT_THAT(w, HasSubstr("PROPFIND http://127.0.0.1:"));
}

TEST(SessionRetries, ServerThatComesUpDuringTheWaitAnswersTheRetry) {
    auto refused = std::make_unique<testing::RefusedPort>();
    const int port = refused->port();
    std::unique_ptr<FaultServer> late;
    std::vector<std::chrono::milliseconds> waits;
    HttpSession::Options o;
    // The hook frees the refused port first, then starts a FaultServer on the same port, so the
    // retry that follows the first wait finds a server.
    o.sleep = [&](std::chrono::milliseconds ms) {
        waits.push_back(ms);
        refused.reset();
        late = std::make_unique<FaultServer>(port);
        late->on("/dav/", FaultReply::multistatus({{"/dav/", true}}));
    };
    HttpSession session(o);
    HttpResponse r = propfind(session, "http://127.0.0.1:" + std::to_string(port) + "/dav/", std::nullopt);
    EXPECT_EQ(r.status, 207);
    // Only one wait was needed, because the first retry succeeded.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{0ms});
    EXPECT_EQ(late->request_count(), 1u);
}

// 500, 503 and 504 replies are returned as responses and never retried. A dropped connection fails
// with a Read error after one attempt.
TEST(SessionRetries, ServerErrorsAndReadFailuresReturnAtOnce) {
    testing::LogCapture logs;
    FaultServer server;
    server.on("/busy/", FaultReply::text(503, "busy"));
    server.on("/broken/", FaultReply::text(500, "oops"));
    server.on("/gateway/", FaultReply::text(504, ""));
    server.on("/drop/", FaultReply::drop_connection());
    RecordingSession rec;

    for (auto [path, status] : {std::pair{"/busy/", 503}, {"/broken/", 500}, {"/gateway/", 504}}) {
        // Resets the recorded requests, so each path's count starts from zero.
        server.clear_requests();
        HttpResponse r = propfind(rec.session, server.url(path), std::nullopt);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(server.request_count(), 1u) << path;
    }
    // A fresh session: a dropped connection that is brand new is not sent again.
    RecordingSession fresh;
    server.clear_requests();
    try {
        propfind(fresh.session, server.url("/drop/"), std::nullopt);
        FAIL() << "a dropped connection must fail";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::Read);
        EXPECT_EQ(e.attempts(), 1);
    }
    EXPECT_EQ(server.request_count(), 1u);
    // No waits and no warnings confirm that nothing at all was retried.
    EXPECT_TRUE(rec.waits.empty());
    EXPECT_TRUE(fresh.waits.empty());
    EXPECT_TRUE(logs.messages(LogLevel::Warning).empty());
}

TEST(SessionRetries, SlowReplyTimesOutWithoutRetry) {
    FaultServer server;
    // The reply is held back for 20 s, far longer than the 300 ms time-out given below.
    server.on("/slow/", FaultReply::multistatus({}).after(20s));
    RecordingSession rec;
    auto start = std::chrono::steady_clock::now();
    try {
        propfind(rec.session, server.url("/slow/"), std::nullopt, 300ms);
        FAIL() << "the slow reply must time out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::Timeout);
        EXPECT_EQ(e.attempts(), 1);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Well under the 20 s delay, so the time-out really cut the wait short.
    EXPECT_LT(elapsed, 10s);
    EXPECT_EQ(server.request_count(), 1u);
    // A time-out is not retried: one attempt and no waits.
    EXPECT_TRUE(rec.waits.empty());
}

TEST(SessionRetries, OnlyHttpAndHttpsAreRequested) {
    RecordingSession rec;
    // Any scheme other than http or https is refused as InvalidRequest. No waits shows the refusal
    // is not retried.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
        try {
            rec.session.request("PROPFIND", url);
            FAIL() << url;
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpErrorKind::InvalidRequest) << url;
        }
    }
    EXPECT_TRUE(rec.waits.empty());
}

TEST(SessionLimits, OversizedReplyFailsInsteadOfFillingMemory) {
    FaultServer server;
    server.on("/big/", FaultReply::text(207, std::string(64 * 1024, 'x')));
    HttpSession::Options o;
    // 1024 bytes against a 64 KiB body, so the read must stop with a Read error instead of
    // buffering everything.
    o.max_body_bytes = 1024;
    HttpSession session(o);
    try {
        session.request("PROPFIND", server.url("/big/"));
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::Read);
    }
}

}  // namespace
}  // namespace brisvane
