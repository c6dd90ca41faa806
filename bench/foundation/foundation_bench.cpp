// save_history / load_history of a 100,000-record history beside one plain write / read of the
// same bytes on the same disk (the floor), and PipelineLogHandler::emit with masking.
// Prints the ratios after the table: warm (the benchmarks' own loops, in which memory is used
// again) and cold (one load and one plain read, each in a fresh process, as at the program's
// start: every page touched for the first time). Loads of one large map (in the settings, at the top or
// under one key, and inside one history record) at two sizes: a linear load takes four times as
// long for four times the keys.
//   foundation_bench --damaged   history files that are not histories, each loaded by a fresh
//                                process beside the 100,000-record history: the load's time and
//                                peak memory, the longest line it logged, and the files left
//                                beside it (1 GB of blanks, 400 MB of blanks, 2 MiB in an open
//                                string)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <limits.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <algorithm>
#include <chrono>
#include <climits>

#include "foundation/file_io.h"
#include "foundation/json_text.h"
#include "foundation/log_handler.h"
#include "foundation/settings.h"

namespace fs = std::filesystem;
using namespace brisvane;

namespace {

constexpr int kRecords = 100'000;

const HistoryMap& sample_history() {
    static const HistoryMap history = [] {
        HistoryMap h;
        std::mt19937_64 rng(42);
        for (int i = 0; i < kRecords; ++i) {
            char url[256];
            std::snprintf(url, sizeof url,
                          "https://dav.example.com/remote.php/dav/files/user/Media/Series%%20%d/"
                          "Season%%20%d/%%E7%%AC%%AC%d%%E9%%9B%%86%%20Episode%%20%05d.mkv",
                          i / 500, (i / 50) % 10, i % 50, i);
            const double ts = 1'700'000'000.0 + i * 13.37 + (rng() % 1000) / 1000.0;
            h.insert_or_assign(url, make_history_record(url, ts, static_cast<long long>(rng() % 4'000'000'000ULL)));
        }
        return h;
    }();
    return history;
}

struct WorkDir {
    WorkDir() {
        dir = fs::temp_directory_path() / "brisvane-bench-foundation";
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
    }
    ~WorkDir() {
        fs::current_path(old);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir, old;
};

const std::string& history_bytes() {
    static const std::string bytes = to_json_text(sample_history());
    return bytes;
}

void BM_SaveHistory(benchmark::State& state) {
    WorkDir wd;
    const HistoryMap& h = sample_history();
    for (auto _ : state) save_history(h);
    state.SetBytesProcessed(state.iterations() * history_bytes().size());
}

void BM_SerializeHistoryOnly(benchmark::State& state) {
    const HistoryMap& h = sample_history();
    std::size_t total = 0;
    for (auto _ : state) write_json_text(h, TEXT_LINE_END, [&](std::string_view piece) { total += piece.size(); });
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(state.iterations() * history_bytes().size());
}

void plain_write(const std::string& bytes, bool sync) {
    std::FILE* f = std::fopen("plain.json", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (sync) {
        std::fflush(f);
#ifndef _WIN32
        ::fsync(fileno(f));
#endif
    }
    std::fclose(f);
}

void BM_PlainWrite(benchmark::State& state) {
    WorkDir wd;
    const std::string& bytes = history_bytes();
    for (auto _ : state) plain_write(bytes, false);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_PlainWriteFsync(benchmark::State& state) {
    WorkDir wd;
    const std::string& bytes = history_bytes();
    for (auto _ : state) plain_write(bytes, true);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_LoadHistory(benchmark::State& state) {
    WorkDir wd;
    save_history(sample_history());
    for (auto _ : state) {
        HistoryMap h = load_history(0);
        if (h.size() != static_cast<std::size_t>(kRecords)) state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * history_bytes().size());
}

void BM_PlainRead(benchmark::State& state) {
    WorkDir wd;
    plain_write(history_bytes(), false);
    for (auto _ : state) benchmark::DoNotOptimize(read_whole_file("plain.json"));
    state.SetBytesProcessed(state.iterations() * history_bytes().size());
}

void BM_EmitWithMasking(benchmark::State& state) {
    const std::vector<std::string> lines = {
        std::string("[WebDAV] \u2705 [SUCCESS] HTTP 207 (Multi-Status: WebDAV directory parsed successfully) -> ") +
            "https://dav.example.com/remote.php/dav/files/user/Media/",
        "Added to queue: Series 12/Season 3/Episode 00042.mkv (profile WebDAV #1)",
        "Aria2 RPC response delayed [aria2.tellActive]: Timeout was reached",
        "Login with password: 'hunter2' and token=abcdef0123456789 for user bob.smith@example.com",
        "Device 0F8FAD5B-D9CB-469F-A165-70867728950E registered; api_key = \"k-123\"",
        "=== Brisvane v1.2.2 Started ===",
    };
    PipelineLogHandler handler([](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
    std::size_t i = 0;
    for (auto _ : state) {
        handler.emit(LogRecord{LogLevel::Info, lines[i], {}});
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// A map of `keys` members as JSON text: {"key-0000001": 1, ...} (about 16 bytes a member).
std::string map_text(std::int64_t keys) {
    std::string text = "{";
    char member[48];
    for (std::int64_t i = 0; i < keys; ++i) {
        std::snprintf(member, sizeof member, "%s\"key-%07lld\": %lld", i ? ", " : "", static_cast<long long>(i),
                      static_cast<long long>(i % 1000));
        text += member;
    }
    return text + "}";
}

// range(0): keys; range(1): 0 = the map under one key of the settings, 1 = the settings' own
// top-level map, 2 = one record of the history.
void BM_LoadLargeMap(benchmark::State& state) {
    WorkDir wd;
    const std::int64_t keys = state.range(0);
    const std::string map = map_text(keys);
    std::size_t bytes = 0;
    {
        std::FILE* f = std::fopen(state.range(1) == 2 ? HISTORY_FILE : CONFIG_FILE, "wb");
        std::string text = state.range(1) == 0   ? "{\"theme\": \"Light\", \"big\": " + map + "}"
                           : state.range(1) == 1 ? map
                                                 : "{\"https://h/a\": " + map + "}";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        bytes = text.size();
    }
    for (auto _ : state) {
        if (state.range(1) == 2) {
            HistoryMap h = load_history(0);
            if (h.size() != 1 || h.begin()->second.to_json().size() != static_cast<std::size_t>(keys))
                state.SkipWithError("wrong history");
            benchmark::DoNotOptimize(h);
        } else {
            ConfigRecord c = load_config();
            const std::size_t expected = state.range(1) == 0 ? c.stored("big").size() : c.keys().size() - 25;
            if (expected != static_cast<std::size_t>(keys)) state.SkipWithError("wrong settings");
            benchmark::DoNotOptimize(c);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(BM_SaveHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SerializeHistoryOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainWriteFsync)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EmitWithMasking);
BENCHMARK(BM_LoadLargeMap)
    ->ArgNames({"keys", "where"})
    ->ArgsProduct({{50'000, 200'000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// Keeps each benchmark's mean real time per iteration to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond   ? 1.0
                                                                    : r.time_unit == benchmark::kMicrosecond ? 1e-3
                                                                                                             : 1e-6);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

#ifndef _WIN32
// The child's side of a cold figure: one load_history or one plain read of the file in the
// current folder; prints its time in milliseconds.
int cold_child(const std::string& what) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t size = 0;
    if (what == "load") size = load_history(0).size();
    else size = read_whole_file("plain.json").size();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %zu\n", ms, size);
    return 0;
}

// The child's side of a --damaged figure: one load_history in the current folder; prints its
// time in milliseconds, the peak resident memory in MB, the records read and the longest line
// logged.
int damaged_child() {
    struct Longest : LogHandler {
        std::size_t bytes = 0;
        void emit(const LogRecord& r) noexcept override { bytes = std::max(bytes, r.message.size()); }
    };
    auto longest = std::make_shared<Longest>();
    add_log_handler(longest);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t size = load_history(0).size();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::ifstream status("/proc/self/status");
    std::string line;
    double peak_mb = 0;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) peak_mb = std::stod(line.substr(6)) / 1024.0;
    remove_log_handler(longest);
    std::printf("%.3f %.1f %zu %zu\n", ms, peak_mb, size, longest->bytes);
    return 0;
}

int damaged_files() {
    char exe[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return 1;
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    auto blanks = [](std::size_t size) {
        return [size] {
            std::FILE* f = std::fopen(HISTORY_FILE, "wb");
            const std::string chunk(std::size_t(1) << 20, ' ');
            for (std::size_t done = 0; done < size; done += chunk.size())
                std::fwrite(chunk.data(), 1, std::min(chunk.size(), size - done), f);
            std::fclose(f);
        };
    };
    const Case cases[] = {
        {"100,000 records", [] { save_history(sample_history()); }},
        {"1 GB of blanks", blanks(1'000'000'000)},
        {"400 MB of blanks", blanks(400'000'000)},
        {"2 MiB open string",
         [] { std::ofstream(HISTORY_FILE) << "{\"https://h/a\": {\"url\": \"" << std::string(2 << 20, 'a'); }},
    };
    std::printf("%-20s %12s %10s %9s %14s %10s  %s\n", "history file", "file MB", "load ms", "peak MB", "longest line",
                "records", "files after");
    for (const Case& c : cases) {
        WorkDir wd;
        c.make();
        const double file_mb = static_cast<double>(fs::file_size(HISTORY_FILE)) / 1e6;
        const std::string command = "cd '" + wd.dir.string() + "' && '" + exe + "' --damaged-child 2>/dev/null";
        std::FILE* child = ::popen(command.c_str(), "r");
        double ms = 0, peak = 0;
        std::size_t records = 0, longest = 0;
        if (!child || std::fscanf(child, "%lf %lf %zu %zu", &ms, &peak, &records, &longest) != 4) ms = -1;
        if (child) ::pclose(child);
        std::string after;
        for (const auto& entry : fs::directory_iterator(wd.dir))
            after += entry.path().filename().string() + " (" + std::to_string(entry.file_size() / 1000000) + " MB) ";
        std::printf("%-20s %12.1f %10.1f %9.1f %14zu %10zu  %s\n", c.name, file_mb, ms, peak, longest, records,
                    after.c_str());
    }
    return 0;
}

// The median of `runs` cold figures of `what`, each from a fresh process.
double cold_median(const std::string& folder, const std::string& what, int runs) {
    char exe[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return 0;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const std::string command = "cd '" + folder + "' && '" + exe + "' --cold=" + what;
        std::FILE* child = ::popen(command.c_str(), "r");
        if (!child) return 0;
        double t = 0;
        std::size_t size = 0;
        if (std::fscanf(child, "%lf %zu", &t, &size) == 2) ms.push_back(t);
        ::pclose(child);
    }
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--cold=", 0) == 0) return cold_child(std::string(argv[i]).substr(7));
        if (std::string(argv[i]) == "--damaged-child") return damaged_child();
        if (std::string(argv[i]) == "--damaged") return damaged_files();
    }
#endif
#ifdef __GLIBC__
    // The benchmarks' loops in one memory regime: freed memory stays in the heap and is used
    // again, never handed back and mapped anew. Whether a large block came back from the heap
    // or from a fresh mapping would otherwise depend on what ran before (a first touch of a page
    // costs some microseconds on a virtual machine). The cold figures show first touches.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
    benchmark::Initialize(&argc, argv);
    (void)history_bytes();  // build the sample outside the timings
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* a, const char* b) {
        auto find = [&](const char* name) {
            for (auto it = reporter.ms.begin(); it != reporter.ms.end(); ++it)
                if (it->first == name || it->first.rfind(std::string(name) + "/", 0) == 0) return it;
            return reporter.ms.end();
        };
        auto x = find(a), y = find(b);
        if (x == reporter.ms.end() || y == reporter.ms.end() || y->second <= 0) return;
        std::printf("%-22s %9.2f ms  vs %-20s %9.2f ms  ratio %.2f\n", a, x->second, b, y->second,
                    x->second / y->second);
    };
    std::printf("\nHistory file of %d records, %.1f MB:\n", kRecords, history_bytes().size() / 1048576.0);
    ratio("BM_SaveHistory", "BM_PlainWrite");
    ratio("BM_SaveHistory", "BM_PlainWriteFsync");
    ratio("BM_LoadHistory", "BM_PlainRead");
#ifndef _WIN32
    if (reporter.ms.count("BM_LoadHistory/min_time:2.000") != 0) {
        WorkDir wd;
        save_history(sample_history());
        plain_write(history_bytes(), false);
        const std::string folder = wd.dir.string();
        const double load = cold_median(folder, "load", 5), read = cold_median(folder, "read", 5);
        if (read > 0)
            std::printf(
                "cold, fresh processes (median of 5): load_history %9.2f ms  vs plain read %9.2f ms  ratio %.2f\n",
                load, read, load / read);
    }
#endif
    benchmark::Shutdown();
    return 0;
}
