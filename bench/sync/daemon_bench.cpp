// Client-side cost of the three task lists with 1,000 tasks each: the whole call (request,
// transfer, JSON parse, conversion into task records) beside the bare HTTP fetch of the same
// reply bytes over a connection of its own, the in-memory reading alone, and the reading
// through a full JSON tree for comparison. The replies come
// from a canned-reply server on loopback, shaped like the daemon's (every number a text,
// four URI entries per file, active tasks without error members); the waiting and stopped lists
// are also fetched from a real aria2c holding 1,000 tasks of each. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench/support/bench_support.h"
#include "support/aria2_fixture.h"
#include "support/mini_http_server.h"
#include "sync/aria2_controller.h"

namespace {

using brisvane::Aria2Controller;
using brisvane::bench::bare_fetch;
using brisvane::testing::HttpReply;
using brisvane::testing::HttpRequest;
using brisvane::testing::MiniHttpServer;
using Json = nlohmann::ordered_json;

constexpr int kTasks = 1000;
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";

Json task(unsigned i, const std::string& status) {
    brisvane::bench::TaskReply t;
    t.index = i;
    t.status = status;
    t.dir = "C:\\Users\\someone\\Downloads\\Reports 2024\\quarter " + std::to_string(i % 4);
    t.name = "scan_" + std::to_string(i) + "_final version.pdf";
    t.url = "https://dav.example.com/remote.php/dav/files/someone/Reports%202024/quarter%20" + std::to_string(i % 4) +
            "/scan_" + std::to_string(i) + "_final%20version.pdf";
    if (status != "active" && status != "paused")
        t.error = {status == "error" ? "1" : "0",
                   status == "error" ? "Network problem has occurred. cause:Connection reset" : ""};
    return brisvane::bench::daemon_task_json(t);
}

std::string reply_for(const std::string& status) {
    Json result = Json::array();
    for (unsigned i = 0; i < kTasks; ++i)
        result.push_back(task(i, status == "stopped" ? (i % 5 ? "complete" : "error") : status));
    return brisvane::bench::daemon_list_reply(result);
}

struct Fixture {
    std::map<std::string, std::string> replies = {{"aria2.tellActive", reply_for("active")},
                                                  {"aria2.tellWaiting", reply_for("paused")},
                                                  {"aria2.tellStopped", reply_for("stopped")}};
    MiniHttpServer server{[this](const HttpRequest& request) {
        for (const auto& [method, body] : replies)
            if (request.body.find("\"" + method + "\"") != std::string::npos) return HttpReply{200, body, {}};
        return HttpReply{200, R"({"id":"x","jsonrpc":"2.0","result":[]})", {}};
    }};
    Fixture() { server.set_recording(false); }
};

Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

// A real daemon holding 1,000 paused tasks and 1,000 failed ones (a server that answers 404).
struct RealDaemon {
    MiniHttpServer missing{[](const HttpRequest&) { return HttpReply{404, "gone", {}}; }};
    brisvane::testing::Aria2Daemon daemon{
        {"--max-concurrent-downloads=100", "--max-tries=1", "--max-download-result=2000"}};

