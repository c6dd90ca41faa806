// Client-side cost of the three task lists with 1,000 tasks each: the whole call (request,
// transfer, JSON parse, conversion into task records) beside the bare HTTP fetch of the same
// reply bytes (libcurl, over a kept connection as the client's calls go, and over a connection
// of its own), the in-memory reading alone, and the reading through a full JSON tree for
// comparison; the tick's three lists as three calls and as one system.multicall. The replies
// come from a canned-reply server on loopback, shaped like the daemon's (every number a text,
// four URI entries per file, active tasks without error members); the waiting and stopped lists
// are also fetched from a real aria2c holding 1,000 tasks of each. Then a daemon that takes calls
// and never answers: what the first call and the next ones cost, and the lines logged. Prints
// the ratios at the end (median and range over the repetitions; run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/logging.h"
#include "bench/support/bench_support.h"
#include "support/aria2_fixture.h"
#include "support/mini_http_server.h"
#include "sync/aria2_controller.h"

namespace {

using brisvane::Aria2Controller;
using brisvane::Json;
using brisvane::bench::bare_fetch;
using brisvane::bench::KeptFetch;
using brisvane::testing::HttpReply;
using brisvane::testing::HttpRequest;
using brisvane::testing::MiniHttpServer;

// Every canned list holds this many tasks, and RealDaemon queues this many per state; the count
// checks in BM_ClientCall, BM_TickLists and BM_RealClientCall compare against it. The waiting and
// stopped requests built below ask for offset 0 and count 1000, which covers a whole list only
// while this stays at most 1000.
constexpr int kTasks = 1000;
// Passed as the secret of every controller that talks to the canned server; that server's handler
// matches only method names in the body, so any value gets the same replies.
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";

// Builds one task reply. The folder cycles over four names by i % 4, while the name and URL carry
// i, so every entry differs. Error members are set only for statuses other than active and paused:
// for "error" the code "1" with a message, for others (such as "complete") the code "0" with an
// empty message. Example: i = 7 with "error" lands in quarter 3 with code "1".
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

// Builds kTasks tasks of one status. "stopped" is the one mixed case: i % 5 == 0 gives "error" (0,
// 5, 10, …, so 200 of 1,000) and every other index gives "complete".
Json result_for(const std::string& status) {
    Json result = Json::array();
    for (unsigned i = 0; i < kTasks; ++i)
        result.push_back(task(i, status == "stopped" ? (i % 5 ? "complete" : "error") : status));
    return result;
}

// Member order matters: the three lists are declared before the replies and the multicall text
// built from them, and the server is declared last. Its handler reads those members, so they exist
// before the server is constructed, and the server is destroyed first.
struct Fixture {
    // The waiting list is built as "paused", so it has no error members, like the active list.
    Json active = result_for("active"), waiting = result_for("paused"), stopped = result_for("stopped");
    std::map<std::string, std::string> replies = {{"aria2.tellActive", brisvane::bench::daemon_list_reply(active)},
                                                  {"aria2.tellWaiting", brisvane::bench::daemon_list_reply(waiting)},
                                                  {"aria2.tellStopped", brisvane::bench::daemon_list_reply(stopped)}};
    // The tick's three lists as one system.multicall answers them.
    std::string multicall = brisvane::bench::daemon_list_reply(
        Json::array({Json::array({active}), Json::array({waiting}), Json::array({stopped})}));
    // system.multicall is tested first, so a body naming it and also a list method gets the
    // combined reply. Otherwise the first method whose quoted name occurs in the body picks the
    // reply, and an unknown method gets an empty result array.
    MiniHttpServer server{[this](const HttpRequest& request) {
        if (request.body.find("\"system.multicall\"") != std::string::npos) return HttpReply{200, multicall, {}};
        for (const auto& [method, body] : replies)
            if (request.body.find("\"" + method + "\"") != std::string::npos) return HttpReply{200, body, {}};
        return HttpReply{200, R"({"id":"x","jsonrpc":"2.0","result":[]})", {}};
    }};
    Fixture() { server.set_recording(false); }
};

// Built on first call and never deleted, so the server stays up until the process ends and is
// never torn down during static destruction. main calls this before any benchmark runs, so
// building 3,000 tasks is not inside a measurement.
Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

// A real daemon holding 1,000 paused tasks and 1,000 failed ones (a server that answers 404).
struct RealDaemon {
    // Answers every request with 404, so each unpaused download fails on its one allowed try
    // (--max-tries=1) and ends in the stopped list.
    MiniHttpServer missing{[](const HttpRequest&) { return HttpReply{404, "gone", {}}; }};
    // Up to 100 downloads run at once so the failures come quickly, and up to 2,000 download
    // results are kept, which is enough for all 1,000 failed tasks.
    brisvane::testing::Aria2Daemon daemon{
        {"--max-concurrent-downloads=100", "--max-tries=1", "--max-download-result=2000"}};

