// The kept-connection POST channel of the daemon's client: one connection for a run of requests,
// a reply read into a buffer sized before it arrives, the look at each new connection, and the
// limits.
#include "foundation/net/post_channel.h"

#include <gtest/gtest.h>

#include <set>

#include "support/aria2_fixture.h"
#include "support/mini_http_server.h"

namespace brisvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequest;
using testing::MiniHttpServer;

PostChannel::Options options_for(const MiniHttpServer& server) {
    PostChannel::Options o;
    o.url = server.url("/jsonrpc");
    return o;
}

// Replies of megabytes come whole, each into a buffer made large enough (with the padding) before
// its first byte, all over one kept connection.
TEST(PostChannel, RepliesComeWholeIntoABufferSizedBeforeThemOverOneConnection) {
    std::string big(3'000'000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
    MiniHttpServer server([&](const HttpRequest& r) { return HttpReply{200, r.body == "big" ? big : "small", {}}; });
    PostChannel channel(options_for(server));
    for (const char* body : {"small", "big", "small", "big"}) {
        std::string got;
        std::size_t spare = 0;
        channel.post(body, 5s, [&](std::string& reply) {
            got = reply;
            spare = reply.capacity() - reply.size();
        });
        EXPECT_EQ(got, std::string(body) == "big" ? big : "small");
        EXPECT_GE(spare, 64u);
    }
    const PostChannel::Counters c = channel.counters();
    EXPECT_EQ(c.requests, 4u);
    EXPECT_EQ(c.connections, 1u);
    EXPECT_EQ(c.buffer_growths, 0u) << "the announced length sized the buffer";
    std::set<int> ports;
    for (const HttpRequest& r : server.requests()) ports.insert(r.client_port);
    EXPECT_EQ(ports.size(), 1u);
}

// A new connection that the check refuses carries nothing; a reply beyond the limit and a silent
// listener fail as their kinds.
TEST(PostChannel, RefusedConnectionsTooLargeRepliesAndSilenceFail) {
    MiniHttpServer server([](const HttpRequest&) { return HttpReply{200, std::string(4096, 'y'), {}}; });
    int looked = 0;
    PostChannel::Options refusing = options_for(server);
    refusing.on_new_connection = [&](const PostChannel::Connection& c) {
        ++looked;
        EXPECT_EQ(c.peer_port, server.port());
        EXPECT_GT(c.local_port, 0);
        return false;
    };
    PostChannel refused(refusing);
    bool read = false;
    try {
        refused.post("secret", 5s, [&](std::string&) { read = true; });
        ADD_FAILURE() << "sent over a refused connection";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::Connect);
    }
    EXPECT_EQ(looked, 1);
    EXPECT_FALSE(read);
    EXPECT_TRUE(server.requests().empty());

    PostChannel::Options small = options_for(server);
    small.max_reply_bytes = 1000;
    PostChannel limited(small);
    try {
        limited.post("x", 5s, [&](std::string&) { read = true; });
        ADD_FAILURE() << "a reply beyond the limit was read";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::Read);
    }
    EXPECT_FALSE(read);

    testing::SilentPort silent;
    PostChannel::Options quiet;
    quiet.url = silent.url();
    PostChannel waiting(quiet);
    try {
        waiting.post("x", 200ms, [&](std::string&) { read = true; });
        ADD_FAILURE() << "a silent listener answered";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::Timeout);
    }
}

}  // namespace
}  // namespace brisvane
