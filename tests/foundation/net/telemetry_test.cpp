// Analytics events: the device identifier, the request on the wire, switching off, and
// silent failure.
#include "foundation/net/telemetry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/host.h"
#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"

namespace brisvane {
namespace {

using namespace std::chrono_literals;
using testing::FaultReply;
using testing::FaultServer;

TEST(TelemetryIdentity, NameBasedUuidInTheDnsNameSpace) {
    // Reference values of the standard algorithm (RFC 4122 section 4.3).
    struct Case {
        const char* name;
        const char* uuid;
    } cases[] = {
        {"python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
        {"h\xc3\xb6st-\xc3\xbc", "28659a57-4b12-56c7-88f0-ba21008c80e8"},
        {"", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
    };
    // The second name is UTF-8, so the name's bytes are hashed as given; an empty name still
    // yields a UUID.
    for (const auto& c : cases) EXPECT_EQ(uuid_text(uuid_v5(uuid_namespace_dns(), c.name)), c.uuid) << c.name;

    const std::string host = platform::host_name();
    ASSERT_FALSE(host.empty());
    // The client id is the name-based UUID of this machine's host name, so it stays the same
    // between calls on one host.
    EXPECT_EQ(telemetry_client_id(), uuid_text(uuid_v5(uuid_namespace_dns(), host)));
    EXPECT_EQ(telemetry_client_id(), telemetry_client_id());
}

TEST(TelemetryIdentity, SizeInMegabytesRoundedToTwoDecimals) {
    EXPECT_DOUBLE_EQ(telemetry_size_mb(5242880), 5.0);
    // Bytes are divided by 1024 × 1024 and rounded to two decimals: 1000000 / 1048576 = 0.9537,
    // which rounds to 0.95.
    EXPECT_DOUBLE_EQ(telemetry_size_mb(1000000), 0.95);
    EXPECT_DOUBLE_EQ(telemetry_size_mb(0), 0.0);
    // The result is a double, so it dumps as 5.0 rather than 5.
    EXPECT_EQ(Json(telemetry_size_mb(5242880)).dump(), "5.0");
}

// Each test gets a local collector answering 204, a sender aimed at its path, and a capture of log
// messages.
struct TelemetryFixture : ::testing::Test {
    FaultServer collector;
    TelemetrySender sender{collector.url("/mp/collect")};
    testing::LogCapture logs;

    void SetUp() override { collector.on("/mp/collect", FaultReply::status_only(204)); }

    testing::FaultRequest only_request() {
        // Sending happens in the background, so the request list is read only once the sender
        // reports idle.
        EXPECT_TRUE(sender.wait_idle(10s));
        auto reqs = collector.requests();
        EXPECT_EQ(reqs.size(), 1u);
        // On a wrong count an empty request is returned, so the caller's checks fail instead of
        // reading past the end.
        return reqs.empty() ? testing::FaultRequest{} : reqs[0];
    }
};

TEST_F(TelemetryFixture, LaunchEventOnTheWire) {
    const ConfigRecord config = ConfigRecord::from_json({{"telemetry_enabled", true}});
    ASSERT_TRUE(sender.send(config, "app_launch"));
    auto req = only_request();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/mp/collect");
    // With no ids in the configuration, the built-in measurement id and secret go into the query
    // string.
    EXPECT_EQ(req.query, "measurement_id=G-QK2WPLR8TZ&api_secret=pB4tNs_eLk9-ZrTa2-Hvmd");
    EXPECT_THAT(req.header("Content-Type").value_or(""), ::testing::StartsWith("application/json"));

    // expected is built as client_id, user_properties, events; comparing the two dumps checks key
    // order as well as content.
    Json expected = Json::object();
    expected["client_id"] = telemetry_client_id();
    expected["user_properties"] = {{"user_plan", {{"value", TELEMETRY_USER_PLAN}}}};
    expected["events"] = Json::array({{{"name", "app_launch"}, {"params", {{"app_version", "v1.2.2"}}}}});
    Json body = Json::parse(req.body);
    EXPECT_EQ(body.dump(), expected.dump());  // keys in this order
    // A successful send writes nothing to the log.
    EXPECT_TRUE(logs.all_messages().empty());
}

TEST_F(TelemetryFixture, ParametersComeFirstAndAppVersionLast) {
    // A default ConfigRecord has no switch, and a missing switch counts as on.
    ASSERT_TRUE(sender.send(ConfigRecord(), "download_complete", {{"size_mb", telemetry_size_mb(5242880)}}));
    auto req = only_request();
    // The caller's params come first and app_version is appended after them.
    EXPECT_THAT(req.body, ::testing::HasSubstr(R"("params":{"size_mb":5.0,"app_version":"v1.2.2"})"));
}

TEST_F(TelemetryFixture, IdentifiersAreTrimmedAndBlankOnesFallBack) {
    // Values are trimmed of white space, blank or non-string values fall back to the built-in ids,
    // and reserved characters are percent-encoded.
    struct Case {
        Json id;
        Json secret;
        const char* query;
    } cases[] = {
        {"  G-ABC123  ", "\tsec\n", "measurement_id=G-ABC123&api_secret=sec"},
        {"   ", "", "measurement_id=G-QK2WPLR8TZ&api_secret=pB4tNs_eLk9-ZrTa2-Hvmd"},
        {nullptr, 42, "measurement_id=G-QK2WPLR8TZ&api_secret=pB4tNs_eLk9-ZrTa2-Hvmd"},
        // A value cannot add query arguments of its own.
        {"G-A&debug=1", "s#x y", "measurement_id=G-A%26debug%3D1&api_secret=s%23x%20y"},
    };
    for (const auto& c : cases) {
        // Clearing between cases keeps only_request's expected count at one.
        collector.clear_requests();
        const ConfigRecord config = ConfigRecord::from_json({{"ga_measurement_id", c.id}, {"ga_api_secret", c.secret}});
        ASSERT_TRUE(sender.send(config, "click_check_update", {{"source", "menu_about"}}));
        EXPECT_EQ(only_request().query, c.query);
    }
}

TEST_F(TelemetryFixture, SwitchedOffSendsNothing) {
    // False, zero and an empty list all switch sending off, and send then returns false without a
    // request.
    for (const Json& off : {Json(false), Json(0), Json::array()}) {
        EXPECT_FALSE(sender.send(ConfigRecord::from_json({{"telemetry_enabled", off}}), "app_launch")) << off.dump();
    }
    // wait_idle succeeds at once when nothing was queued.
    EXPECT_TRUE(sender.wait_idle(1s));
    EXPECT_EQ(collector.request_count(), 0u);
}

TEST_F(TelemetryFixture, EmptyOrBlankSwitchCountsAsMissingSoOn) {
    // A string of only white space counts as missing, and a missing switch means send.
    for (const char* blank : {"", "  ", "\t"}) {
        EXPECT_TRUE(sender.send(ConfigRecord::from_json({{"telemetry_enabled", blank}}), "app_launch"))
            << "'" << blank << "'";
    }
    EXPECT_TRUE(sender.wait_idle(5s));
    EXPECT_EQ(collector.request_count(), 3u);
}

TEST_F(TelemetryFixture, FailuresAreSilentAndEventsIndependent) {
    // One event's endpoint refuses connections; on another collector the first event is
    // answered late and with an error, and the second arrives while the first still waits.
    testing::RefusedPort refused;
    TelemetrySender dead(refused.url() + "/mp/collect");
    FaultServer slow;
    slow.set_handler([](const testing::FaultRequest& r) {
        // Only the launch event gets a late 500; every other request gets 204 at once.
        if (r.body.find("app_launch") != std::string::npos) return FaultReply::text(500, "no").after(2s);
        return FaultReply::status_only(204);
    });
    TelemetrySender via_slow(slow.url("/mp/collect"));

    EXPECT_TRUE(dead.send({}, "app_launch"));
    EXPECT_TRUE(via_slow.send({}, "app_launch"));
    EXPECT_TRUE(via_slow.send({}, "download_complete", {{"size_mb", 0.95}}));
    // Both requests arrive within 1.5 s while the first reply takes 2 s to come back.
    EXPECT_TRUE(slow.wait_for_requests(2, 1500ms)) << "the second event waited for the first";
    EXPECT_TRUE(dead.wait_idle(10s));
    EXPECT_TRUE(via_slow.wait_idle(10s));
    // Neither the refused connection nor the 500 writes any log message.
    EXPECT_TRUE(logs.all_messages().empty());
}

TEST_F(TelemetryFixture, ProgramWideEventGoesToTheEndpointSet) {
    // Points the program-wide sender, which send_telemetry_event uses, at this test's collector.
    set_telemetry_endpoint(collector.url("/mp/collect"));
    send_telemetry_event(ConfigRecord::from_json({{"telemetry_enabled", true}}), "app_launch");
    EXPECT_TRUE(program_telemetry_sender()->wait_idle(10s));
    ASSERT_EQ(collector.request_count(), 1u);
    EXPECT_THAT(collector.requests()[0].body, ::testing::HasSubstr(R"("name":"app_launch")"));
    // Switched off, the program-wide call sends nothing, so the count stays at one.
    send_telemetry_event(ConfigRecord::from_json({{"telemetry_enabled", false}}), "app_launch");
    EXPECT_TRUE(program_telemetry_sender()->wait_idle(10s));
    EXPECT_EQ(collector.request_count(), 1u);
}

}  // namespace
}  // namespace brisvane
