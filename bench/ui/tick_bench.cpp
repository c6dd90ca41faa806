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
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/mini_http_server.h"
#include "ui/main_window/engine_widgets.h"

namespace {

using namespace brisvane;
using testing::HttpReply;
using testing::HttpRequest;
using testing::MiniHttpServer;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr const char* kProfileFolder = "C:\\Users\\someone\\Sync";

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string gid_of(unsigned n) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016x", n * 2654435761u + 17u);
    return buf;
}

// One task in the daemon's reply format, in folder `folder` (empty: directly in the profile
// folder, a loose file).
Json task_json(unsigned i, const std::string& status, const std::string& folder) {
    const std::string dir = folder.empty() ? kProfileFolder : std::string(kProfileFolder) + "\\" + folder;
    const std::string name = "scan_" + std::to_string(i) + "_final version.pdf";
    const std::string url = "https://dav.example.com/remote.php/dav/files/someone/" +
                            (folder.empty() ? "" : folder + "/") + "scan_" + std::to_string(i) + "_final%20version.pdf";
    const std::string total = std::to_string(1048576ull + i * 7919ull);
    Json uris = Json::array();
    for (int k = 0; k < 4; ++k) uris.push_back({{"status", k == 0 ? "used" : "waiting"}, {"uri", url}});
    Json file = {{"completedLength", std::to_string(i * 1024)},
                 {"index", "1"},
                 {"length", total},
                 {"path", dir + "\\" + name},
                 {"selected", "true"},
                 {"uris", uris}};
    Json t = Json::object();
    t["completedLength"] = file["completedLength"];
    t["dir"] = dir;
    t["downloadSpeed"] = status == "active" ? std::to_string(100000 + i) : "0";
    if (status == "error") {
        t["errorCode"] = "2";
        t["errorMessage"] = "Timeout.";
    }
    t["files"] = Json::array({file});
    t["gid"] = gid_of(i);
    t["status"] = status;
    t["totalLength"] = total;
    return t;
}

