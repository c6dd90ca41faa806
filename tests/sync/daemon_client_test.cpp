// The JSON-RPC client against a real aria2 daemon, against servers that misbehave, and what it
// puts on the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "base/logging.h"
#include "base/utf8_path.h"
#include "support/aria2_fixture.h"
#include "support/eventually.h"
#include "support/fault_server.h"
#include "support/log_capture.h"
#include "support/mini_http_server.h"
#include "support/server_process.h"
#include "sync/aria2_controller.h"
#include "sync/daemon.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using testing::Aria2Daemon;
using testing::eventually;
using testing::FileServer;
using testing::HttpReply;
using testing::HttpRequest;
using testing::LogCapture;
using testing::MiniHttpServer;
using namespace std::chrono_literals;

// A settable clock shared with the controller.
struct FakeClock {
    // Shared through a pointer so that every clock function handed out sees a later `*clock.now =
    // ...` at once; tests move time by writing here, never by waiting.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1'700'000'000.0);
    Aria2Controller::Clock function() const {
        // The lambda keeps its own copy of the shared pointer, so the clock stays readable by the
        // controller even after this FakeClock goes out of scope.
        auto value = now;
        return [value] { return value->load(); };
    }
};

// Deterministic for a given seed, so seeds 1 and 2 give two files with different contents and a
// failure repeats exactly; each byte is the low eight bits of one generator draw.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

// Used only to print every captured log message in a failed assertion, one per line.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// True only for a JSON string made of ASCII digits alone: "42" passes, while "", "-1", "4.2" and
// the JSON number 42 all fail.
bool is_decimal(const Json& value) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Linear scan that returns a copy of the first record with the gid, or nothing; order of the list
// does not matter.
std::optional<DaemonTaskRecord> find_task(const std::vector<DaemonTaskRecord>& tasks, const std::string& gid) {
    for (const DaemonTaskRecord& t : tasks)
        if (t.gid == gid) return t;
    return std::nullopt;
}

// Three separate calls, made one after another; a task that moves from one list to the next
// between them can be missed in one pass, which is why callers poll through eventually.
std::optional<DaemonTaskRecord> find_anywhere(Aria2Controller& client, const std::string& gid) {
    for (auto list : {client.tell_active(), client.tell_waiting(), client.tell_stopped()})
        if (auto t = find_task(list, gid)) return t;
    return std::nullopt;
}

std::string status_of(Aria2Controller& client, const std::string& gid) {
    auto t = find_anywhere(client, gid);
    return t ? t->status : std::string("<none>");
}

// Empty for no reply, an error reply or a result that is not a string, so one emptiness test
// covers every way an addUri can fail to give a gid.
std::string gid_of(const std::optional<Json>& reply) {
    if (!reply || !reply->contains("result") || !(*reply)["result"].is_string()) return {};
    return (*reply)["result"].get<std::string>();
}

// The per-file options that the crawler hands over with each file.
Json file_options(const fs::path& dir, const std::string& out, const std::string& authorization) {
    // Every value is a string, the form the daemon takes for its options; "continue" and
    // "allow-overwrite" let a download resume over a partial file under the fixed name given in
    // "out".
    Json options = Json::object();
    options["dir"] = dir.string();
    options["out"] = out;
    options["continue"] = "true";
    options["allow-overwrite"] = "true";
    options["auto-file-renaming"] = "false";
    // The header option is an array of full header lines; without an authorization it is left out
    // entirely rather than sent empty.
    if (!authorization.empty()) options["header"] = Json::array({"Authorization: " + authorization});
    return options;
}

// One real daemon per test, with a controller talking to it.
class DaemonClient : public ::testing::Test {
protected:
    Aria2Daemon daemon_;
    // Declared after daemon_, so the daemon is built first and its URL and secret exist when this
    // initializer runs.
    Aria2Controller client_{daemon_.rpc_url(), daemon_.secret()};
};