    // Adds 1,000 unpaused tasks and then 1,000 paused ones, all with distinct output names (f7 and
    // f7p for i = 7). The paused ones carry pause "true", so they stay in the waiting list.
    RealDaemon() {
        missing.set_recording(false);
        for (const bool paused : {false, true}) {
            for (int i = 0; i < kTasks; ++i) {
                Json options = {{"dir", daemon.download_dir().string()},
                                {"out", "f" + std::to_string(i) + (paused ? "p" : "")}};
                if (paused) options["pause"] = "true";
                daemon.rpc("aria2.addUri", {{missing.url("/f" + std::to_string(i))}, options});
            }
        }
        // Polls every 50 ms, at most 600 times (about 30 s plus the calls). The daemon reports its
        // counts as text, hence the comparison with to_string. If the limit runs out, construction
        // ends anyway, and the count check in BM_RealClientCall reports the shortfall.
        for (int round = 0; round < 600; ++round) {  // until every unpaused task has failed
            const auto stats = daemon.rpc("aria2.getGlobalStat")["result"];
            if (stats["numStopped"] == std::to_string(kTasks) && stats["numActive"] == "0") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

// Created on first use, so only the real-daemon benchmarks pay for starting aria2c and waiting for
// 1,000 failures.
std::unique_ptr<RealDaemon> real_daemon_instance;  // ended by main, which removes its folder

RealDaemon& real_daemon() {
    if (!real_daemon_instance) real_daemon_instance = std::make_unique<RealDaemon>();
    return *real_daemon_instance;
}

enum class List { Active, Waiting, Stopped };
// These method names are also the keys of Fixture::replies, so the benchmarks look up the expected
// reply size with them.
const char* method_of(List list) {
    return list == List::Active    ? "aria2.tellActive"
           : list == List::Waiting ? "aria2.tellWaiting"
                                   : "aria2.tellStopped";
}

// Every list other than Active and Waiting goes to tell_stopped.
std::vector<brisvane::DaemonTaskRecord> call(Aria2Controller& client, List list) {
    switch (list) {
        case List::Active: return client.tell_active();
        case List::Waiting: return client.tell_waiting();
        default: return client.tell_stopped();
    }
}

// Times the whole client call. The task count from the last iteration is checked after the loop.
// Bytes are counted as the canned reply size, so the MB/s figure matches the bare fetches.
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

// Builds the same request body the client sends: the active list takes only the key list, while
// waiting and stopped take offset 0 and count 1000 before it. bare_fetch sends the body each
// iteration, and the reply size must equal the canned reply.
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

// Same body as BM_BareFetch, but over one KeptFetch made before the loop, so the iterations reuse
// its connection as the client's calls do.
void BM_BareKept(benchmark::State& state, List list) {
    Aria2Controller client(fixture().server.url("/jsonrpc"), kSecret);
    Json params = Json::array();
    if (list != List::Active) params = Json::array({0, 1000});
    params.push_back(brisvane::daemon_task_keys());
    const std::string body = client.build_payload(method_of(list), params).dump();
    KeptFetch kept(fixture().server.url("/jsonrpc"));
    std::size_t received = 0;
    for (auto _ : state) received = kept.fetch(body);
    if (received != fixture().replies[method_of(list)].size()) state.SkipWithError("wrong reply size");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * received));
}

// The tick's three lists: three calls, or one batch.
void BM_TickLists(benchmark::State& state, bool batched) {
    Aria2Controller client(fixture().server.url("/jsonrpc"), kSecret);
    std::size_t tasks = 0;
    for (auto _ : state) {
        if (batched) {
            brisvane::DaemonBatch batch;
            batch.tell_active();
            batch.tell_waiting();
            batch.tell_stopped();
            auto results = client.multicall(batch);
            tasks = results ? (*results)[0].tasks.size() + (*results)[1].tasks.size() + (*results)[2].tasks.size() : 0;
            benchmark::DoNotOptimize(results);
        } else {
            tasks = client.tell_active().size() + client.tell_waiting().size() + client.tell_stopped().size();
        }
    }
    if (tasks != 3 * kTasks) state.SkipWithError(("wrong task count " + std::to_string(tasks)).c_str());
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

// The real daemon is built on first use, before the timed loop. Its waiting list holds the 1,000
// paused tasks and its stopped list the 1,000 failed ones, and kTasks is checked against both.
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

// Only waiting and stopped are registered, so the offset and count are always given. The reply
// size from a real daemon is not known beforehand, so no size is checked; aria2c's own reply time
// is in both this and BM_RealClientCall.
void BM_RealBareFetch(benchmark::State& state, List list) {
    Aria2Controller client(real_daemon().daemon.rpc_url(), real_daemon().daemon.secret());
    Json params = Json::array({0, 1000});
    params.push_back(brisvane::daemon_task_keys());
    const std::string body = client.build_payload(method_of(list), params).dump();
    KeptFetch kept(real_daemon().daemon.rpc_url());
    std::size_t received = 0;
    for (auto _ : state) received = kept.fetch(body);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * received));
}

// Registered as "function/label" (for example "BM_ClientCall/tell_active"), which are the names
// RatioReporter looks up.
BENCHMARK_CAPTURE(BM_ClientCall, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareKept, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFetch, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOnly, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeParse, tell_active, List::Active)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClientCall, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareKept, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFetch, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOnly, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeParse, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClientCall, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareKept, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareFetch, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOnly, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TreeParse, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TickLists, three_calls, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TickLists, one_multicall, true)->Unit(benchmark::kMillisecond);

