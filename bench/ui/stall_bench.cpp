// The event loop while the daemon does not answer: a loopback listener that takes connections
// and never answers stands in for the daemon, behind the real JSON-RPC client, the engine and the
// cards. For each run the loop ticks every 1.2 s, the user moves the speed every 0.5 s and clicks
// a card's pause once a second, and a heartbeat due every 10 ms records how late the loop answers.
// Side by side in one run: the engine's daemon calls on its worker (the program), and the same
// calls run in place on the event loop.
//
// Run under an X display: xvfb-run -a -s "-screen 0 1600x1200x24" bench_ui_stall [seconds] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/idle_engine_services.h"
#include "bench/support/bench_support.h"
#include "bench/support/engine_bench.h"
#include "support/aria2_fixture.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/engine_widgets.h"
#include "ui/toolkit/toolkit.h"

namespace {

using namespace brisvane;
using namespace brisvane::bench;

struct Lateness {
    double longest = 0, p99 = 0;
    int ticks_applied = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

Lateness run(tk::App& app, tk::Root& root, const std::string& rpc_url, bool on_worker, double seconds) {
    const ConfigRecord config =
        ConfigRecord::from_json({{"language", "en_US"},
                                 {"telemetry_enabled", false},
                                 {"profiles", Json::array({Json{{"name", "P"}, {"local_download_path", "/data"}}})}});
    AppState state(config, HistoryMap{}, rpc_url, [](const ConfigRecord&, std::string*) { return true; });
    FixedSpeedControls controls(5);
    EngineServices services = testing::idle_engine_services();
    if (on_worker) services.post_to_loop = app.poster();
    auto engine = std::make_unique<SyncEngine>(state, state.aria2, controls, services,
                                               on_worker ? nullptr : std::make_unique<InlineJobRunner>());
    auto list = tk::VirtualList::create(root, {.fg_color = COLOR_BG_MAIN});
    list->pack({.fill = "both", .expand = true});
    auto label = tk::Label::create(root, {.text = "Total Speed: 0.0 MB/s"});
    label->pack();
    GroupCardsView cards(*list, state.curr_lang,
                         {[&](const std::string& k, bool p) { engine->toggle_group_pause(k, p); },
                          [&](const std::string& k) { engine->remove_group_tasks(k); }});
    app.update();

    Lateness out;
    std::vector<double> late;
    const auto t0 = Clock::now();
    const auto elapsed = [&] { return seconds_since(t0); };
    bool running = true;
    std::function<void()> tick = [&] {
        if (!running) return;
        run_polling_tick(*engine, cards, *label);
        app.after(1200, tick);
    };
    double speed = 1;
    std::function<void()> move_speed = [&] {
        if (!running) return;
        speed = speed >= 9 ? 1 : speed + 1;
        engine->on_speed_slider_changed(speed);
        app.after(500, move_speed);
    };
    std::function<void()> click_pause = [&] {
        if (!running) return;
        engine->toggle_group_pause("dir_movies", false);
        app.after(1000, click_pause);
    };
    std::function<void()> beat;
    auto due = Clock::now() + std::chrono::milliseconds(10);
    beat = [&] {
        late.push_back(std::max(0.0, std::chrono::duration<double>(Clock::now() - due).count()));
        if (elapsed() >= seconds) {
            running = false;
            app.quit();
            return;
        }
        due = Clock::now() + std::chrono::milliseconds(10);
        app.after(10, beat);
    };
    app.after(0, tick);
    app.after(250, move_speed);
    app.after(500, click_pause);
    app.after(10, beat);
    app.run();
    out.longest = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    out.p99 = percentile(late, 0.99);
    engine.reset();  // a call in progress ends at the client's time-out
    list->destroy();
    label->destroy();
    app.update();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!tk::App::display_available()) {
        std::puts("no X display: run under xvfb-run");
        return 0;
    }
    const double seconds = argc > 1 ? std::max(3.0, std::atof(argv[1])) : 12.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    testing::SilentPort silent;
    tk::App app;
    auto root = tk::Root::create(app);
    root->set_geometry("900x700+0+0");
    app.update();

    std::vector<double> worker_longest, worker_p99, inplace_longest, inplace_p99;
    for (int i = 0; i < runs; ++i) {
        const Lateness w = run(app, *root, silent.url(), true, seconds);
        worker_longest.push_back(w.longest);
        worker_p99.push_back(w.p99);
        const Lateness p = run(app, *root, silent.url(), false, seconds);
        inplace_longest.push_back(p.longest);
        inplace_p99.push_back(p.p99);
    }
    std::printf("event loop with a daemon that never answers, %.0f s per run, %d runs, medians (ms)\n", seconds, runs);
    std::printf("%-58s %9s  %s\n", "", "ms", "min .. max");
    const auto row = [](const char* what, const std::vector<double>& v) {
        std::printf("%-58s %9.1f  %s\n", what, median(v) * 1e3, range_text(v, 1e3, 1).c_str());
    };
    row("daemon calls on the engine's worker: longest stall", worker_longest);
    row("daemon calls on the engine's worker: 99th percentile", worker_p99);
    row("the same calls in place on the loop: longest stall", inplace_longest);
    row("the same calls in place on the loop: 99th percentile", inplace_p99);
    std::printf("target: longest stall and 99th percentile <= 50 ms on the worker\n");
    return 0;
}