TEST_F(DaemonClient, AddUriWithBasicAuthorizationEndsCompleteOnDisk) {
    FileServer files("alice", "p@ss:word");
    // An odd size of about 300 KiB, large enough that the transfer is not a single tiny read.
    const std::string good = random_bytes(300 * 1024 + 17, 1);
    files.add_file("/share/report one.bin", good);
    files.add_file("/share/secret.bin", random_bytes(1000, 2));
    const fs::path target = daemon_.download_dir() / "profile" / "sub";
    const std::string authorization = testing::basic_authorization_value("alice", "p@ss:word");

    // The space travels as %20; the server may log the path in either form, which the check below
    // accepts.
    const std::string url = files.url("/share/report%20one.bin");
    // Started before the calls so that any log line from the whole test is caught by the
    // empty-records check at the end.
    LogCapture log;
    const std::string gid = gid_of(client_.add_uri({url}, file_options(target, "report one.bin", authorization)));
    // The daemon answers addUri with a 16-character gid.
    ASSERT_EQ(gid.size(), 16u);
    // The same request with a wrong password fails with a decimal error code.
    const std::string bad_gid = gid_of(
        client_.add_uri({files.url("/share/secret.bin")},
                        file_options(target, "secret.bin", testing::basic_authorization_value("alice", "wrong"))));
    // A wrong password still yields a gid; the failure only shows later as the task's status.
    ASSERT_FALSE(bad_gid.empty());

    // Waits for both tasks to reach their final states; the streamed statuses explain a time-out.
    ASSERT_TRUE(eventually([&] {
        return status_of(client_, gid) == "complete" && status_of(client_, bad_gid) == "error";
    })) << status_of(client_, gid)
        << " " << status_of(client_, bad_gid);

    const fs::path file = target / "report one.bin";
    EXPECT_EQ(testing::read_file(file), good);
    EXPECT_FALSE(fs::exists(file.string() + ".aria2"));  // no control file once complete
    // The wrong password is refused at least once by the file server.
    EXPECT_GE(files.refused_count(), 1);
    for (const HttpRequest& r : files.requests()) {
        if (r.path == "/share/report one.bin" || r.path == "/share/report%20one.bin") {
            // Each request for the good file carried exactly the header built from the options.
            EXPECT_EQ(r.header("Authorization"), authorization);
        }
    }

    const auto stopped = client_.tell_stopped();
    const auto done = find_task(stopped, gid);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, "complete");
    // Lengths arrive as decimal strings, so they are compared with the size printed as text.
    EXPECT_EQ(done->total_length, std::to_string(good.size()));
    EXPECT_EQ(done->completed_length, std::to_string(good.size()));
    // A finished task reports a speed of "0" and an error code of "0".
    EXPECT_EQ(done->download_speed, "0");
    EXPECT_EQ(done->error_code, "0");
    EXPECT_EQ(done->dir, target.string());
    // path_from_utf8 turns the reported text into a path so that separator spelling does not
    // affect the comparison.
    EXPECT_EQ(path_from_utf8(done->first_path()), file);  // the daemon may write "/" on Windows
    ASSERT_FALSE(done->first_uris().empty());
    EXPECT_EQ(done->first_uris().front(), url);

    const auto failed = find_task(stopped, bad_gid);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->status, "error");
    // decimal_or falls back to 0 for text that is not a number, so a missing or malformed code
    // fails this check.
    EXPECT_GT(decimal_or(failed->error_code, 0), 0u);
    EXPECT_FALSE(failed->error_message.empty());

    // What the daemon itself sends for the key list: the nine keys, numbers as decimal texts.
    Json keys = Json::array();
    // The same key list the controller asks for, sent through the fixture's own RPC channel to see
    // the daemon's raw reply.
    for (const auto& k : daemon_task_keys()) keys.push_back(k);
    const auto raw = daemon_.rpc("aria2.tellStopped", {0, 1000, keys});
    // Exactly the good and the failed task are stopped at this point.
    ASSERT_EQ(raw["result"].size(), 2u);
    for (const auto& entry : raw["result"]) {
        std::vector<std::string> names;
        // Collects the key names of one record to count them.
        for (auto it = entry.begin(); it != entry.end(); ++it) names.push_back(it.key());
        EXPECT_EQ(names.size(), 9u) << entry.dump();
        for (const char* number : {"totalLength", "completedLength", "downloadSpeed", "errorCode"})
            EXPECT_TRUE(is_decimal(entry[number])) << number << " " << entry.dump();
    }
    EXPECT_TRUE(log.records().empty());
}

TEST_F(DaemonClient, PauseUnpauseRemoveAndDropResults) {
    FileServer files;
    // 16 MiB at the 64K limit below keeps the task running long past every step of the test.
    files.add_file("/big.bin", std::string(16 * 1024 * 1024, 'x'));
    files.add_file("/queued.bin", std::string(1024, 'q'));
    const fs::path target = daemon_.download_dir() / "pause";
    Json slow = file_options(target, "big.bin", "");
    slow["max-download-limit"] = "64K";  // stays active for the whole test
    const std::string gid = gid_of(client_.add_uri({files.url("/big.bin")}, slow));
    Json held = file_options(target, "queued.bin", "");
    // Added paused, so it lands in the waiting list with status "paused" and does not start until
    // unpaused.
    held["pause"] = "true";
    const std::string queued = gid_of(client_.add_uri({files.url("/queued.bin")}, held));
    ASSERT_FALSE(gid.empty());
    ASSERT_FALSE(queued.empty());

    // Waits until the size is known and some bytes arrived, so the active record below has real
    // numbers.
    ASSERT_TRUE(eventually([&] {  // running, and the first bytes are on disk
        auto t = find_task(client_.tell_active(), gid);
        return t && decimal_or(t->total_length, 0) > 0 && decimal_or(t->completed_length, 0) > 0;
    }));
    const auto active = *find_task(client_.tell_active(), gid);
    EXPECT_EQ(active.status, "active");
    // For an active task the error code is absent, not "0".
    EXPECT_FALSE(active.error_code.has_value());  // active tasks carry no error code
    EXPECT_EQ(active.total_length, std::to_string(16 * 1024 * 1024));
    EXPECT_GE(decimal_or(active.download_speed, 0), 0u);
    // The speed is present even when it reads 0.
    EXPECT_TRUE(active.download_speed.has_value());
    const auto waiting = find_task(client_.tell_waiting(), queued);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->status, "paused");

    auto reply = client_.pause(gid);
    ASSERT_TRUE(reply.has_value());
    // pause answers with the gid it paused.
    EXPECT_EQ(gid_of(reply), gid);
    EXPECT_TRUE(eventually([&] { return status_of(client_, gid) == "paused"; }));
    client_.unpause(gid);
    EXPECT_TRUE(eventually([&] { return status_of(client_, gid) == "active"; }));

    ASSERT_TRUE(client_.pause_all().has_value());
    EXPECT_TRUE(eventually([&] { return status_of(client_, gid) == "paused"; }));
    ASSERT_TRUE(client_.unpause_all().has_value());
    // After unpauseAll neither task is paused; the small one then runs to completion.
    EXPECT_TRUE(
        eventually([&] { return status_of(client_, gid) != "paused" && status_of(client_, queued) != "paused"; }));
    EXPECT_TRUE(eventually([&] { return status_of(client_, queued) == "complete"; }));

    ASSERT_TRUE(client_.remove(gid).has_value());
    EXPECT_TRUE(eventually([&] { return status_of(client_, gid) == "removed"; }));
    // Removing a task leaves its partial file in place.
    EXPECT_TRUE(fs::exists(target / "big.bin"));  // its files stay on disk
    for (const std::string& g : {gid, queued}) {
        // Both tasks are stopped now, so removeDownloadResult succeeds with "OK" and drops them
        // from the stopped list.
        const auto result = client_.remove_download_result(g);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ((*result)["result"], "OK");
    }
    EXPECT_FALSE(find_task(client_.tell_stopped(), gid).has_value());
    EXPECT_FALSE(find_task(client_.tell_stopped(), queued).has_value());
}

