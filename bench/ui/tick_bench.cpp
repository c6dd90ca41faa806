// The polling tick on the event loop, with the daemon's replies replayed by a loopback server in
// the daemon's format (every number a text, four URI entries per file, active tasks without
// error members) through the real JSON-RPC client, the engine and the cards:
//
//  1. a tick with nothing changed: 50 active, 1,000 waiting and 1,000 failed tasks in 100
//     folder cards; the event-loop time of the tick (engine, cards, Tk's redraw) split into the
//     daemon calls and the tick's own work, beside the bare transfer of the three list replies
//     (the same requests over a connection each, bodies not read);
//  2. the first tick of the same lists, which makes the 100 cards;
//  3. the first tick that makes 1,000 loose-file cards, beside the same 1,000 list rows made of
//     plain Tk widgets that bench_ui_rows builds;
//  4. the Tk calls of a tick with nothing changed.
//
// Run under an X display: xvfb-run -a -s "-screen 0 1600x1200x24" bench_engine_tick [rounds]

#include <fstream>
#include <stdexcept>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/engine_bench.h"
#include "support/mini_http_server.h"
#include "support/server_process.h"
#include "ui/main_window/engine_widgets.h"

namespace {

using namespace brisvane;
using namespace brisvane::bench;
using testing::HttpReply;
using testing::HttpRequest;
using testing::MiniHttpServer;

constexpr const char* kProfileFolder = "C:\\Users\\someone\\Sync";

// One task in folder `folder` (empty: directly in the profile folder, a loose file).
Json task_json(unsigned i, const std::string& status, const std::string& folder) {
    TaskReply t;
    t.index = i;
    t.status = status;
    t.dir = folder.empty() ? kProfileFolder : std::string(kProfileFolder) + "\\" + folder;
    t.name = "scan_" + std::to_string(i) + "_final version.pdf";
    t.url = "https://dav.example.com/remote.php/dav/files/someone/" + (folder.empty() ? "" : folder + "/") + "scan_" +
            std::to_string(i) + "_final%20version.pdf";
    if (status == "error") t.error = {"2", "Timeout."};
    return daemon_task_json(t);
}

std::string reply_of(const Json& result) {
    return daemon_list_reply(result);
}

struct Lists {
    std::string active, waiting, stopped;
};

// 50 active, 1,000 waiting (paused) and 1,000 failed tasks spread over 100 folders.
Lists hundred_folders() {
    Json active = Json::array(), waiting = Json::array(), stopped = Json::array();
    unsigned n = 0;
    const auto folder = [](unsigned i) { return "Project " + std::to_string(i % 100); };
    for (unsigned i = 0; i < 50; ++i, ++n) active.push_back(task_json(n, "active", folder(n)));
    for (unsigned i = 0; i < 1000; ++i, ++n) waiting.push_back(task_json(n, "paused", folder(n)));
    for (unsigned i = 0; i < 1000; ++i, ++n) stopped.push_back(task_json(n, "error", folder(n)));
    return {reply_of(active), reply_of(waiting), reply_of(stopped)};
}

// 1,000 waiting loose files.
Lists thousand_loose_files() {
    Json waiting = Json::array();
    for (unsigned i = 0; i < 1000; ++i) waiting.push_back(task_json(i, "waiting", ""));
    return {reply_of(Json::array()), reply_of(waiting), reply_of(Json::array())};
}

// Replays the lists of the moment; every other call gets an empty result.
class ReplayDaemon {
public:
    ReplayDaemon() { server_.set_recording(false); }
    void set(Lists lists) {
        std::lock_guard lock(mutex_);
        lists_ = std::move(lists);
    }
    std::string url() const { return server_.url("/jsonrpc"); }

private:
    HttpReply answer(const HttpRequest& r) {
        std::lock_guard lock(mutex_);
        if (r.body.find("\"aria2.tellActive\"") != std::string::npos) return {200, lists_.active, {}};
        if (r.body.find("\"aria2.tellWaiting\"") != std::string::npos) return {200, lists_.waiting, {}};
        if (r.body.find("\"aria2.tellStopped\"") != std::string::npos) return {200, lists_.stopped, {}};
        return {200, R"({"id":"x","jsonrpc":"2.0","result":"OK"})", {}};
    }
    std::mutex mutex_;
    Lists lists_;
    MiniHttpServer server_{[this](const HttpRequest& r) { return answer(r); }};
};

struct TickTimes {
    double total = 0, daemon = 0;
    double engine = 0, cards = 0, redraw = 0;  // own work: the engine's, the cards', Tk's redraw
    std::uint64_t tk_changes = 0;              // Tk calls of the tick that change something
    double own() const { return total - daemon; }
};

// The program's pieces around a replaying daemon, on one root window.
struct Scene {
    explicit Scene(tk::App& app, tk::Root& root, const std::string& rpc_url)
        : app(app),
          state(config(), HistoryMap{}, rpc_url),
          timed(state.aria2),
          engine(state, timed, controls, services(), std::make_unique<InlineJobRunner>()) {
        container = tk::ScrollableFrame::create(root, {.fg_color = COLOR_BG_MAIN});
        container->pack({.fill = "both", .expand = true});
        label = tk::Label::create(root, {.text = "Total Speed: 0.0 MB/s"});
        label->pack();
        cards = std::make_unique<GroupCardsView>(
            *container, state.curr_lang,
            GroupCardsView::Actions{[](const std::string&, bool) {}, [](const std::string&) {}});
        app.update();
    }
    ~Scene() {
        cards.reset();
        container->destroy();
        label->destroy();
        app.update();
    }
    static ConfigRecord config() {
        return ConfigRecord::from_json(
            {{"language", "en_US"},
             {"telemetry_enabled", false},
             {"profiles", Json::array({Json{{"name", "P"}, {"local_download_path", kProfileFolder}}})}});
    }
    EngineServices services() {
        EngineServices s;
        s.clock = [] { return 1'800'000'000.0; };
        s.save_history = [](const HistoryMap&) {};
        s.send_telemetry_event = [](const ConfigRecord&, const std::string&, const Json&) {};
        s.trigger_all_profiles_scan = [] {};
        return s;
    }
    // One tick's work (the engine's jobs run in place here, so that its cost is timed), the cards,
    // the label, then Tk's own redraw; each part timed.
    TickTimes tick() {
        timed.seconds = 0;
        TickTimes t;
        const std::uint64_t changes_before = app.tk_calls().changes;
        const auto t0 = Clock::now();
        const TickResult result = engine.poll_tick();
        const auto t1 = Clock::now();
        cards->show_groups(result.groups);
        label->set_text(result.total_speed_text);
        const auto t2 = Clock::now();
        t.tk_changes = app.tk_calls().changes - changes_before;
        app.update();
        t.total = seconds_since(t0);
        t.daemon = timed.seconds;
        t.engine = std::chrono::duration<double>(t1 - t0).count() - timed.seconds;
        t.cards = std::chrono::duration<double>(t2 - t1).count();
        t.redraw = seconds_since(t2);
        return t;
    }

    tk::App& app;
    AppState state;
    TimedDaemon timed;
    FixedSpeedControls controls{5};
    SyncEngine engine;
    std::shared_ptr<tk::ScrollableFrame> container;
    std::shared_ptr<tk::Label> label;
    std::unique_ptr<GroupCardsView> cards;
};

// The widget layer's plain-Tk rows benchmark (bench_ui_rows): milliseconds for 1,000 list rows
// built, shown and destroyed with plain Tk widgets, measured by that program in this run.
double plain_tk_rows_ms(const std::string& json_file) {
    run_command(std::string(BRISVANE_ROWS_BENCH_PATH) + " --benchmark_filter=plain_tk_rows --benchmark_out=" +
                shell_quote(json_file) + " --benchmark_out_format=json > /dev/null");
    std::ifstream in(json_file);
    const Json report = Json::parse(in);
    for (const auto& b : report.at("benchmarks"))
        if (b.at("name").get<std::string>().rfind("plain_tk_rows", 0) == 0) return b.at("real_time").get<double>();
    throw std::runtime_error("bench_ui_rows reported no plain_tk_rows");
}

}  // namespace

int main(int argc, char** argv) {
    if (!tk::App::display_available()) {
        std::puts("no X display: run under xvfb-run");
        return 0;
    }
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    ReplayDaemon replay;
    const Lists folders = hundred_folders();
    const Lists loose = thousand_loose_files();

    tk::App app;
    auto root = tk::Root::create(app);
    root->set_geometry("900x700+0+0");
    app.update();

    // The three list requests as the client sends them.
    Aria2Controller probe(replay.url(), "0123456789abcdef0123456789abcdef");
    std::vector<std::string> bodies;
    for (const char* method : {"aria2.tellActive", "aria2.tellWaiting", "aria2.tellStopped"}) {
        Json params = std::string(method) == "aria2.tellActive" ? Json::array() : Json::array({0, 1000});
        params.push_back(daemon_task_keys());
        bodies.push_back(probe.build_payload(method, params).dump());
    }

    std::vector<double> steady_engine, steady_cards, steady_redraw, steady_tk_changes;
    std::vector<double> steady_total, steady_daemon, steady_own, transfer, first_100, first_100_own, first_1000,
        first_1000_own;
    for (int round = 0; round < rounds; ++round) {
        {
            replay.set(folders);
            Scene scene(app, *root, replay.url());
            const TickTimes first = scene.tick();
            first_100.push_back(first.total);
            first_100_own.push_back(first.own());
            for (int i = 0; i < 3; ++i) {
                const TickTimes t = scene.tick();
                steady_total.push_back(t.total);
                steady_daemon.push_back(t.daemon);
                steady_own.push_back(t.own());
                steady_engine.push_back(t.engine);
                steady_cards.push_back(t.cards);
                steady_redraw.push_back(t.redraw);
                steady_tk_changes.push_back(static_cast<double>(t.tk_changes));
            }
            if (scene.cards->group_cards.size() != 100) {
                std::fprintf(stderr, "expected 100 cards, got %zu\n", scene.cards->group_cards.size());
                return 1;
            }
        }
        replay.set(folders);
        const auto t0 = Clock::now();
        for (const auto& body : bodies) bare_fetch(replay.url(), body);
        transfer.push_back(seconds_since(t0));
        {
            replay.set(loose);
            Scene scene(app, *root, replay.url());
            const TickTimes first = scene.tick();
            first_1000.push_back(first.total);
            first_1000_own.push_back(first.own());
            if (scene.cards->group_cards.size() != 1000) {
                std::fprintf(stderr, "expected 1000 cards, got %zu\n", scene.cards->group_cards.size());
                return 1;
            }
        }
    }
    root.reset();
    const double plain_rows_ms = plain_tk_rows_ms(testing::TempDir("brisvane-tick-").path() / "rows.json");

    std::printf("polling tick, %d rounds, medians (ms); replies: %zu + %zu + %zu bytes\n", rounds,
                folders.active.size(), folders.waiting.size(), folders.stopped.size());
    std::printf("%-66s %9s  %s\n", "", "ms", "min .. max");
    const auto row = [](const char* what, const std::vector<double>& seconds) {
        std::printf("%-66s %9.2f  %s\n", what, median(seconds) * 1e3, range_text(seconds, 1e3).c_str());
    };
    row("tick, nothing changed (2,050 tasks, 100 cards): event loop", steady_total);
    row("  of which daemon calls (three lists)", steady_daemon);
    row("  of which own work (engine, cards, Tk redraw)", steady_own);
    row("    engine (records, history, groups, texts)", steady_engine);
    row("    cards refreshed in place", steady_cards);
    row("    Tk's redraw", steady_redraw);
    std::printf("%-66s %9.0f\n", "  Tk calls that change something (count, at most)",
                *std::max_element(steady_tk_changes.begin(), steady_tk_changes.end()));
    row("bare transfer of the three list replies", transfer);
    row("first tick, making the 100 folder cards", first_100);
    row("  of which own work", first_100_own);
    row("first tick, making 1,000 loose-file cards", first_1000);
    row("  of which own work", first_1000_own);
    std::printf("%-66s %9.2f\n", "plain Tk: 1,000 list rows built, shown, destroyed (bench_ui_rows)", plain_rows_ms);
    std::printf("ratio own work / bare transfer (nothing changed):  %.2f  (target <= 1.00)\n",
                median(steady_own) / median(transfer));
    std::printf("ratio 1,000-card first tick / plain-Tk rows:        %.2f  (target <= 3.00)\n",
                median(first_1000) * 1e3 / plain_rows_ms);
    return 0;
}
