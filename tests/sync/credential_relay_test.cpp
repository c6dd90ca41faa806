// The credential relay against a scripted server that records what it receives: what it adds,
// where it refuses to go, and how it hands redirects back to the daemon.
#include "sync/credential_relay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/net/webdav_session.h"
#include "support/fault_server.h"
#include "support/server_process.h"
#include "support/webdav_servers.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace brisvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultReply;
using testing::FaultServer;

constexpr const char* kAuthorization = "Basic YWxpY2U6czNjcmV0";  // alice:s3cret
const Credentials kAlice{"alice", SecretText("s3cret")};

class Relay : public ::testing::Test {
protected:
    // A request as the daemon sends it: redirects not followed.
    HttpResponse ask(const std::string& url, const std::string& method = "GET", HttpHeaders headers = {}) {
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.headers = std::move(headers);
        request.follow_redirects = false;
        request.timeout = 10s;
        return session_.request(request);
    }

    HttpSession session_;
    CredentialRelay relay_;
    FaultServer origin_;
};

TEST_F(Relay, AddsTheCredentialsOnTheWayToTheOriginAndHandsTheReplyBackAsItCame) {
    FaultReply part = FaultReply::text(206, "ell", "application/octet-stream");
    part.headers.emplace_back("Content-Range", "bytes 1-3/11");
    origin_.on("/dav/a%20b.bin", part);
    const std::string address = relay_.relay_url(origin_.url("/dav/a%20b.bin?v=1"), origin_.url("/dav"), kAlice);
    EXPECT_EQ(address.rfind("http://127.0.0.1:" + std::to_string(relay_.port()) + "/", 0), 0u) << address;
    EXPECT_EQ(address.find("alice"), std::string::npos);
    EXPECT_EQ(relay_.origin_url(address), origin_.url("/dav/a%20b.bin?v=1"));

    const HttpResponse reply = ask(address, "GET", {{"Range", "bytes=1-3"}, {"User-Agent", "aria2/1.36.0"}});
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.body, "ell");
    EXPECT_EQ(reply.header("Content-Range"), "bytes 1-3/11");
    const HttpResponse head = ask(address, "HEAD");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.header("Content-Length"), "3");

    const auto requests = origin_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/dav/a%20b.bin");
    EXPECT_EQ(requests[0].query, "v=1");
    EXPECT_EQ(requests[0].header("Authorization"), kAuthorization);
    EXPECT_EQ(requests[0].header("Range"), "bytes=1-3");
    EXPECT_EQ(requests[0].header("User-Agent"), "aria2/1.36.0");
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(requests[1].header("Authorization"), kAuthorization);
    EXPECT_EQ(relay_.counters().requests, 2u);
}

// The relay follows no redirect: it hands each back to the daemon, at the relay when it stays
// on the origin (so that the credentials come along), as the server resolved it otherwise (so
// that they do not).
TEST_F(Relay, RedirectsStayOnTheRelayOnlyWithinTheOrigin) {
    FaultServer other;  // the same host on another port
    const std::string host_port = "127.0.0.1:" + std::to_string(origin_.port());
    struct Case {
        std::string location;
        std::string handed_on;  // empty: back to the relay, at this path on the origin
        std::string origin_path;
    };
    const std::vector<Case> cases = {
        {"/dav/moved.bin", "", "/dav/moved.bin"},
        {"next.bin?x=1", "", "/dav/d/next.bin?x=1"},
        {"http://user:pw@" + host_port + "/dav/u.bin#frag", "", "/dav/u.bin"},
        {"HTTP://" + host_port + "/dav/caps.bin", "", "/dav/caps.bin"},
        {other.url("/blob"), other.url("/blob"), ""},
        {"https://" + host_port + "/dav/tls.bin", "https://" + host_port + "/dav/tls.bin", ""},
        {"//localhost:" + std::to_string(origin_.port()) + "/x",
         "http://localhost:" + std::to_string(origin_.port()) + "/x", ""},
        {"ftp://127.0.0.1/f.bin", "ftp://127.0.0.1/f.bin", ""},
    };
    for (const auto& c : cases) {
        origin_.on("/dav/d/f.bin", FaultReply{302, "", {{"Location", c.location}}});
        const HttpResponse reply = ask(relay_.relay_url(origin_.url("/dav/d/f.bin"), origin_.url("/dav"), kAlice));
        EXPECT_EQ(reply.status, 302) << c.location;
        const std::string location = reply.header("Location").value_or("");
        if (c.handed_on.empty()) {
            EXPECT_EQ(location.rfind("http://127.0.0.1:" + std::to_string(relay_.port()) + "/", 0), 0u) << location;
            EXPECT_EQ(relay_.origin_url(location), origin_.url(c.origin_path)) << c.location;
        } else {
            EXPECT_EQ(location, c.handed_on) << c.location;
        }
    }
    // Only the redirecting URL itself was asked for, each time with the credentials.
    for (const auto& r : origin_.requests()) {
        EXPECT_EQ(r.path, "/dav/d/f.bin");
        EXPECT_EQ(r.header("Authorization"), kAuthorization);
    }
    EXPECT_EQ(other.request_count(), 0u);
}