TEST_F(DaemonClient, ErrorRepliesComeBackUnchangedWithoutALogLine) {
    LogCapture log;
    // No task has this gid, so the daemon answers with an error object.
    const auto reply = client_.pause("0123456789abcdef");
    ASSERT_TRUE(reply.has_value());
    // The error reply is returned as a value, not as a failed call, and writes no log line.
    EXPECT_TRUE(reply->contains("error"));
    EXPECT_TRUE(log.records().empty());
}

// The daemon keeps the connection: a run of calls, single and batched, costs one. (It closes it
// after a single call that it refuses, answered with HTTP 400; inside a batch a refused call is a
// fault in an answer of 200, and the connection stays.)
TEST_F(DaemonClient, CallsShareOneConnectionWithTheDaemon) {
    // Ten rounds of one single call and one batch with a refused call inside; all must share the
    // first connection.
    for (int i = 0; i < 10; ++i) {
        client_.tell_active();
        DaemonBatch batch;
        batch.tell_waiting();
        batch.pause("0123456789abcdef");  // refused
        batch.tell_stopped();
        ASSERT_TRUE(client_.multicall(batch).has_value());
    }
    // One connection for all twenty requests.
    EXPECT_EQ(client_.connections_opened(), 1u);
    // A refused single call makes the daemon close the connection, so the next call has to open a
    // second one.
    EXPECT_TRUE(client_.pause("0123456789abcdef")->contains("error"));
    EXPECT_TRUE(client_._call("aria2.getVersion")->contains("result"));
    EXPECT_EQ(client_.connections_opened(), 2u);
}

// Each call of a batch gets its own result or its own fault, in its place; a fault is no failure
// of the batch and is not logged.
TEST_F(DaemonClient, ABatchGivesEachCallItsOwnResultOrFault) {
    FileServer files;
    // One-byte files, so both downloads finish almost at once after unpausing.
    files.add_file("/a.bin", "a");
    files.add_file("/b.bin", "b");
    const fs::path target = daemon_.download_dir() / "batch";
    Json held_a = file_options(target, "a.bin", ""), held_b = file_options(target, "b.bin", "");
    held_a["pause"] = "true";
    held_b["pause"] = "true";
    // The batch keeps the order of its calls, and the results come back in that order.
    DaemonBatch add;
    add.add_uri({files.url("/a.bin")}, held_a);
    add.pause("0123456789abcdef");  // no such task
    add.add_uri({files.url("/b.bin")}, held_b);
    LogCapture log;
    const auto added = client_.multicall(add);
    ASSERT_TRUE(added.has_value());
    ASSERT_EQ(added->size(), 3u);
    // The first and third calls were addUri, so their results are gids.
    const std::string a = (*added)[0].result.value_or(Json()).get<std::string>();
    const std::string b = (*added)[2].result.value_or(Json()).get<std::string>();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(b.size(), 16u);
    EXPECT_FALSE((*added)[0].fault.has_value());
    // The middle call's fault takes its slot without a result, and does not stop the calls after
    // it.
    ASSERT_TRUE((*added)[1].fault.has_value());
    EXPECT_FALSE((*added)[1].result.has_value());
    EXPECT_TRUE((*(*added)[1].fault)["message"].is_string());

    DaemonBatch look;
    // Each batch method returns the index at which its call's result will appear in the reply.
    const std::size_t waiting = look.tell_waiting();
    const std::size_t active = look.tell_active();
    const std::size_t stopped = look.tell_stopped();
    // Removing the result of a task that has not finished is refused by the daemon.
    const std::size_t drop = look.remove_download_result(a);  // a is not finished: refused
    const auto seen = client_.multicall(look);
    ASSERT_TRUE(seen.has_value());
    ASSERT_EQ(seen->size(), 4u);
    std::set<std::string> gids;
    for (const DaemonTaskRecord& t : (*seen)[waiting].tasks) gids.insert(t.gid);
    // Only the two paused tasks exist, both in the waiting list.
    EXPECT_EQ(gids, (std::set<std::string>{a, b}));
    // A record parsed from a batch equals one from the single call.
    EXPECT_EQ((*seen)[waiting].tasks, client_.tell_waiting()) << "the same records as the single call";
    EXPECT_TRUE((*seen)[active].tasks.empty());
    EXPECT_TRUE((*seen)[stopped].tasks.empty());
    EXPECT_FALSE((*seen)[waiting].fault.has_value());
    EXPECT_TRUE((*seen)[drop].fault.has_value());
    EXPECT_TRUE(log.records().empty());

    // With a wrong secret every call is refused on its own; the batch itself went through.
    Aria2Controller wrong(daemon_.rpc_url(), "not-" + daemon_.secret());
    DaemonBatch two;
    two.tell_active();
    two.pause(a);
    const auto refused = wrong.multicall(two);
    ASSERT_TRUE(refused.has_value());
    ASSERT_EQ(refused->size(), 2u);
    for (const DaemonCallResult& r : *refused) EXPECT_TRUE(r.fault.has_value());
    // The refused pause had no effect; the task is still paused as it was added.
    EXPECT_EQ(status_of(client_, a), "paused");
    EXPECT_TRUE(log.records().empty());
}