// Registered last, so the daemon's start-up and its wait for failures happen only after the canned
// benchmarks have run.
BENCHMARK_CAPTURE(BM_RealClientCall, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealBareFetch, tell_waiting, List::Waiting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealClientCall, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealBareFetch, tell_stopped, List::Stopped)->Unit(benchmark::kMillisecond);

// Keeps each repetition's real time per iteration, then prints client / bare ratios: the
// median, and the range over the repetitions (paired in the order run).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps only iteration runs; aggregates such as mean or median are skipped. Each is stored as
    // time per iteration under its name, so N repetitions give N values in the order run. The
    // console output is then printed as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()].push_back(run.real_accumulated_time /
                                                         static_cast<double>(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints one row per list whose client benchmark ran, with all times converted from seconds to
    // milliseconds.
    void PrintRatios() const {
        std::printf("\n%-14s %10s %10s %10s %10s %10s  %-22s %-22s\n", "list", "client ms", "kept ms", "fresh ms",
                    "read ms", "tree ms", "client/kept (range)", "client/fresh (range)");
        for (const char* list : {"tell_active", "tell_waiting", "tell_stopped"}) {
            const std::string l(list);
            const auto client = times("BM_ClientCall/" + l);
            if (client.empty()) continue;  // filtered out
            std::printf("%-14s %10.3f %10.3f %10.3f %10.3f %10.3f  %-22s %-22s\n", list, median(client) * 1e3,
                        median(times("BM_BareKept/" + l)) * 1e3, median(times("BM_BareFetch/" + l)) * 1e3,
                        median(times("BM_ParseOnly/" + l)) * 1e3, median(times("BM_TreeParse/" + l)) * 1e3,
                        ratio_text(client, times("BM_BareKept/" + l)).c_str(),
                        ratio_text(client, times("BM_BareFetch/" + l)).c_str());
        }
        // Printed only when both forms ran; a multicall/three value below 1 means the batch was
        // faster.
        const auto three = times("BM_TickLists/three_calls"), one = times("BM_TickLists/one_multicall");
        if (!three.empty() && !one.empty())
            std::printf("tick's lists: three calls %.3f ms, one multicall %.3f ms; multicall/three %s\n",
                        median(three) * 1e3, median(one) * 1e3, ratio_text(one, three).c_str());
        // The bare fetch to a real daemon is shown only when the client benchmark for that list
        // has values.
        for (const char* list : {"tell_waiting", "tell_stopped"}) {
            const auto client = times("BM_RealClientCall/" + std::string(list));
            const auto bare = times("BM_RealBareFetch/" + std::string(list));
            if (!client.empty())
                std::printf(
                    "%-14s %10.3f %10.3f  %s  (real aria2c over a kept connection; its own reply time in "
                    "both)\n",
                    list, median(client) * 1e3, median(bare) * 1e3, ratio_text(client, bare).c_str());
        }
        // The sizes come from .at, so a missing key would throw instead of adding an empty reply.
        std::printf(
            "(canned reply sizes: %zu, %zu, %zu bytes; kept: the bare fetch over a kept connection, fresh: "
            "over a connection of its own)\n",
            fixture().replies.at("aria2.tellActive").size(), fixture().replies.at("aria2.tellWaiting").size(),
            fixture().replies.at("aria2.tellStopped").size());
    }

private:
    // Returns a copy, or an empty vector when no run had that name.
    std::vector<double> times(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? std::vector<double>() : it->second;
    }
    // Takes the upper middle value for even counts: {1, 2, 3, 4} gives 3. An empty vector gives 0.
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    // "1.23 (1.10 .. 1.40)": the ratio of the medians, and the range of the paired ratios.
    static std::string ratio_text(const std::vector<double>& a, const std::vector<double>& b) {
        if (a.empty() || b.empty()) return "-";
        std::vector<double> r;
        // Pairs values by index up to the shorter length. Example: a = {2, 4, 3} and b = {1, 2, 2}
        // give ratios 2, 2, 1.5; the medians 3 and 2 give "1.50 (1.50 .. 2.00)".
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) r.push_back(a[i] / b[i]);
        std::sort(r.begin(), r.end());
        char out[64];
        std::snprintf(out, sizeof out, "%.2f (%.2f .. %.2f)", median(a) / median(b), r.front(), r.back());
        return out;
    }
    // Seconds per iteration by benchmark name, one value per repetition.
    std::map<std::string, std::vector<double>> seconds_;
};

