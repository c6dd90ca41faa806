// The history manager with 1,000, 10,000 and 100,000 records: opening it (the first time, when
// what it derives from every record is made; again with the history unchanged; again after a
// download), and one key stroke in its search field (the window folded; its largest sub-folder
// expanded; right after a download). Each time runs until the window has been drawn.
//
// The records follow three profiles' layouts: half of them under one server path
// ("remote.php/dav/files/alice/..."), whose root "remote.php" holds them all in its sub-folder
// "dav"; three tenths in "Media/<Movies|Shows|Music>/..."; a fifth directly under "Backup".
//
// Run under an X display: xvfb-run -a -s "-screen 0 1600x1200x24" bench_ui_history
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "foundation/settings.h"
#include "ui/dialogs/history_viewer.h"
#include "ui/toolkit/toolkit.h"

using namespace brisvane;

namespace {

tk::App* g_app = nullptr;
std::shared_ptr<tk::Root> g_root;

HistoryMap make_history(int n) {
    static const char* kMedia[] = {"Movies", "Shows", "Music"};
    HistoryMap history;
    for (int i = 0; i < n; ++i) {
        std::string path;
        if (i % 10 < 5) {
            path = "remote.php/dav/files/alice/Photos/" + std::to_string(2000 + i % 25) + "/IMG_" + std::to_string(i) +
                   (i % 3 ? ".jpg" : ".heic");
        } else if (i % 10 < 8) {
            path = std::string("Media/") + kMedia[i % 3] + "/Season " + std::to_string(i % 7) + "/Episode " +
                   std::to_string(i) + ".mkv";
        } else {
            path = "Backup/backup-" + std::to_string(i) + ".tar.zst";
        }
        const std::string url = "https://dav.example/" + path;
        HistoryRecord record = make_history_record(url, 1'780'000'000.0 + i * 37.0, 1000LL * (i % 5000 + 1));
        history.emplace_back(std::string(url), std::move(record));
    }
    return history;
}

// One application state per size, made once.
AppState& state_for(int n) {
    static std::map<int, std::unique_ptr<AppState>> states;
    auto& s = states[n];
    if (!s) {
        s = std::make_unique<AppState>(ConfigRecord::from_json({{"language", "en_US"}}), make_history(n),
                                       "http://127.0.0.1:9/jsonrpc");
    }
    return *s;
}

std::shared_ptr<HistoryViewerWindow> open_window(AppState& state, std::shared_ptr<HistoryIndexCache> cache = nullptr) {
    auto window = HistoryViewerWindow::create(
        *g_root, state, state.downloaded_history, [] {}, TextLookup::for_language("en_US"), std::move(cache));
    g_app->update();
    return window;
}

// A download finished: a record appended to the history, as the polling tick adds it.
void record_download(AppState& state) {
    static long long n = 0;
    const std::string url = "https://dav.example/Backup/new-" + std::to_string(++n) + ".bin";
    state.downloaded_history.insert_or_assign(url, make_history_record(url, 1'790'000'000.0, 1));
}

// Opening: with nothing kept from an earlier window (the first opening of a run, or the first
// after records were deleted or replaced), again with the history unchanged, and again after a
// download.
void open(benchmark::State& state, bool cached, bool download) {
    AppState& app_state = state_for(static_cast<int>(state.range(0)));
    auto cache = std::make_shared<HistoryIndexCache>();
    if (cached) open_window(app_state, cache)->destroy();
    for (auto _ : state) {
        if (download) {
            state.PauseTiming();
            record_download(app_state);
            state.ResumeTiming();
        }
        auto window = open_window(app_state, cached ? cache : nullptr);
        state.PauseTiming();
        window->destroy();
        g_app->update();
        state.ResumeTiming();
    }
}
void open_first(benchmark::State& state) {
    open(state, false, false);
}
void reopen(benchmark::State& state) {
    open(state, true, false);
}
void reopen_after_download(benchmark::State& state) {
    open(state, true, true);
}

// A key typed and released in the search field (and, in the next iteration, erased): the
// window renders once per key release.
void key(HistoryViewerWindow& window, bool add) {
    tk::Entry& entry = *window.entry_search;
    if (add) entry.insert(-1, "j");
    else entry.delete_text(0, -1);
    g_app->call({"event", "generate", entry.event_target(), "<KeyRelease>"});
    g_app->update();
}

void keystroke(benchmark::State& state, bool expanded, bool download) {
    AppState& app_state = state_for(static_cast<int>(state.range(0)));
    auto window = open_window(app_state);
    if (expanded) {
        window->toggle_node("remote.php");
        window->toggle_node("remote.php/dav");
    }
    window->entry_search->focus_force();
    g_app->update();
    bool add = true;
    for (auto _ : state) {
        if (download) {
            state.PauseTiming();
            record_download(app_state);
            state.ResumeTiming();
        }
        key(*window, add);
        add = !add;
    }
    window->destroy();
    g_app->update();
}

void keystroke_folded(benchmark::State& state) {
    keystroke(state, false, false);
}
void keystroke_expanded(benchmark::State& state) {
    keystroke(state, true, false);
}
void keystroke_after_download(benchmark::State& state) {
    keystroke(state, false, true);
}

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime()
BENCHMARK(open_first) SIZES;
BENCHMARK(reopen) SIZES;
BENCHMARK(reopen_after_download) SIZES;
BENCHMARK(keystroke_folded) SIZES;
BENCHMARK(keystroke_expanded) SIZES;
BENCHMARK(keystroke_after_download) SIZES;
#undef SIZES

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const std::string name = r.benchmark_name();
            const auto slash = name.find('/');
            ms[name.substr(0, slash)][std::stoi(name.substr(slash + 1))] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<int, double>> ms;
};

}  // namespace

int main(int argc, char** argv) {
    if (!tk::App::display_available()) {
        std::cout << "no X display: run under xvfb-run" << std::endl;
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    // The window's settings and history files are not touched (no deletion is made), but keep
    // the working directory out of the way all the same.
    const auto work = std::filesystem::temp_directory_path() / "brisvane-history-bench";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    TableReporter reporter;
    {
        tk::App app;
        g_app = &app;
        g_root = tk::Root::create(app);
        g_root->set_geometry("300x200+1200+900");
        app.update();
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_root.reset();
        g_app = nullptr;
    }
    std::printf("\n%-24s %10s %10s %10s %14s\n", "ms", "1,000", "10,000", "100,000", "100k / 1k");
    for (const char* name : {"open_first", "reopen", "reopen_after_download", "keystroke_folded", "keystroke_expanded",
                             "keystroke_after_download"}) {
        auto& row = reporter.ms[name];
        if (row.size() < 3) continue;
        std::printf("%-24s %10.2f %10.2f %10.2f %13.2fx\n", name, row[1000], row[10000], row[100000],
                    row[100000] / row[1000]);
    }
    std::printf("(target: the 100,000 figure within 2x of the 1,000 figure)\n");
    tk::App::finalize();
    std::filesystem::remove_all(work);
    return 0;
}