TEST_F(DaemonClient, GlobalOptionsReachTheDaemon) {
    // Reads options through the fixture's channel, independent of the controller under test.
    auto option = [&](const char* name) { return daemon_.rpc("aria2.getGlobalOption")["result"][name]; };

    // Speed 2.5 becomes 2.5 × 1048576 = 2621440 bytes; split follows the per-server connection
    // count, 7.
    ASSERT_TRUE(client_.change_global_option(3, 7, 2.5).has_value());
    EXPECT_EQ(option("max-concurrent-downloads"), "3");
    EXPECT_EQ(option("max-connection-per-server"), "7");
    EXPECT_EQ(option("split"), "7");
    EXPECT_EQ(option("auto-file-renaming"), "true");
    EXPECT_EQ(option("max-overall-download-limit"), "2621440");

    ASSERT_TRUE(client_.change_speed_limit(0.1).has_value());
    // 0.1 × 1048576 = 104857.6, sent as "104857", with the fraction dropped.
    EXPECT_EQ(option("max-overall-download-limit"), "104857");
    EXPECT_EQ(option("max-concurrent-downloads"), "3");  // the speed alone changed

    // With no speed given the limit is sent as "0", which lifts it.
    ASSERT_TRUE(client_.change_global_option(5, 4).has_value());  // speed defaults to no limit
    EXPECT_EQ(option("max-overall-download-limit"), "0");
}

TEST_F(DaemonClient, WrongSecretGivesEmptyListsAndNoLogLine) {
    // The daemon answers a wrong token only after a pause: ask the three lists at once.
    Aria2Controller wrong(daemon_.rpc_url(), "not-" + daemon_.secret());
    LogCapture log;
    // The three calls run at once so that their waits for the daemon overlap instead of adding up.
    auto active = std::async(std::launch::async, [&] { return wrong.tell_active(); });
    auto waiting = std::async(std::launch::async, [&] { return wrong.tell_waiting(); });
    auto raw = std::async(std::launch::async, [&] { return wrong._call("aria2.tellStopped", Json::array({0, 10})); });
    // A refused list call gives an empty list, the same as no tasks.
    EXPECT_TRUE(active.get().empty());
    EXPECT_TRUE(waiting.get().empty());
    const auto reply = raw.get();
    ASSERT_TRUE(reply.has_value());  // the error reply is handed back as it came
    EXPECT_TRUE(reply->contains("error"));
    EXPECT_TRUE(log.records().empty());
}

// ---- Servers that are not a working daemon ----

TEST(DaemonClientFailures, RefusedCallsWarnAtMostOncePerThirtySeconds) {
    // Nothing listens on this port, so every call fails in transport.
    testing::RefusedPort refused;
    Aria2Controller client(refused.url() + "/jsonrpc", "s3");
    FakeClock clock;
    // The fake clock decides when the next warning may be written.
    client.set_clock(clock.function());
    LogCapture log;
    const std::string warning = "Aria2 RPC response delayed [";

    EXPECT_TRUE(client.tell_active().empty());
    EXPECT_EQ(log.count_starting_with(warning + "aria2.tellActive]: "), 1u);
    // The time of the warning just written is kept; the next one needs more than 30 s past it.
    EXPECT_EQ(client.last_error_log_time(), 1'700'000'000.0);

    *clock.now = 1'700'000'020.0;  // 20 s later: no warning, nothing returned
    // Failed calls give nothing to the caller: no reply, or an empty list.
    EXPECT_FALSE(client.pause_all().has_value());
    EXPECT_TRUE(client.tell_stopped().empty());
    EXPECT_EQ(log.count_starting_with(warning), 1u);
    *clock.now = 1'700'000'030.0;  // exactly 30 s: still none
    EXPECT_FALSE(client.change_speed_limit(1.0).has_value());
    EXPECT_EQ(log.count_starting_with(warning), 1u);

    *clock.now = 1'700'000'031.0;  // 31 s after the warning: one more, whatever the method
    EXPECT_FALSE(client.unpause("abc").has_value());
    // The new warning names the method of the call that failed, not the first one.
    EXPECT_EQ(log.count_starting_with(warning + "aria2.unpause]: "), 1u);
    EXPECT_EQ(log.count_starting_with(warning), 2u);
    for (const LogRecord& r : log.records()) {
        EXPECT_EQ(r.level, LogLevel::Warning);
        // No warning text contains the secret.
        EXPECT_EQ(r.message.find("s3"), std::string::npos);  // the secret is never logged
    }

    // Many threads failing at the same moment still write one warning.
    *clock.now = 1'700'000'100.0;
    std::vector<std::thread> threads;
    // Eight threads fail at the same fake moment; only one of them may write.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { client.tell_waiting(); });
    for (auto& t : threads) t.join();
    // One more warning, three in all.
    EXPECT_EQ(log.count_starting_with(warning), 3u);
}

TEST(DaemonClientFailures, RepliesThatAreNotJsonCountAsFailures) {
    struct Case {
        const char* name;
        HttpReply reply;
    };
    // A page, an empty body and JSON cut off in the middle: none parses.
    const Case cases[] = {
        {"html", {200, "<html>busy</html>", {}}},
        {"empty body", {200, "", {}}},
        {"cut short", {200, R"({"result":[{"gid":"a")", {}}},
    };
    for (const Case& c : cases) {
        // A fresh server, client and capture for each case, so counts start at zero.
        MiniHttpServer server([&](const HttpRequest&) { return c.reply; });
        Aria2Controller client(server.url("/jsonrpc"));
        LogCapture log;
        EXPECT_TRUE(client.tell_active().empty()) << c.name;
        EXPECT_EQ(log.count_starting_with("Aria2 RPC response delayed [aria2.tellActive]: "), 1u) << c.name;
        // A raw call gives no reply at all when the body does not parse.
        EXPECT_FALSE(client._call("aria2.getVersion").has_value()) << c.name;
    }
}

TEST(DaemonClientFailures, TheHttpStatusIsNotExamined) {
    MiniHttpServer server([](const HttpRequest&) {
        // HTTP 500 with a well-formed body: the body alone decides the result.
        return HttpReply{500, R"({"jsonrpc":"2.0","id":"x","result":[{"gid":"g1","status":"active"}]})", {}};
    });
    Aria2Controller client(server.url("/jsonrpc"));
    const auto tasks = client.tell_active();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].gid, "g1");
}