// A daemon that takes calls and never answers, with the client's own time-outs: the first call,
// the next ones, and the lines logged meanwhile.
void silent_daemon() {
    // Counts every record emitted while installed. The counter is atomic so that emits from any
    // thread are counted.
    struct Count : brisvane::LogHandler {
        std::atomic<int> lines{0};
        void emit(const brisvane::LogRecord&) noexcept override { ++lines; }
    };
    // Removed again right after the timed calls, so only lines logged during them are counted.
    auto count = std::make_shared<Count>();
    brisvane::add_log_handler(count);
    brisvane::testing::SilentPort silent;
    Aria2Controller client(silent.url(), kSecret);
    // One batched tick against a port that never answers. The result is ignored; only the time,
    // which includes the client's own time-outs, is kept.
    auto timed = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        brisvane::DaemonBatch batch;
        batch.tell_active();
        batch.tell_waiting();
        batch.tell_stopped();
        client.multicall(batch);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double first = timed();
    std::vector<double> next;
    for (int i = 0; i < 5; ++i) next.push_back(timed());
    brisvane::remove_log_handler(count);
    // Sorted so that the front and back are the fastest and slowest of the five next calls.
    std::sort(next.begin(), next.end());
    std::printf("daemon that never answers: first call %.2f s, the next 5 %.2f .. %.2f s each, %d line(s) logged\n",
                first, next.front(), next.back(), count->lines.load());
}

}  // namespace

// Order matters. Flags are parsed first, and any unrecognized flag exits with 1. The canned
// fixture is built before any run. Ratios are printed after every benchmark has reported. The real
// daemon is ended before the silent-daemon test, so aria2c is gone and its folder removed before
// that timing. The silent test runs outside the benchmark library, so its time appears in no
// benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    real_daemon_instance.reset();
    silent_daemon();
    benchmark::Shutdown();
    return 0;
}
