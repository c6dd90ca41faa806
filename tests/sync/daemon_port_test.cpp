// The real daemon started with the program's own command line on port 6800, driven by the
// client with its default address. CTest gives this test the port alone (a resource lock); the
// daemon runs as a copy in a folder of the test's own, so ending it touches nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/utf8_path.h"
#include "support/aria2_fixture.h"
#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/server_process.h"
#include "sync/aria2_controller.h"
#include "sync/daemon.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DaemonOnItsPort, TheCommandLineStartsAWorkingDaemon) {
    if (testing::port_accepts(ARIA2_RPC_PORT)) GTEST_SKIP() << "port 6800 is held by another program";
    const std::string aria2c = testing::system_aria2c();
    ASSERT_FALSE(aria2c.empty());
    testing::TempDir dir("brisvane-port-");
    const std::string name = "bva" + std::to_string(testing::current_process_id()) + ".exe";
    const fs::path daemon_path = dir.path() / name;
    fs::copy_file(aria2c, daemon_path);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());

    const std::string secret = "00112233445566778899aabbccddeeff";
    Aria2Controller client_default(Aria2Controller::DEFAULT_RPC_URL, secret);
    const auto child = start_aria2_daemon(ConfigRecord(), daemon_path.string(), client_default);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(client_default.rpc_url(), "http://127.0.0.1:6800/jsonrpc");
    // The options the daemon took, asked by a client that is not bound to its process.
    Aria2Controller observer(Aria2Controller::DEFAULT_RPC_URL, secret);
    std::optional<Json> options;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        options = observer._call("aria2.getGlobalOption");
        if (options && options->contains("result")) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(options && options->contains("result"));
    const Json& result = (*options)["result"];
    EXPECT_EQ(result["max-overall-download-limit"], "5242880");
    EXPECT_EQ(result["max-concurrent-downloads"], "5");
    EXPECT_EQ(result["max-connection-per-server"], "4");
    EXPECT_EQ(result["split"], "4");
    EXPECT_EQ(result["min-split-size"], "5242880");
    EXPECT_EQ(result["auto-file-renaming"], "true");
    EXPECT_EQ(path_from_utf8(result["dir"].get<std::string>()), fs::canonical(dir.path()));  // the working directory
    // The bound client talks to the daemon it started, when the system can tell who listens.
    const bool owners_known = testing::system_names_listener_owners();
    EXPECT_EQ(client_default._call("aria2.getVersion").has_value(), owners_known);
    EXPECT_EQ(client_default.rpc_listener().kind,
              owners_known ? RpcListenerState::Kind::Daemon : RpcListenerState::Kind::OtherProgram);

    kill_existing_aria2(daemon_path.string());
    client_default.set_timeout(1s);
    EXPECT_FALSE(client_default._call("aria2.getVersion").has_value());
    fs::current_path(old_cwd);
}

// Another program took 127.0.0.1:6800 first: the daemon then listens on IPv6 alone, and the
// client, which talks to 127.0.0.1, must not hand that program the secret or anything else.
TEST(DaemonOnItsPort, AProgramHoldingThePortGetsNothing) {
    if (testing::port_accepts(ARIA2_RPC_PORT)) GTEST_SKIP() << "port 6800 is held by another program";
    testing::FaultServer other(ARIA2_RPC_PORT);
    testing::TempDir dir("brisvane-port-");
    const std::string name = "bvb" + std::to_string(testing::current_process_id()) + ".exe";
    const fs::path daemon_path = dir.path() / name;
    fs::copy_file(testing::system_aria2c(), daemon_path);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());

    testing::LogCapture log;
    Aria2Controller client(Aria2Controller::DEFAULT_RPC_URL, "00112233445566778899aabbccddeeff");
    const auto child = start_aria2_daemon(ConfigRecord(), daemon_path.string(), client);
    ASSERT_TRUE(child.has_value());
    std::this_thread::sleep_for(500ms);  // the daemon is up (on IPv6) by now
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(client.tell_active().empty());
        client.add_uri({"http://h/f.bin"}, Json{{"http-user", "alice"}, {"http-passwd", "s3cret"}});
    }
    EXPECT_EQ(other.request_count(), 0u);
    const auto errors = log.messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    const std::string holder = testing::system_names_listener_owners()
                                   ? "process " + std::to_string(testing::current_process_id())
                                   : "a process that cannot be seen";
    EXPECT_EQ(errors[0].rfind("Aria2 RPC port 6800 is held by another program (" + holder, 0), 0u) << errors[0];
    EXPECT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::OtherProgram);

    kill_existing_aria2(daemon_path.string());
    fs::current_path(old_cwd);
}

}  // namespace
}  // namespace brisvane