TEST(DaemonClientFailures, OddRepliesNeverReachTheCallerAsFailures) {
    // Each body is valid JSON, but none has the expected shape, or it is an error object.
    const char* bodies[] = {
        R"({"result":"OK"})",
        R"({"result":[{"gid":5,"totalLength":"12abc","files":"x"},7,null]})",
        R"({"error":{"code":1,"message":"Unauthorized"}})",
        R"([1,2,3])",
        R"("text")",
        R"(null)",
    };
    for (const char* body : bodies) {
        MiniHttpServer server([&](const HttpRequest&) { return HttpReply{200, body, {}}; });
        Aria2Controller client(server.url("/jsonrpc"));
        LogCapture log;
        std::vector<DaemonTaskRecord> tasks;
        // Malformed entries must not throw; at most one record survives out of those three
        // entries.
        EXPECT_NO_THROW(tasks = client.tell_stopped()) << body;
        EXPECT_LE(tasks.size(), 1u) << body;
        EXPECT_NO_THROW(client.pause("g")) << body;
        // These are answers, not transport failures, so nothing is logged.
        EXPECT_TRUE(log.records().empty()) << body;
    }
}

TEST(DaemonClientFailures, ASilentDaemonEndsByTheTimeOut) {
    testing::SilentPort silent;
    Aria2Controller client(silent.url());
    // The silent port accepts and never answers, so only the 300 ms limit ends the call.
    client.set_timeout(300ms);
    LogCapture log;
    EXPECT_TRUE(client.tell_waiting().empty());
    EXPECT_EQ(log.count_starting_with("Aria2 RPC response delayed [aria2.tellWaiting]: "), 1u);
}

// A daemon that takes calls and does not answer: its first time-out names it, once; from then on
// each call gives up after the short time-out (a call on the long one would hold this test for
// ten minutes), and no further line is written, however long it keeps quiet; its first answer
// ends that, with a line of its own.
TEST(DaemonClientFailures, ASilentDaemonIsNamedOnceAndCostsEachCallTheShortTimeOut) {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Every request waits here until the test sets open; then it gets an empty list.
    MiniHttpServer held([&](const HttpRequest&) {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
        return HttpReply{200, R"({"id":"x","jsonrpc":"2.0","result":[]})", {}};
    });
    // The destructor releases the held requests, so the server can shut down even after a failed
    // assertion.
    struct Open {  // lets every held request go, also when the test fails half-way
        std::function<void()> fn;
        ~Open() { fn(); }
    } open_at_end{[&] {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }};
    Aria2Controller client(held.url("/jsonrpc"), "s3");
    FakeClock clock;
    client.set_clock(clock.function());
    LogCapture log;
    const std::string warning = "Aria2 RPC response delayed [";

    // A 200 ms normal time-out and a 20 ms short one; the first call waits the normal time and
    // then marks the daemon silent.
    client.set_timeout(200ms, 20ms);
    EXPECT_TRUE(client.tell_active().empty());
    ASSERT_EQ(log.count_starting_with(warning + "aria2.tellActive]: "), 1u) << joined(log.all_messages());
    EXPECT_TRUE(client.daemon_silent());

    // The normal time-out becomes 10 minutes; the calls below end only because a silent daemon
    // gets the short one.
    client.set_timeout(std::chrono::minutes(10), 20ms);
    DaemonBatch batch;
    batch.tell_waiting();
    for (int i = 0; i < 3; ++i) {
        *clock.now += 100.0;  // long past the 30 s between warnings
        EXPECT_TRUE(client.tell_stopped().empty());
        EXPECT_FALSE(client.pause_all().has_value());
        EXPECT_FALSE(client.multicall(batch).has_value());
    }
    // Still only the first warning after nine failed calls.
    EXPECT_EQ(log.count_starting_with(warning), 1u);
    EXPECT_TRUE(client.daemon_silent());

    // Releases the held requests, so the next answer can come through.
    open_at_end.fn();
    // Both time-outs long, so this call waits for the real answer.
    client.set_timeout(std::chrono::minutes(10), std::chrono::minutes(10));
    EXPECT_TRUE(client.pause_all().has_value());
    EXPECT_FALSE(client.daemon_silent());
    // The only info line is the notice that the daemon answers again.
    EXPECT_EQ(log.messages(LogLevel::Info), std::vector<std::string>{"Aria2 RPC daemon answers again"});
    for (const auto& m : log.all_messages()) EXPECT_EQ(m.find("s3"), std::string::npos) << m;
}

// ---- What goes over the wire ----

class WireFormat : public ::testing::Test {
protected:
    // Every request gets the same reply, whatever its id, so calls that need a result still get
    // one.
    MiniHttpServer server_{[](const HttpRequest&) { return HttpReply{200, R"({"id":"x","result":"OK"})", {}}; }};
    FakeClock clock_;

    // Empty when no request has arrived yet.
    std::string last_body() const {
        auto all = server_.requests();
        return all.empty() ? std::string() : all.back().body;
    }
};

