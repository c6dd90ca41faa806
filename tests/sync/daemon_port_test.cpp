// The real daemon started with the program's own command line on port 6800, driven by the
// client with its default address. CTest gives this test the port alone (a resource lock); the
// daemon runs as a copy in a folder of the test's own, so ending it touches nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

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

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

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
    // The bound client talks to the daemon it started, also where the system's tables name no
    // listener's owner (Wine): once the daemon has said it listens.
    std::optional<Json> version;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         !version && std::chrono::steady_clock::now() < until;)
        if (!(version = client_default._call("aria2.getVersion"))) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(version.has_value());
    EXPECT_EQ(client_default.rpc_listener().kind, RpcListenerState::Kind::Daemon);

    kill_existing_aria2(daemon_path.string());
    client_default.set_timeout(1s);
    testing::LogCapture log;
    EXPECT_FALSE(client_default._call("aria2.getVersion").has_value());  // the kept connection is gone
    EXPECT_FALSE(client_default._call("aria2.getVersion").has_value());
    EXPECT_EQ(client_default.rpc_listener().kind, RpcListenerState::Kind::Ended);
    EXPECT_EQ(log.count_starting_with("The download daemon has ended: nothing is sent to the Aria2 RPC port 6800"), 1u);
    fs::current_path(old_cwd);
}

struct Tables {
    const char* name;
    bool named;  // the system's own tables, when they name the owners
};
const Tables kTables[] = {{"the system's tables", true}, {"tables that name no owner", false}};

// The daemon started by the program's code, in a folder of the test's own.
class DaemonCopy {
public:
    explicit DaemonCopy(const char* prefix)
        : dir_("brisvane-port-"),
          path_(dir_.path() / (prefix + std::to_string(testing::current_process_id()) + ".exe")),
          old_cwd_(fs::current_path()) {
        fs::copy_file(testing::system_aria2c(), path_);
        fs::current_path(dir_.path());
    }
    ~DaemonCopy() {
        kill_existing_aria2(path_.string());
        fs::current_path(old_cwd_);
    }
    std::string path() const { return path_.string(); }
    // Who is named as the holder of the port in the error line.
    static std::string holder(const Tables& tables) {
        return tables.named && testing::system_names_listener_owners()
                   ? "process " + std::to_string(testing::current_process_id())
                   : "a process that cannot be seen";
    }

private:
    testing::TempDir dir_;
    fs::path path_;
    fs::path old_cwd_;
};

const std::string kSecret = "00112233445566778899aabbccddeeff";

Json file_options_with_password() {
    return Json{{"dir", "/tmp"}, {"out", "f.bin"}, {"header", Json::array({"Authorization: Basic YWxpY2U6czNjcmV0"})}};
}

// Another program took 127.0.0.1:6800 first: the daemon, which binds that address alone, ends,
// and the client must not hand that program the secret or anything else.
TEST(DaemonOnItsPort, AProgramHoldingThePortGetsNothing) {
    if (testing::port_accepts(ARIA2_RPC_PORT)) GTEST_SKIP() << "port 6800 is held by another program";
    for (const Tables& tables : kTables) {
        SCOPED_TRACE(tables.name);
        testing::FaultServer other(ARIA2_RPC_PORT);
        DaemonCopy daemon("bvb");
        testing::LogCapture log;
        Aria2Controller client(Aria2Controller::DEFAULT_RPC_URL, kSecret);
        if (!tables.named) client.set_listener_lookup(testing::listeners_without_owners);
        ASSERT_TRUE(start_aria2_daemon(ConfigRecord(), daemon.path(), client).has_value());
        // Calls go on until the daemon has given up (it cannot bind the port).
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (client.rpc_listener().kind != RpcListenerState::Kind::OtherProgram &&
               std::chrono::steady_clock::now() < until) {
            EXPECT_TRUE(client.tell_active().empty());
            client.add_uri({"http://h/f.bin"}, file_options_with_password());
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(other.request_count(), 0u);
        EXPECT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::OtherProgram);
        const auto errors = log.messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Aria2 RPC port 6800 is held by another program (" + DaemonCopy::holder(tables), 0),
                  0u)
            << errors[0];
    }
}

// A sync is under way when another program kills the daemon and takes its port: the calls that
// follow, from every worker, give it nothing (neither the secret nor a file's password), and the
// log names it.
TEST(DaemonOnItsPort, AProgramThatKillsTheDaemonAndTakesItsPortGetsNothing) {
    if (testing::port_accepts(ARIA2_RPC_PORT)) GTEST_SKIP() << "port 6800 is held by another program";
    for (const Tables& tables : kTables) {
        SCOPED_TRACE(tables.name);
        DaemonCopy daemon("bvc");
        testing::LogCapture log;
        Aria2Controller client(Aria2Controller::DEFAULT_RPC_URL, kSecret);
        if (!tables.named) client.set_listener_lookup(testing::listeners_without_owners);
        ASSERT_TRUE(start_aria2_daemon(ConfigRecord(), daemon.path(), client).has_value());
        std::optional<Json> version;
        for (const auto until = std::chrono::steady_clock::now() + 10s;
             !version && std::chrono::steady_clock::now() < until;)
            if (!(version = client._call("aria2.getVersion"))) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(version.has_value());

        std::atomic<bool> taken{false}, stop{false};
        std::atomic<int> calls_after{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back([&] {
                while (!stop) {
                    const bool after = taken;
                    client.tell_active();
                    client.add_uri({"http://h/f.bin"}, file_options_with_password());
                    if (after) ++calls_after;
                }
            });
        kill_existing_aria2(daemon.path());
        std::optional<testing::FaultServer> other;
        other.emplace(ARIA2_RPC_PORT);
        taken = true;
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             calls_after < 200 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        stop = true;
        for (auto& w : workers) w.join();
        EXPECT_GE(calls_after.load(), 200);
        EXPECT_EQ(other->request_count(), 0u);
        EXPECT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::OtherProgram);
        EXPECT_EQ(
            log.count_starting_with("Aria2 RPC port 6800 is held by another program (" + DaemonCopy::holder(tables)),
            1u)
            << joined(log.all_messages());
        for (const auto& m : log.all_messages()) EXPECT_EQ(m.find(kSecret), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace brisvane