// Nothing goes out for a token the relay did not make, for another method, or for a request
// that is not plain HTTP; nothing maps back that the relay did not hand out; and no address is
// made for a file off the server's origin.
TEST_F(Relay, RefusesWhatItDidNotHandOut) {
    const std::string address = relay_.relay_url(origin_.url("/dav/f.bin"), origin_.url("/dav"), kAlice);
    const std::string base = "http://127.0.0.1:" + std::to_string(relay_.port()) + "/";
    const std::string token = address.substr(base.size(), 32);
    std::string forged = token;
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    struct Case {
        std::string url;
        std::string method;
        long status;
    };
    const std::vector<Case> cases = {
        {base + forged + "/dav/f.bin", "GET", 404},
        {base + "dav/f.bin", "GET", 404},
        {base + token + "x/dav/f.bin", "GET", 404},
        {address, "PUT", 405},
        {address, "PROPFIND", 405},
        {address, "DELETE", 405},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.url, c.method).status, c.status) << c.method << " " << c.url;
    EXPECT_EQ(origin_.request_count(), 0u);
    EXPECT_EQ(relay_.counters().refused, cases.size());

    for (const std::string& uri : {base + forged + "/dav/f.bin", origin_.url("/dav/f.bin"), std::string("relay")})
        EXPECT_EQ(relay_.origin_url(uri), uri);
    FaultServer other;
    EXPECT_THROW(relay_.relay_url(other.url("/dav/f.bin"), origin_.url("/dav"), kAlice), std::invalid_argument);
    EXPECT_THROW(relay_.relay_url("https://127.0.0.1:" + std::to_string(origin_.port()) + "/dav/f.bin",
                                  origin_.url("/dav"), kAlice),
                 std::invalid_argument);

    // Other credentials for the same server are another token; the same ones the same token.
    EXPECT_EQ(relay_.relay_url(origin_.url("/dav/g.bin"), origin_.url("/dav"), kAlice).substr(0, base.size() + 32),
              base + token);
    EXPECT_NE(relay_.relay_url(origin_.url("/dav/g.bin"), origin_.url("/dav"), Credentials{"bob", SecretText("x")})
                  .substr(0, base.size() + 32),
              base + token);
}

// A server that cannot be reached is a 502 for the daemon, which tries again as it does for any
// server error.
TEST_F(Relay, AnUnreachableServerIsABadGateway) {
    std::string url;
    {
        FaultServer gone;
        url = relay_.relay_url(gone.url("/dav/f.bin"), gone.url("/dav"), kAlice);
    }
    EXPECT_EQ(ask(url).status, 502);
}

// An https server (rclone's, with a test certificate). Reached by the name "localhost": a client
// that checks the certificate against a given file (curl with Windows' TLS does) matches the
// server's DNS names only.
class RelayToHttps : public ::testing::Test {
protected:
    RelayToHttps() {
        std::filesystem::create_directories(dir_.path() / "share");
        std::ofstream(dir_.path() / "share" / "a.bin", std::ios::binary) << "over tls";
        server_ =
            testing::start_webdav_server(testing::DavFlavour::Rclone, {.root = dir_.path() / "share", .tls = true});
        server_url_ = "https://localhost:" + std::to_string(server_->port()) + "/dav";
        credentials_ = Credentials{server_->user(), SecretText(server_->password())};
    }

    HttpResponse ask(const std::string& url) {
        HttpRequest request;
        request.url = url;
        request.follow_redirects = false;
        request.timeout = 20s;
        return session_.request(request);
    }

    testing::TempDir dir_{"brisvane-relay-tls-"};
    std::unique_ptr<testing::WebDavServer> server_;
    std::string server_url_;
    Credentials credentials_;
    HttpSession session_;
};

// The relay speaks TLS to a server it trusts, adds the credentials and keeps a redirect within
// the origin on the relay.
TEST_F(RelayToHttps, CarriesTheCredentialsOverTls) {
    CredentialRelay relay(server_->certificate_file().string());
    const HttpResponse file = ask(relay.relay_url(server_url_ + "/a.bin", server_url_, credentials_));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "over tls");
    // The server answers its folder without the slash with a redirect to it.
    const HttpResponse folder = ask(relay.relay_url(server_url_, server_url_, credentials_));
    EXPECT_EQ(folder.status, 308);
    const std::string location = folder.header("Location").value_or("");
    EXPECT_EQ(location.rfind("http://127.0.0.1:" + std::to_string(relay.port()) + "/", 0), 0u) << location;
    EXPECT_EQ(relay.origin_url(location), server_url_ + "/");
}

// A server whose certificate the relay does not trust cannot be told from any other that answers
// at its address: it gets no request (and so no credentials), and the daemon a 502.
TEST_F(RelayToHttps, SendsNothingToAServerItDoesNotTrust) {
#ifdef _WIN32
    // Wine's TLS takes any certificate when Windows' own check is asked for (Windows' refuses
    // this one): the check made here would be Wine's, not the program's.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine does not check server certificates for Windows' TLS";
#endif
    CredentialRelay relay;
    EXPECT_EQ(ask(relay.relay_url(server_url_ + "/a.bin", server_url_, credentials_)).status, 502);
}

}  // namespace
}  // namespace brisvane