TEST_F(WireFormat, EveryMethodSendsItsRequest) {
    Aria2Controller with_secret(server_.url("/jsonrpc"), "abc");
    with_secret.set_clock(clock_.function());
    *clock_.now = 1'700'000'000.1239;
    const std::string id = R"("id":"ppc_1700000000123")";
    // The nine keys, in the order every list call sends them.
    const std::string keys =
        R"(["gid","status","totalLength","completedLength","downloadSpeed","files","dir","errorCode","errorMessage"])";
    Json options = Json::object();
    options["dir"] = "/d";
    options["out"] = "a b.bin";

    struct Case {
        std::function<void()> call;
        std::string body;
    };
    // Every body begins with the version and id, in this key order; the cases compare the whole
    // text.
    const std::string head = R"({"jsonrpc":"2.0",)" + id + R"(,"method":)";
    const Case cases[] = {
        {[&] { with_secret.pause_all(); }, head + R"("aria2.pauseAll","params":["token:abc"]})"},
        {[&] { with_secret.unpause_all(); }, head + R"("aria2.unpauseAll","params":["token:abc"]})"},
        {[&] { with_secret.add_uri({"http://h/a"}); },
         head + R"("aria2.addUri","params":["token:abc",["http://h/a"]]})"},
        {[&] { with_secret.add_uri({"http://h/a"}, options); },
         head + R"("aria2.addUri","params":["token:abc",["http://h/a"],{"dir":"/d","out":"a b.bin"}]})"},
        {[&] { with_secret.tell_active(); }, head + R"("aria2.tellActive","params":["token:abc",)" + keys + "]}"},
        {[&] { with_secret.tell_waiting(); },
         head + R"("aria2.tellWaiting","params":["token:abc",0,1000,)" + keys + "]}"},
        {[&] { with_secret.tell_stopped(5, 20); },
         head + R"("aria2.tellStopped","params":["token:abc",5,20,)" + keys + "]}"},
        {[&] { with_secret.pause("g1"); }, head + R"("aria2.pause","params":["token:abc","g1"]})"},
        {[&] { with_secret.unpause("g1"); }, head + R"("aria2.unpause","params":["token:abc","g1"]})"},
        {[&] { with_secret.remove("g1"); }, head + R"("aria2.remove","params":["token:abc","g1"]})"},
        {[&] { with_secret.remove_download_result("g1"); },
         head + R"("aria2.removeDownloadResult","params":["token:abc","g1"]})"},
        {[&] { with_secret.change_global_option(5, 4, 0.1); },
         head + R"("aria2.changeGlobalOption","params":["token:abc",{"max-concurrent-downloads":"5",)"
                R"("max-connection-per-server":"4","split":"4","auto-file-renaming":"true",)"
                R"("max-overall-download-limit":"104857"}]})"},
        {[&] { with_secret.change_speed_limit(2.5); },
         head + R"("aria2.changeGlobalOption","params":["token:abc",{"max-overall-download-limit":"2621440"}]})"},
    };
    // Each body is checked right after its call, so the last request is the one just made.
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(last_body(), c.body);
    }
    const auto requests = server_.requests();
    // Exactly one request per call, with no retries or extra calls.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const HttpRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/jsonrpc");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
}

// Calls go over kept connections: one thread's calls over one, threads at once over one each,
// kept for the calls that follow.
TEST_F(WireFormat, CallsGoOverKeptConnections) {
    Aria2Controller plain(server_.url("/jsonrpc"));
    plain.pause_all();
    plain.tell_active();
    DaemonBatch batch;
    batch.pause("g");
    plain.multicall(batch);
    // A set of client ports counts the connections used; port 0 would mean the server could not
    // tell.
    auto ports_of = [](const std::vector<HttpRequest>& requests) {
        std::set<int> ports;
        for (const HttpRequest& r : requests) ports.insert(r.client_port);
        return ports;
    };
    const std::set<int> first = ports_of(server_.requests());
    EXPECT_EQ(first.size(), 1u);
    // The three calls, the batch among them, all went over one connection.
    EXPECT_EQ(first.count(0), 0u);

    std::vector<std::thread> threads;
    // Four threads, five calls each, all at once.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) plain.tell_stopped();
        });
    for (auto& t : threads) t.join();
    const std::set<int> all = ports_of(server_.requests());
    // At most the first connection plus one per thread.
    EXPECT_LE(all.size(), 5u);
    // Every connection the client opened shows up as a port at the server.
    EXPECT_EQ(plain.connections_opened(), all.size());
    server_.clear_requests();
    plain.unpause_all();
    // The next call reuses one of the kept connections instead of opening a new one.
    EXPECT_EQ(all.count(server_.requests().at(0).client_port), 1u) << "a kept connection serves the next call";
}

// A batch goes as one system.multicall: no token of its own, the token first in each call.
TEST_F(WireFormat, ABatchIsOneMulticallWithTheTokenInEachCall) {
    const std::string keys =
        R"(["gid","status","totalLength","completedLength","downloadSpeed","files","dir","errorCode","errorMessage"])";
    Json options = Json::object();
    options["dir"] = "/d";
    DaemonBatch batch;
    // Indices run from 0 in the order the calls are added; call() adds any method by name.
    EXPECT_EQ(batch.tell_active(), 0u);
    EXPECT_EQ(batch.add_uri({"http://h/a"}, options), 1u);
    EXPECT_EQ(batch.remove_download_result("g1"), 2u);
    EXPECT_EQ(batch.call("aria2.getGlobalStat"), 3u);
    // The same batch once with a secret and once without, to check where a token goes.
    for (const std::string secret : {"abc", ""}) {
        Aria2Controller client(server_.url("/jsonrpc"), secret);
        client.set_clock(clock_.function());
        client.multicall(batch);
        // getGlobalStat has no other params, so its token stands alone, with no trailing comma.
        const std::string token = secret.empty() ? "" : R"("token:abc",)";
        const std::string token_alone = secret.empty() ? "" : R"("token:abc")";
        EXPECT_EQ(last_body(), R"({"jsonrpc":"2.0","id":"ppc_1700000000000","method":"system.multicall","params":[[)"
                               R"({"methodName":"aria2.tellActive","params":[)" +
                                   token + keys +
                                   R"(]},)"
                                   R"({"methodName":"aria2.addUri","params":[)" +
                                   token +
                                   R"(["http://h/a"],{"dir":"/d"}]},)"
                                   R"({"methodName":"aria2.removeDownloadResult","params":[)" +
                                   token +
                                   R"("g1"]},)"
                                   R"({"methodName":"aria2.getGlobalStat","params":[)" +
                                   token_alone + R"(]}]]})")
            << secret;
    }
    server_.clear_requests();
    Aria2Controller client(server_.url("/jsonrpc"));
    // An empty batch returns an empty result list and sends no request.
    EXPECT_EQ(client.multicall(DaemonBatch()), std::vector<DaemonCallResult>());
    EXPECT_TRUE(server_.requests().empty()) << "an empty batch sends nothing";
}