    RealDaemon() {
        missing.set_recording(false);
        for (const bool paused : {false, true}) {
            for (int i = 0; i < kTasks; ++i) {
                nlohmann::json options = {{"dir", daemon.download_dir().string()},
                                          {"out", "f" + std::to_string(i) + (paused ? "p" : "")}};
                if (paused) options["pause"] = "true";
                daemon.rpc("aria2.addUri", {{missing.url("/f" + std::to_string(i))}, options});
            }
        }
        for (int round = 0; round < 600; ++round) {  // until every unpaused task has failed
            const auto stats = daemon.rpc("aria2.getGlobalStat")["result"];
            if (stats["numStopped"] == std::to_string(kTasks) && stats["numActive"] == "0") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

std::unique_ptr<RealDaemon> real_daemon_instance;  // ended by main, which removes its folder

RealDaemon& real_daemon() {
    if (!real_daemon_instance) real_daemon_instance = std::make_unique<RealDaemon>();
    return *real_daemon_instance;
}

enum class List { Active, Waiting, Stopped };
const char* method_of(List list) {
    return list == List::Active    ? "aria2.tellActive"
           : list == List::Waiting ? "aria2.tellWaiting"
                                   : "aria2.tellStopped";
}

std::vector<brisvane::DaemonTaskRecord> call(Aria2Controller& client, List list) {
    switch (list) {
        case List::Active: return client.tell_active();
        case List::Waiting: return client.tell_waiting();
        default: return client.tell_stopped();
    }
}

void BM_ClientCall(benchmark::State& state, List list) {
    Aria2Controller client(fixture().server.url("/jsonrpc"), kSecret);
    std::size_t tasks = 0;
    for (auto _ : state) {
        auto records = call(client, list);
        tasks = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    if (tasks != kTasks) state.SkipWithError("wrong task count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().replies[method_of(list)].size()));
}

void BM_BareFetch(benchmark::State& state, List list) {
    Aria2Controller client(fixture().server.url("/jsonrpc"), kSecret);
    Json params = Json::array();
    if (list != List::Active) params = Json::array({0, 1000});
    params.push_back(brisvane::daemon_task_keys());
    const std::string body = client.build_payload(method_of(list), params).dump();
    const std::string url = fixture().server.url("/jsonrpc");
    std::size_t received = 0;
    for (auto _ : state) received = bare_fetch(url, body);
    if (received != fixture().replies[method_of(list)].size()) state.SkipWithError("wrong reply size");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * received));
}

// What the client does with the reply bytes: the SIMD reader straight into records.
void BM_ParseOnly(benchmark::State& state, List list) {
    const std::string& body = fixture().replies[method_of(list)];
    for (auto _ : state) {
        auto records = brisvane::read_task_list(body);
        benchmark::DoNotOptimize(records->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// For comparison: the JSON tree first, then the records from it.
void BM_TreeParse(benchmark::State& state, List list) {
    const std::string& body = fixture().replies[method_of(list)];
    for (auto _ : state) {
        auto records = brisvane::parse_task_list(Json::parse(body));
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_RealClientCall(benchmark::State& state, List list) {
    Aria2Controller client(real_daemon().daemon.rpc_url(), real_daemon().daemon.secret());
    std::size_t tasks = 0;
    for (auto _ : state) {
        auto records = call(client, list);
        tasks = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    if (tasks != kTasks) state.SkipWithError(("wrong task count " + std::to_string(tasks)).c_str());
}

void BM_RealBareFetch(benchmark::State& state, List list) {
    Aria2Controller client(real_daemon().daemon.rpc_url(), real_daemon().daemon.secret());
    Json params = Json::array({0, 1000});
    params.push_back(brisvane::daemon_task_keys());
    const std::string body = client.build_payload(method_of(list), params).dump();
    const std::string url = real_daemon().daemon.rpc_url();
    std::size_t received = 0;
    for (auto _ : state) received = bare_fetch(url, body);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * received));
}

BENCHMARK_CAPTURE(BM_ClientCall, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFetch, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOnly, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeParse, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClientCall, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFetch, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOnly, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeParse, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClientCall, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFetch, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOnly, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeParse, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_RealClientCall, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealBareFetch, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealClientCall, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealBareFetch, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration, then prints client / bare ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\n%-14s %10s %10s %10s %10s %8s\n", "list", "client ms", "bare ms", "read ms", "tree ms", "ratio");
        for (const char* list : {"tell_active", "tell_waiting", "tell_stopped"}) {
            const double client = value("BM_ClientCall/" + std::string(list));
            const double bare = value("BM_BareFetch/" + std::string(list));
            const double parse = value("BM_ParseOnly/" + std::string(list));
            const double tree = value("BM_TreeParse/" + std::string(list));
            if (client <= 0 && bare <= 0) continue;  // filtered out
            std::printf("%-14s %10.3f %10.3f %10.3f %10.3f %8.2f\n", list, client * 1e3, bare * 1e3, parse * 1e3,
                        tree * 1e3, bare > 0 ? client / bare : 0.0);
        }
        for (const char* list : {"tell_waiting", "tell_stopped"}) {
            const double client = value("BM_RealClientCall/" + std::string(list));
            const double bare = value("BM_RealBareFetch/" + std::string(list));
            if (client > 0)
                std::printf("%-14s %10.3f %10.3f %10s %10s %8.2f  (real aria2c, its own reply time in both)\n", list,
                            client * 1e3, bare * 1e3, "", "", bare > 0 ? client / bare : 0.0);
        }
        std::printf("(canned reply sizes: %zu, %zu, %zu bytes; ratio = client call / bare fetch of the same bytes)\n",
                    fixture().replies.at("aria2.tellActive").size(), fixture().replies.at("aria2.tellWaiting").size(),
                    fixture().replies.at("aria2.tellStopped").size());
    }

private:
    double value(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    real_daemon_instance.reset();
    benchmark::Shutdown();
    return 0;
}
