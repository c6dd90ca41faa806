// The polling tick on the event loop, with the daemon's replies replayed by a loopback server in
// the daemon's format (every number a text, four URI entries per file, active tasks without
// error members) through the real JSON-RPC client, the engine and the cards:
//
//  1. a tick with nothing changed: 50 active, 1,000 waiting and 1,000 failed tasks in 100
//     folder cards; the event-loop time of the tick (engine, cards, Tk's redraw) split into the
//     daemon calls and the tick's own work, beside the bare transfer of the three list replies
//     (the same requests over a connection each, bodies not read);
//  2. the first tick of the same lists, which makes the 100 cards;
//  3. the first tick with 1,000 and with 100,000 waiting loose files (a card each), side by side:
//     what the event loop does (cards, Tk's redraw) and what the engine does (on its worker in
//     the program), and the event loop's part of the next tick; beside them the same 1,000 list
//     rows made of plain Tk widgets that bench_ui_rows builds;
//  4. a task whose file name is 50 MB long among nine others: its first tick and the next;
//  5. the Tk calls of a tick with nothing changed;
//  6. resident memory over 10,000 rounds in which the cards of two new groups come and go,
//     beside the same rounds with the two cards' widgets made and destroyed each round (new Tk
//     window names every round), each in a process of its own.
//
// Run under an X display: xvfb-run -a -s "-screen 0 1600x1200x24" bench_engine_tick [rounds
// [memory rounds]] (the memory rounds alone: bench_engine_tick rss cards|made [rounds])

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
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

// `n` waiting loose files.
Lists loose_files(unsigned n) {
    Json waiting = Json::array();
    for (unsigned i = 0; i < n; ++i) waiting.push_back(task_json(i, "waiting", ""));
    return {reply_of(Json::array()), reply_of(waiting), reply_of(Json::array())};
}

// Ten active loose files, one of them with a file name of 50 MB.
Lists fifty_megabyte_name() {
    Json active = Json::array();
    for (unsigned i = 0; i < 10; ++i) {
        Json t = task_json(i, "active", "");
        if (i == 3) {
            const std::string name = "scan_" + std::string(50u << 20, 'n') + ".pdf";
            t["files"][0]["path"] = std::string(kProfileFolder) + "\\" + name;
        }
        active.push_back(std::move(t));
    }
    return {reply_of(active), reply_of(Json::array()), reply_of(Json::array())};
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
    double loop() const { return cards + redraw; }  // the event loop's part in the program
};