TEST_F(WireFormat, ARequestThatCannotBeWrittenFailsLikeAnyCall) {
    Aria2Controller plain(server_.url("/jsonrpc"));
    LogCapture log;
    Json options = Json::object();
    // A byte that is not valid UTF-8 cannot be written as JSON text.
    options["out"] = "caf\xe9.txt";  // Latin-1, not UTF-8
    std::optional<Json> reply;
    // Building the request fails without throwing; it counts as a failed call with the usual
    // warning.
    EXPECT_NO_THROW(reply = plain.add_uri({"http://h/a"}, options));
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(log.count_starting_with("Aria2 RPC response delayed [aria2.addUri]: "), 1u);
    // Nothing reached the server.
    EXPECT_TRUE(server_.requests().empty());
}

// A speed that is negative or not a number would lift the limit if sent as "0": nothing of it
// is sent, the limit in force stays, and a warning says so.
TEST_F(WireFormat, ASpeedThatIsNoSpeedKeepsTheLimitInForce) {
    Aria2Controller plain(server_.url("/jsonrpc"));
    // Negative values, NaN and infinity are all refused.
    for (const double bad : {-1.0, -0.001, std::nan(""), std::numeric_limits<double>::infinity()}) {
        LogCapture log;
        server_.clear_requests();
        EXPECT_FALSE(plain.change_speed_limit(bad).has_value()) << bad;
        // A refused speed sends no request at all.
        EXPECT_TRUE(server_.requests().empty()) << bad;
        // The other options are still sent, with the speed key left out.
        ASSERT_TRUE(plain.change_global_option(3, 7, bad).has_value()) << bad;  // the other settings still apply
        // With no secret the options object is the first param.
        const Json options = Json::parse(last_body())["params"][0];
        EXPECT_EQ(options, Json::parse(R"({"max-concurrent-downloads":"3","max-connection-per-server":"7",)"
                                       R"("split":"7","auto-file-renaming":"true"})"))
            << bad;
        const auto warnings = log.messages(LogLevel::Warning);
        // One warning per call, two in all.
        ASSERT_EQ(warnings.size(), 2u) << bad;
        // rfind at position 0 tests that the message starts with the text.
        for (const auto& w : warnings) EXPECT_EQ(w.rfind("Ignoring the speed limit ", 0), 0u) << w;
    }
}

TEST_F(WireFormat, WithoutASecretNoTokenIsSent) {
    Aria2Controller plain(server_.url("/jsonrpc"));
    plain.set_clock(clock_.function());
    plain.pause_all();
    // Without a secret the params are just empty, with no token placeholder.
    EXPECT_EQ(last_body(), R"({"jsonrpc":"2.0","id":"ppc_1700000000000","method":"aria2.pauseAll","params":[]})");
    plain.pause("g");
    EXPECT_EQ(Json::parse(last_body())["params"], Json::array({"g"}));
}

TEST_F(WireFormat, TheIdIsTheWholeMillisecond) {
    Aria2Controller plain(server_.url("/jsonrpc"));
    plain.set_clock(clock_.function());
    *clock_.now = 1'700'000'000.0005;
    plain.pause_all();
    plain.unpause_all();  // same millisecond, same id
    *clock_.now = 1'700'000'000.0019;
    plain.pause_all();
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Json::parse(requests[0].body)["id"], "ppc_1700000000000");
    EXPECT_EQ(Json::parse(requests[1].body)["id"], "ppc_1700000000000");
    EXPECT_EQ(Json::parse(requests[2].body)["id"], "ppc_1700000000001");
}

// ---- The program on the daemon's port ----

// Another program holds the port the client talks to: it receives nothing (not the secret, not a
// file's credentials), the error names the port, and the window can ask what happened.
TEST(DaemonListener, AnotherProgramOnTheDaemonsPortGetsNothing) {
    Aria2Daemon ours;            // the daemon that was started, listening elsewhere
    testing::FaultServer other;  // another program on the port the client is given
    Aria2Controller client(other.url("/jsonrpc"), "the-secret");
    // Gives the process that is expected to own the listener; here it is not the one on the port.
    client.expect_daemon_process(ours.pid());
    LogCapture log;
    // Credentials in the options that must not reach the other program.
    Json options = file_options("/tmp", "f.bin", "");
    options["http-user"] = "alice";
    options["http-passwd"] = "s3cret";
    EXPECT_TRUE(client.tell_active().empty());
    EXPECT_FALSE(client.add_uri({"http://h/f.bin"}, options).has_value());
    EXPECT_FALSE(client.pause_all().has_value());
    // The other program received no request, neither for the list nor with the file credentials.
    EXPECT_EQ(other.request_count(), 0u);

    const auto errors = log.messages(LogLevel::Error);
    // Three failed calls, one error line.
    ASSERT_EQ(errors.size(), 1u);  // once, not per call
    EXPECT_NE(errors[0].find("port " + std::to_string(other.port())), std::string::npos) << errors[0];
    for (const auto& m : log.all_messages()) EXPECT_EQ(m.find("the-secret"), std::string::npos) << m;
    // The state tells the caller who holds the port.
    const RpcListenerState state = client.rpc_listener();
    EXPECT_EQ(state.kind, RpcListenerState::Kind::OtherProgram);
    EXPECT_EQ(state.port, other.port());
    // Where the system reports a listener's owner, it is this test process, which runs the
    // FaultServer.
    if (testing::system_names_listener_owners()) EXPECT_EQ(state.other_pid, testing::current_process_id());
    else EXPECT_FALSE(state.other_pid.has_value());
}