std::string reply_of(const Json& result) {
    return Json{{"id", "ppc_1700000000000"}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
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

// Times every call into the daemon.
class TimedDaemon final : public EngineDaemon {
public:
    explicit TimedDaemon(EngineDaemon& inner) : inner_(inner) {}
    double seconds = 0;

    template <typename F>
    auto timed(F f) {
        const auto t0 = Clock::now();
        auto r = f();
        seconds += seconds_since(t0);
        return r;
    }
    template <typename F>
    void timed_void(F f) {
        const auto t0 = Clock::now();
        f();
        seconds += seconds_since(t0);
    }

    std::vector<DaemonTaskRecord> tell_active() override {
        return timed([&] { return inner_.tell_active(); });
    }
    std::vector<DaemonTaskRecord> tell_waiting(int o, int n) override {
        return timed([&] { return inner_.tell_waiting(o, n); });
    }
    std::vector<DaemonTaskRecord> tell_stopped(int o, int n) override {
        return timed([&] { return inner_.tell_stopped(o, n); });
    }
    void pause(const std::string& g) override {
        timed_void([&] { inner_.pause(g); });
    }
    void unpause(const std::string& g) override {
        timed_void([&] { inner_.unpause(g); });
    }
    void remove(const std::string& g) override {
        timed_void([&] { inner_.remove(g); });
    }
    void remove_download_result(const std::string& g) override {
        timed_void([&] { inner_.remove_download_result(g); });
    }
    void pause_all() override {
        timed_void([&] { inner_.pause_all(); });
    }
    void unpause_all() override {
        timed_void([&] { inner_.unpause_all(); });
    }
    void change_speed_limit(double s) override {
        timed_void([&] { inner_.change_speed_limit(s); });
    }
    void change_global_option(int a, int b, double s) override {
        timed_void([&] { inner_.change_global_option(a, b, s); });
    }

private:
    EngineDaemon& inner_;
};

class NoControls final : public SpeedControls {
public:
    double slider_value() const override { return 5; }
    void set_slider_value(double) override {}
    std::string entry_text() const override { return "5.0"; }
    void set_entry_text(const std::string&) override {}
    void set_schedule_status(const std::string&, const std::optional<std::string>&) override {}
};

std::size_t discard(char*, std::size_t size, std::size_t count, void* user) {
    *static_cast<std::size_t*>(user) += size * count;
    return size * count;
}

// The request the client sends, fetched over a connection of its own, body not read.
std::size_t bare_fetch(const std::string& url, const std::string& body) {
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::size_t received = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_perform(h);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return received;
}

struct TickTimes {
    double total = 0, daemon = 0;
    double own() const { return total - daemon; }
};

// The program's pieces around a replaying daemon, on one root window.
struct Scene {
    explicit Scene(tk::App& app, tk::Root& root, const std::string& rpc_url)
        : app(app),
          state(config(), HistoryMap{}, rpc_url),
          client(state.aria2),
          timed(client),
          engine(state, timed, controls, services()) {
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
        ConfigRecord c = default_config();
        c["language"] = "en_US";
        c["telemetry_enabled"] = false;
        c["profiles"] = Json::array({Json{{"name", "P"}, {"local_download_path", kProfileFolder}}});
        return c;
    }
    EngineServices services() {
        EngineServices s;
        s.clock = [] { return 1'800'000'000.0; };
        s.save_config = [](const ConfigRecord&) {};
        s.save_history = [](const HistoryMap&) {};
        s.send_telemetry_event = [](const ConfigRecord&, const std::string&, const Json&) {};
        s.trigger_all_profiles_scan = [] {};
        return s;
    }
    // One tick on the event loop: the engine, the cards, the label, then Tk's own redraw.
    TickTimes tick() {
        timed.seconds = 0;
        const auto t0 = Clock::now();
        run_polling_tick(engine, *cards, *label);
        app.update();
        return {seconds_since(t0), timed.seconds};
    }

    tk::App& app;
    AppState state;
    Aria2EngineDaemon client;
    TimedDaemon timed;
    NoControls controls;
    SyncEngine engine;
    std::shared_ptr<tk::ScrollableFrame> container;
    std::shared_ptr<tk::Label> label;
    std::unique_ptr<GroupCardsView> cards;
};

// The plain-Tk rows of bench_ui_rows: 1,000 rows built, shown, destroyed.
double plain_tk_rows(tk::App& a) {
    a.exec({"canvas", ".list", "-background", "#FFFFFF", "-height", 600, "-highlightthickness", 0});
    a.exec({"pack", ".list", "-fill", "both", "-expand", 1});
    a.exec({"frame", ".list.plain", "-background", "#FFFFFF"});
    a.exec({".list", "create", "window", 0, 0, "-anchor", "nw", "-window", ".list.plain"});
    a.update();
    const auto t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        const std::string row = ".list.plain.r" + std::to_string(i);
        a.exec({"frame", row, "-background", "#FFFFFF"});
        a.exec({"pack", row, "-fill", "x", "-padx", 5, "-pady", 2});
        a.exec({"button", row + ".b", "-text", "▶ 📁 Folder " + std::to_string(i) + " (12 files) [1.5 GB]", "-anchor",
                "w", "-font", "{Noto Sans} -13 bold"});
        a.exec({"pack", row + ".b", "-side", "left", "-fill", "x", "-expand", 1, "-padx", 5});
        a.exec({"label", row + ".t", "-text", "2026-12-16 21:00:00", "-foreground", "#666666"});
        a.exec({"pack", row + ".t", "-side", "right", "-padx", 10});
        a.exec({"label", row + ".n", "-text", "📄 file.bin [1.0 MB]"});
        a.exec({"pack", row + ".n", "-side", "right", "-padx", 10});
        a.exec({"button", row + ".x", "-text", "❌", "-background", "#C0392B"});
        a.exec({"pack", row + ".x", "-side", "right", "-padx", 2});
    }
    a.update();
    for (int i = 0; i < 1000; ++i) a.exec({"destroy", ".list.plain.r" + std::to_string(i)});
    a.update();
    const double s = seconds_since(t0);
    a.exec({"destroy", ".list"});
    a.update();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (!tk::App::display_available()) {
        std::puts("no X display: run under xvfb-run");
        return 0;
    }
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    curl_global_init(CURL_GLOBAL_DEFAULT);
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

    std::vector<double> steady_total, steady_daemon, steady_own, transfer, first_100, first_100_own, first_1000,
        first_1000_own, plain_rows;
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
        plain_rows.push_back(plain_tk_rows(app));
    }

    std::printf("polling tick, %d rounds, medians (ms); replies: %zu + %zu + %zu bytes\n", rounds,
                folders.active.size(), folders.waiting.size(), folders.stopped.size());
    std::printf("%-58s %9s\n", "", "ms");
    std::printf("%-58s %9.2f\n", "tick, nothing changed (2,050 tasks, 100 cards): event loop",
                median(steady_total) * 1e3);
    std::printf("%-58s %9.2f\n", "  of which daemon calls (three lists)", median(steady_daemon) * 1e3);
    std::printf("%-58s %9.2f\n", "  of which own work (engine, cards, Tk redraw)", median(steady_own) * 1e3);
    std::printf("%-58s %9.2f\n", "bare transfer of the three list replies", median(transfer) * 1e3);
    std::printf("%-58s %9.2f\n", "first tick, making the 100 folder cards", median(first_100) * 1e3);
    std::printf("%-58s %9.2f\n", "  of which own work", median(first_100_own) * 1e3);
    std::printf("%-58s %9.2f\n", "first tick, making 1,000 loose-file cards", median(first_1000) * 1e3);
    std::printf("%-58s %9.2f\n", "  of which own work", median(first_1000_own) * 1e3);
    std::printf("%-58s %9.2f\n", "plain Tk: 1,000 list rows built, shown, destroyed", median(plain_rows) * 1e3);
    std::printf("ratio own work / bare transfer (nothing changed):  %.2f  (target <= 1.00)\n",
                median(steady_own) / median(transfer));
    std::printf("ratio 1,000-card first tick / plain-Tk rows:        %.2f  (target <= 3.00)\n",
                median(first_1000) / median(plain_rows));
    root.reset();
    return 0;
}