// The program's pieces around a replaying daemon, on one root window.
struct Scene {
    explicit Scene(tk::App& app, tk::Root& root, const std::string& rpc_url)
        : app(app),
          state(config(), HistoryMap{}, rpc_url),
          timed(state.aria2),
          engine(state, timed, controls, services(), std::make_unique<InlineJobRunner>()) {
        container = tk::VirtualList::create(root, {.fg_color = COLOR_BG_MAIN});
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
        TickResult result = engine.poll_tick();
        const auto t1 = Clock::now();
        // The groups shown before are freed after the timing, as the engine frees them on its
        // worker in the program.
        result.groups = cards->show_groups(std::move(result.groups));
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
    std::shared_ptr<tk::VirtualList> container;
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

// "VmRSS" of this process, in MB.
double rss_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The rounds after which the memory rounds report.
bool reported_round(int round) {
    return round == 1 || round == 10 || round == 100 || round == 1000 || round % 2500 == 0;
}

// `rounds` rounds in which the cards of two new groups (a folder, a loose file) come and go:
// "cards", the card list's; "made", the two cards' widgets made and destroyed each round.
// Prints "<round> <MB>" after the reported rounds.
int memory_rounds(const std::string& variant, int rounds) {
    tk::App app;
    auto root = tk::Root::create(app);
    root->set_geometry("900x700+0+0");
    auto list = tk::VirtualList::create(*root, {.fg_color = COLOR_BG_MAIN});
    list->pack({.fill = "both", .expand = true});
    // The other variant's list: a scrolling frame, the cards packed into it.
    auto plain = tk::ScrollableFrame::create(*root, {.fg_color = COLOR_BG_MAIN});
    plain->pack({.fill = "both", .expand = true});
    app.update();
    const std::string lang = "en_US";
    GroupCardsView cards(*list, lang, {[](const std::string&, bool) {}, [](const std::string&) {}});
    const auto group_task = [](const std::string& gid, const std::string& path) {
        DaemonTaskRecord t;
        t.gid = gid;
        t.status = "active";
        t.total_length = "1048576";
        t.completed_length = "1024";
        t.download_speed = "2048";
        t.files.push_back({path, {}});
        return t;
    };
    for (int round = 1; round <= rounds; ++round) {
        const std::string n = std::to_string(round);
        if (variant == "cards") {
            GroupedTasks groups;
            groups.add({"dir_project " + n, "project " + n}, group_task("a" + n, "/p/project " + n + "/a.pdf"));
            groups.add({"file_b" + n, "b" + n + ".pdf"}, group_task("b" + n, "/p/b" + n + ".pdf"));
            cards.show_groups(std::move(groups));
            app.update();
            cards.show_groups(GroupedTasks{});
            app.update();
        } else {
            auto a = CardWidget::create(*plain, true, {});
            auto b = CardWidget::create(*plain, false, {});
            a->lbl_name()->set_text("📁 project " + n + " (1 files)");
            b->lbl_name()->set_text("📄 b" + n + ".pdf");
            for (const auto& w : {a, b}) w->pack({.fill = "x", .padx = 5, .pady = 5});
            app.update();
            a->destroy();
            b->destroy();
            app.update();
        }
        if (reported_round(round)) std::printf("%d %.2f\n", round, rss_mb());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!tk::App::display_available()) {
        std::puts("no X display: run under xvfb-run");
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "rss")
        return memory_rounds(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const int big_rounds = std::max(3, rounds / 3);  // of the 100,000 tasks and the 50 MB name
    ReplayDaemon replay;
    const Lists folders = hundred_folders();
    const Lists loose = loose_files(1000);
    const Lists many = loose_files(100000);
    const Lists huge_name = fifty_megabyte_name();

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
    std::vector<double> steady_total, steady_daemon, steady_own, transfer, first_100, first_100_own;
    // By the number of loose files: the first tick's event-loop part, and the engine's own work.
    std::map<unsigned, std::vector<double>> first_loop, first_engine, next_loop;
    std::vector<double> huge_first, huge_next;
    std::size_t widest_screen = 0;
    const auto first_tick_of = [&](const Lists& lists, unsigned files) {
        replay.set(lists);
        Scene scene(app, *root, replay.url());
        const TickTimes first = scene.tick();
        first_loop[files].push_back(first.loop());
        first_engine[files].push_back(first.engine);
        next_loop[files].push_back(scene.tick().loop());
        if (scene.cards->card_count() != files)
            throw std::runtime_error("expected " + std::to_string(files) + " cards, got " +
                                     std::to_string(scene.cards->card_count()));
        widest_screen = std::max(widest_screen, scene.container->shown_rows().size());
    };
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
            if (scene.cards->card_count() != 100) {
                std::fprintf(stderr, "expected 100 cards, got %zu\n", scene.cards->card_count());
                return 1;
            }
        }
        replay.set(folders);
        const auto t0 = Clock::now();
        for (const auto& body : bodies) bare_fetch(replay.url(), body);
        transfer.push_back(seconds_since(t0));
        first_tick_of(loose, 1000);
        if (round < big_rounds) {
            first_tick_of(many, 100000);
            replay.set(huge_name);
            Scene scene(app, *root, replay.url());
            huge_first.push_back(scene.tick().loop());
            huge_next.push_back(scene.tick().loop());
        }
    }
    root.reset();
    const double plain_rows_ms = plain_tk_rows_ms(testing::TempDir("brisvane-tick-").path() / "rows.json");

    std::printf(
        "polling tick, %d rounds (%d of the 100,000 tasks and the 50 MB name), medians (ms); replies: %zu + "
        "%zu + %zu bytes\n",
        rounds, big_rounds, folders.active.size(), folders.waiting.size(), folders.stopped.size());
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

    std::printf("\nfirst tick with loose files (a card each; in view at most %zu rows)\n", widest_screen);
    std::printf("%-40s %25s %25s\n", "", "1,000 files", "100,000 files");
    const auto side = [&](const char* what, std::map<unsigned, std::vector<double>>& v) {
        std::printf("%-40s %9.2f (%-13s) %9.2f (%-13s)\n", what, median(v[1000]) * 1e3,
                    range_text(v[1000], 1e3).c_str(), median(v[100000]) * 1e3, range_text(v[100000], 1e3).c_str());
    };
    side("event loop: cards and Tk's redraw, ms", first_loop);
    side("engine's own work (its worker), ms", first_engine);
    side("next tick, nothing changed: event loop", next_loop);
    std::printf("%-40s %9.2f\n", "plain Tk: 1,000 list rows made, ms", plain_rows_ms);
    std::printf("ratio 100,000-file / 1,000-file event loop:   %.2f  (target: about 1)\n",
                median(first_loop[100000]) / median(first_loop[1000]));
    std::printf("ratio 1,000-file event loop / plain-Tk rows:  %.2f\n", median(first_loop[1000]) * 1e3 / plain_rows_ms);

    std::printf("\na task with a 50 MB file name among nine others: event loop (cards, Tk's redraw)\n");
    row("  first tick", huge_first);
    row("  next tick", huge_next);
    std::printf("ratio own work / bare transfer (nothing changed):  %.2f  (target <= 1.00)\n",
                median(steady_own) / median(transfer));

    // The memory rounds, each variant in a process of its own.
    const int memory_rounds_n = argc > 2 ? std::max(10, std::atoi(argv[2])) : 10000;
    std::map<std::string, std::map<int, double>> rss;
    for (const char* variant : {"cards", "made"}) {
        std::istringstream out(run_command(shell_quote(std::filesystem::read_symlink("/proc/self/exe").string()) +
                                           " rss " + variant + " " + std::to_string(memory_rounds_n)));
        int round = 0;
        double mb = 0;
        while (out >> round >> mb) rss[variant][round] = mb;
    }
    std::printf("\nresident memory while the cards of two new groups come and go, %d rounds (MB)\n", memory_rounds_n);
    std::printf("%-10s %22s %34s\n", "round", "card list", "two cards made, destroyed");
    for (const auto& [round, mb] : rss["cards"]) std::printf("%-10d %22.2f %34.2f\n", round, mb, rss["made"][round]);
    const auto growth = [&](const std::string& v) {
        const double first = rss[v].begin()->second, last = rss[v].rbegin()->second;
        return std::make_pair(last - first, 100.0 * (last / first - 1));
    };
    const auto [cards_mb, cards_pct] = growth("cards");
    const auto [made_mb, made_pct] = growth("made");
    std::printf(
        "growth from round 1 to %d: card list %+.2f MB (%+.1f%%, target within 5%%), made and destroyed "
        "%+.2f MB (%+.1f%%)\n",
        memory_rounds_n, cards_mb, cards_pct, made_mb, made_pct);
    return 0;
}