// A kept connection that breaks is not followed to whoever listens next: the daemon is killed
// and another program takes its port between two calls; the new connection is looked at before
// anything goes over it, and the other program receives nothing.
TEST(DaemonListener, ANewConnectionIsLookedAtBeforeAnythingGoesOverIt) {
    // The check depends on finding the process that owns the port.
    if (!testing::system_names_listener_owners()) GTEST_SKIP() << "the system does not name a listener's process";
    Aria2Daemon ours;
    Aria2Controller client(ours.rpc_url(), ours.secret());
    client.expect_daemon_process(ours.pid());
    // The first call confirms the daemon is the listener.
    ASSERT_TRUE(client._call("aria2.getVersion").has_value());
    ASSERT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::Daemon);

    // Kept before the stop, for the other program to take it.
    const int port = ours.port();
    ours.stop();
    // The other program now listens on the port the client still has a connection to.
    testing::FaultServer other(port);
    LogCapture log;
    EXPECT_TRUE(client.tell_active().empty());
    EXPECT_FALSE(client.pause_all().has_value());
    EXPECT_EQ(other.request_count(), 0u);
    EXPECT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::OtherProgram);
    // The switch to another program is reported once as an error.
    EXPECT_EQ(log.messages(LogLevel::Error).size(), 1u) << joined(log.all_messages());
    for (const auto& m : log.all_messages()) EXPECT_EQ(m.find(ours.secret()), std::string::npos) << m;
}

TEST(DaemonListener, TheDaemonThatWasStartedIsTalkedToUntilItIsGone) {
    Aria2Daemon ours;
    Aria2Controller client(ours.rpc_url(), ours.secret());
    client.expect_daemon_process(ours.pid());
    // A 2 s time-out so that failing calls end quickly.
    client.set_timeout(2s);
    const auto version = client._call("aria2.getVersion");
    if (!testing::system_names_listener_owners()) {
        // Nothing tells that the listener is the daemon: it is not taken on trust.
        EXPECT_FALSE(version.has_value());
        EXPECT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::OtherProgram);
        return;
    }
    ASSERT_TRUE(version && version->contains("result"));
    EXPECT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::Daemon);

    ours.stop();
    LogCapture log;
    // The daemon's port is now closed, so this call fails in transport.
    EXPECT_FALSE(client.pause_all().has_value());  // fails in transport: the next call looks again
    EXPECT_FALSE(client.pause_all().has_value());
    // After the failure the client looks at the port again and finds no listener.
    EXPECT_EQ(client.rpc_listener().kind, RpcListenerState::Kind::Nothing);
    // Two failed calls, one warning line.
    EXPECT_EQ(log.count_starting_with("Aria2 RPC response delayed [aria2.pauseAll]: "), 1u);
    // No listener is no other program, so no error line.
    EXPECT_TRUE(log.messages(LogLevel::Error).empty());
}

// The daemon starts with the limits that every settings file gives it: a stored value it would
// refuse (and exit, leaving nothing to download) reads as the setting's default, and a speed
// above what it takes as the most it takes.
TEST(DaemonStart, TakesTheLimitsOfSettingsWithValuesItWouldRefuse) {
    const struct {
        const char* settings;
        const char* concurrent;
        const char* connections;
        const char* limit;
    } cases[] = {
        {R"({"global_max_concurrent": 18446744073709551615})", "5", "4", "5242880"},
        {R"({"global_max_concurrent": -1, "global_max_connections": 17})", "5", "4", "5242880"},
        {R"({"global_max_concurrent": 1.8e19, "global_speed_limit": 1e30})", "5", "4", "9223372036854775807"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> limits;
        // Keeps only the arguments that set limits and split; the rest are dropped.
        for (const std::string& arg : aria2_daemon_arguments(ConfigRecord::from_json(Json::parse(c.settings)), "s"))
            if (arg.starts_with("--max-") || arg.starts_with("--split=")) limits.push_back(arg);
        // Four limit arguments: concurrency, connections, split and overall speed.
        ASSERT_EQ(limits.size(), 4u) << c.settings;
        std::unique_ptr<Aria2Daemon> daemon;
        // Starting the daemon with these limits must not throw; a refused value would stop the
        // daemon at start.
        ASSERT_NO_THROW(daemon = std::make_unique<Aria2Daemon>(limits)) << c.settings;
        // The values the running daemon reports, compared as strings with the expected ones.
        const Json options = daemon->rpc("aria2.getGlobalOption")["result"];
        EXPECT_EQ(options["max-concurrent-downloads"], c.concurrent) << c.settings;
        EXPECT_EQ(options["max-connection-per-server"], c.connections) << c.settings;
        EXPECT_EQ(options["max-overall-download-limit"], c.limit) << c.settings;
    }
}

}  // namespace
}  // namespace brisvane
