// The engine end to end: a real aria2 daemon, a real Apache WebDAV server on loopback, the real
// crawler, the cards and speed controls on the X display, the settings and history files in a
// working directory of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "foundation/clock.h"
#include "foundation/url_text.h"
#include "foundation/work_dir.h"
#include "support/aria2_fixture.h"
#include "support/eventually.h"
#include "support/server_process.h"
#include "support/time_zone.h"
#include "support/webdav_servers.h"
#include "support/webdav_tree.h"
#include "ui/main_window/engine_widgets.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;

// Each file's bytes come from its own name and size, so the downloaded copy can be compared byte
// for byte with the file the server serves.
void write_bytes(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << testing::file_content(file.filename().string(), size);
}

// Each test gets a real WebDAV server, a real daemon and a real engine with its cards. Widgets
// stand on a plain root window, and the settings and history files live in the working directory.
class EngineEndToEnd : public testing_support::WorkDirTest {
protected:
    // The base SetUp runs before the skip check. When there is no display, TearDown still runs,
    // and its `if (state)` guard covers the state never made.
    void SetUp() override {
        WorkDirTest::SetUp();
        if (!tk::App::display_available()) GTEST_SKIP() << "no X display";
    }
    // A server serving `tree_root`, a daemon started with `daemon_args`, one profile per remote
    // folder (each with a local folder of its own), the engine and its widgets.
    void start(const fs::path& tree_root, const std::vector<std::string>& remote_folders,
               std::vector<std::string> daemon_args = {}) {
        // The server starts first because every profile needs its URL, user and password.
        server = testing::start_webdav_server(testing::DavFlavour::Apache, {.root = tree_root});
        // Telemetry is off in the settings, yet the engine's telemetry sender is swapped below to
        // collect event names, so nothing is sent.
        Json settings = {{"language", "en_US"}, {"telemetry_enabled", false}, {"profiles", Json::array()}};
        for (std::size_t i = 0; i < remote_folders.size(); ++i) {
            // Each profile gets a local folder of its own, local0, local1 and so on; locals[i]
            // belongs to remote_folders[i].
            locals.push_back(dir_ / ("local" + std::to_string(i)));
            settings["profiles"].push_back({{"name", "P" + std::to_string(i)},
                                            {"webdav_url", server->server_url()},
                                            {"username", server->user()},
                                            {"password", server->password()},
                                            {"remote_folder", remote_folders[i]},
                                            {"local_download_path", locals.back().string()}});
        }
        // The port is picked before the state because both the state's RPC URL and the daemon must
        // use the same one.
        const int port = testing::free_loopback_port();
        state = std::make_unique<AppState>(ConfigRecord::from_json(settings), HistoryMap{},
                                           "http://127.0.0.1:" + std::to_string(port) + "/jsonrpc",
                                           [this](const ConfigRecord& c, std::string* error) {
                                               // The counter lets the schedule test tell a saved
                                               // limit from one only applied.
                                               ++config_saves;
                                               return save_config(c, error);
                                           });
        // The daemon is made after the state because it is started with the state's RPC secret.
        aria2d = std::make_unique<testing::Aria2Daemon>(std::move(daemon_args), state->rpc_secret, port);

        app = std::make_unique<tk::App>();
        root = tk::Root::create(*app);
        root->set_geometry("900x700+0+0");
        // 0 to 20 MB/s in 200 steps gives 0.1 MB/s per step, which matches the one-decimal texts
        // such as "8.0".
        speed_slider = tk::Slider::create(*root, {.width = 140, .from = 0, .to = 20, .number_of_steps = 200});
        entry_limit_val = tk::Entry::create(*root, {.width = 48});
        lbl_schedule_status = tk::Label::create(*root, {.text_color = "#FFCC00"});
        lbl_total_speed = tk::Label::create(*root, {.text = "Total Speed: 0.0 MB/s"});
        for (auto w : std::initializer_list<std::shared_ptr<tk::Widget>>{speed_slider, entry_limit_val,
                                                                         lbl_schedule_status, lbl_total_speed})
            w->pack();
        cards_container = tk::ScrollableFrame::create(*root, {.fg_color = COLOR_BG_MAIN});
        cards_container->pack({.fill = "both", .expand = true});

        EngineServices services = default_engine_services(*state);
        // While the test has set `clock`, the engine sees that time and the schedule can be
        // stepped minute by minute; otherwise it sees wall time.
        services.clock = [this] { return clock ? *clock : wall_time_now(); };
        // Saves are counted so a test can prove that later ticks record nothing again.
        services.save_history = [this](const HistoryMap& h) {
            ++history_saves;
            save_history(h);
        };
        // Only event names are kept; the first test expects one event per finished file.
        services.send_telemetry_event = [this](const ConfigRecord&, const std::string& name, const Json&) {
            events.push_back(name);
        };
        // The engine's worker hands UI work to the Tk loop through this poster, so that work runs
        // only inside app->update().
        services.post_to_loop = app->poster();
        // The cards' actions below call the engine, so the engine must exist before the view is
        // made.
        engine = std::make_unique<SyncEngine>(*state, state->aria2, widgets, services);
        cards = std::make_unique<GroupCardsView>(
            *cards_container, state->curr_lang,
            GroupCardsView::Actions{
                .toggle_group_pause = [this](const std::string& k,
                                             bool paused) { engine->toggle_group_pause(k, paused); },
                .remove_group_tasks = [this](const std::string& k) { engine->remove_group_tasks(k); }});
        // Dragging the slider goes straight to the engine, as it would in the application.
        speed_slider->set_command([this](double v) { engine->on_speed_slider_changed(v); });
        // The saved limit from the settings reaches the daemon before any test step runs.
        engine->apply_saved_transfer_settings();
        app->update();
    }
    // The order of teardown matters. The cards call the engine, so they go before it. The engine
    // uses the widgets, daemon and state, so it goes before them. The state goes last.
    void TearDown() override {
        // Stop the crawlers before the state they read goes away.
        if (state) {
            state->auto_sync_active = false;
            // Clearing auto_sync_active only asks the crawler to stop, so this waits up to 30 s
            // for the scan to end.
            eventually([this] { return !state->scan_in_progress; }, 30s);
        }
        cards.reset();
        engine.reset();
        root.reset();
        app.reset();
        aria2d.reset();
        server.reset();
        state.reset();
        WorkDirTest::TearDown();
    }

    // A tick, waited for: its daemon calls on the engine's worker, its cards and records on the
    // loop, then the save and the drops of what it recorded.
    void tick() {
        // The polling tick only starts the work; the waits and the update below let it finish.
        run_polling_tick(*engine, *cards, *lbl_total_speed);
        engine->wait_idle();
        app->update();
        // A second wait is needed because the loop step can hand more work back to the worker.
        engine->wait_idle();
    }
    // The daemon's queued and running tasks.
    std::vector<DaemonTaskRecord> queued() {
        // Running tasks plus up to 1000 waiting ones; finished and stopped results are left out.
        auto tasks = state->aria2.tell_active();
        for (auto& t : state->aria2.tell_waiting(0, 1000)) tasks.push_back(t);
        return tasks;
    }
    std::map<std::string, std::string> status_by_name() {
        std::map<std::string, std::string> out;
        // Tasks are keyed by the file name of their first path, so two tasks with the same file
        // name would overwrite each other here.
        for (const auto& t : queued()) out[fs::path(t.first_path()).filename().string()] = t.status;
        return out;
    }
    void click(const tk::Widget& w) {
        // <Enter> comes first so the widget sees the pointer over it before the press, as with a
        // real click.
        app->call({"event", "generate", w.path(), "<Enter>", "-x", "5", "-y", "5"});
        app->call({"event", "generate", w.path(), "<ButtonPress-1>", "-x", "5", "-y", "5"});
        app->call({"event", "generate", w.path(), "<ButtonRelease-1>", "-x", "5", "-y", "5"});
        app->update();
        engine->wait_idle();  // what the click asked of the daemon has been sent
    }
    std::shared_ptr<tk::Button> delete_button(const GroupCardRecord& card) {
        // The trash button carries no field of its own on the card, so it is found among the
        // siblings of the pause button by its text; nullptr if there is none.
        for (const auto& w : card.btn_pause->parent()->children())
            if (auto b = std::dynamic_pointer_cast<tk::Button>(w); b && b->text() == "🗑") return b;
        return nullptr;
    }
    // Ticks until `condition` holds (at most `limit`).
    bool tick_until(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        // Each check comes after a full tick, repeated every 100 ms until `limit`.
        return eventually(
            [&] {
                tick();
                return condition();
            },
            limit, 100ms);
    }
    // A tree whose three files take minutes at the slow daemon's speed: two profiles share the
    // top-level folder "movies".
    void start_slow_two_profiles() {
        // "Movies" under p1 and "movies" under p2 differ only in case, yet the tests expect one
        // "dir_movies" card holding both files.
        write_bytes(share.path() / "tree" / "p1" / "Movies" / "a.bin", 400 * 1024);
        write_bytes(share.path() / "tree" / "p1" / "Music" / "m.bin", 400 * 1024);
        write_bytes(share.path() / "tree" / "p2" / "movies" / "b.bin", 400 * 1024);
        // At 2K per second overall, three files of 400 KiB each take minutes, so the cards stay up
        // long enough for the test to act.
        start(share.path() / "tree", {"/p1", "/p2"}, {"--max-overall-download-limit=2K"});
        // 0.002 MB/s is about 2097 bytes per second, the same as the daemon's own cap.
        // change_unsaved alters only the live settings, and the next line pushes that limit to the
        // daemon.
        state->config_data.change_unsaved([](ConfigRecord& c) { c.set(settings::global_speed_limit, 0.002); });
        engine->apply_saved_transfer_settings();
        // Turning auto sync on starts the crawl of both profiles.
        engine->toggle_auto_sync_mode();
        // The steps run in this order: all three tasks queued, cards shown for the two groups,
        // then the crawl ended, so no late task can change what the test checks.
        ASSERT_TRUE(eventually([&] { return queued().size() == 3; }, 60s));
        ASSERT_TRUE(tick_until([&] { return cards->group_cards.size() == 2; }));
        ASSERT_TRUE(eventually([&] { return !state->scan_in_progress; }, 60s));
    }

    testing::TempDir share{"brisvane-e2e-"};
    std::unique_ptr<testing::WebDavServer> server;
    std::unique_ptr<testing::Aria2Daemon> aria2d;
    std::vector<fs::path> locals;
    std::unique_ptr<AppState> state;
    std::unique_ptr<tk::App> app;
    std::shared_ptr<tk::Root> root;
    std::shared_ptr<tk::Slider> speed_slider;
    std::shared_ptr<tk::Entry> entry_limit_val;
    std::shared_ptr<tk::Label> lbl_schedule_status;
    SpeedControlWidgets widgets{speed_slider, entry_limit_val, lbl_schedule_status};
    std::shared_ptr<tk::Label> lbl_total_speed;
    std::shared_ptr<tk::ScrollableFrame> cards_container;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<GroupCardsView> cards;
    std::optional<double> clock;
    int history_saves = 0, config_saves = 0;
    std::vector<std::string> events;
};

TEST_F(EngineEndToEnd, TreeCrawledDownloadedAndEveryFileRecordedOnce) {
    const auto tree = testing::build_standard_tree(share.path() / "share");
    start(tree.root, {"/"});
    // Slow enough that the cards can be seen while the files come in.
    state->config_data.change_unsaved([](ConfigRecord& c) { c.set(settings::global_speed_limit, 0.05); });
    engine->apply_saved_transfer_settings();
    engine->toggle_auto_sync_mode();

    std::set<std::string> seen;
    // The loop ends only when every file is recorded, no card is left and the scan is over; the
    // limit is 120 s because of the slow speed.
    const bool done = tick_until(
        [&] {
            // Cards come and go, so every key seen on any tick is gathered.
            for (const auto& [key, card] : cards->group_cards) seen.insert(key);
            return state->downloaded_history.size() == tree.files.size() && cards->group_cards.empty() &&
                   !state->scan_in_progress;
        },
        120s);
    ASSERT_TRUE(done) << state->downloaded_history.size() << " of " << tree.files.size() << " recorded";
    EXPECT_TRUE(seen.count("dir_season 1")) << "a card while the large file came in";
    EXPECT_EQ(events.size(), tree.files.size()) << "one event per finished file";

    for (const auto& rel : tree.files) {
        EXPECT_EQ(testing::read_file(locals[0] / rel), testing::read_file(tree.root / rel)) << rel;
    }
    // One record per file, under the file's URL.
    std::set<std::string> recorded_files;
    // Every history key must start with the server's DAV URL; the percent-decoded rest is the
    // file's path relative to the tree.
    const std::string prefix = server->dav_url();
    for (const auto& [url, record] : state->downloaded_history) {
        EXPECT_EQ(record.text("url"), url);
        ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
        recorded_files.insert(percent_decode(url.substr(prefix.size())));
    }
    EXPECT_EQ(recorded_files, std::set<std::string>(tree.files.begin(), tree.files.end()));
    // load_history reads the file back, so this compares what was written to disk with the map in
    // memory.
    EXPECT_EQ(load_history(), state->downloaded_history) << "the file holds what the map holds";
    EXPECT_TRUE(state->aria2.tell_stopped(0, 1000).empty()) << "every result dropped";

    // More ticks, another scan: nothing is recorded again.
    const int saves = history_saves;
    // Off then on starts a fresh scan over files that are already recorded.
    engine->toggle_auto_sync_mode();
    engine->toggle_auto_sync_mode();
    ASSERT_TRUE(eventually([&] { return !state->scan_in_progress; }, 60s));
    for (int i = 0; i < 5; ++i) tick();
    // An unchanged save count shows that the new scan and ticks recorded nothing.
    EXPECT_EQ(history_saves, saves);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(lbl_total_speed->text(), "Total Speed: 0.0 MB/s");
}

TEST_F(EngineEndToEnd, CardButtonsActOnExactlyTheirTasks) {
    start_slow_two_profiles();
    // The shared folder counts files from both profiles, one from each.
    GroupCardRecord& movies = cards->group_cards.at("dir_movies");
    EXPECT_EQ(movies.lbl_name->text(), "📁 movies (2 files)");

    // The click pauses every task in the group: a.bin under P0 and b.bin under P1. m.bin, in
    // another group, is left alone.
    click(*movies.btn_pause);
    auto status = status_by_name();
    EXPECT_EQ(status["a.bin"], "paused");
    EXPECT_EQ(status["b.bin"], "paused") << "the other profile's tasks of the shared folder too";
    EXPECT_EQ(status["m.bin"], "active");
    // The card reads the new status only at the next tick.
    tick();
    EXPECT_TRUE(cards->group_cards.at("dir_movies").is_paused);
    EXPECT_EQ(cards->group_cards.at("dir_movies").btn_pause->text(), "▶️ Resume");

    click(*cards->group_cards.at("dir_movies").btn_pause);
    status = status_by_name();
    // Any status but "paused" is accepted for a resumed task.
    EXPECT_NE(status["a.bin"], "paused");
    EXPECT_NE(status["b.bin"], "paused");
    tick();
    EXPECT_FALSE(cards->group_cards.at("dir_movies").is_paused);

    // Deleting removes both movies tasks from the daemon and drops their results, so only m.bin is
    // left.
    click(*delete_button(cards->group_cards.at("dir_movies")));
    status = status_by_name();
    EXPECT_EQ(status.size(), 1u);
    EXPECT_EQ(status["m.bin"], "active");
    EXPECT_TRUE(state->aria2.tell_stopped(0, 1000).empty()) << "the removed results are dropped";
    tick();
    EXPECT_FALSE(cards->group_cards.count("dir_movies"));
    EXPECT_TRUE(cards->group_cards.count("dir_music"));
    // Removed tasks never finished, so nothing is recorded as downloaded.
    EXPECT_TRUE(state->downloaded_history.empty());
}

TEST_F(EngineEndToEnd, DaemonKilledWhileCardsShowThenBack) {
    start_slow_two_profiles();
    // The folder is unfolded so the next tick builds one row per task; movies has two.
    click(*cards->group_cards.at("dir_movies").btn_expand);
    tick();
    ASSERT_EQ(cards->group_cards.at("dir_movies").sub_widgets.size(), 2u);

    // Once the daemon stops, the tick gets no lists. The cards must go, the total must read zero,
    // and the polling loop must log no exception.
    aria2d->stop();
    tick();
    EXPECT_TRUE(cards->group_cards.empty());
    EXPECT_EQ(lbl_total_speed->text(), "Total Speed: 0.0 MB/s");
    EXPECT_FALSE(log_->joined().find("Exception during UI polling loop") != std::string::npos) << log_->joined();

    // A daemon answers again (knowing no task); the next scan hands it the files once more.
    aria2d->restart();
    // A fresh scan hands the restarted daemon the files again.
    engine->toggle_auto_sync_mode();
    engine->toggle_auto_sync_mode();
    ASSERT_TRUE(tick_until([&] { return cards->group_cards.size() == 2; }));
    const GroupCardRecord& movies = cards->group_cards.at("dir_movies");
    // The unfolded state outlives the cards being cleared, so movies comes back unfolded while
    // music stays folded.
    EXPECT_TRUE(movies.sub_container->is_mapped()) << "unfolded before, unfolded again";
    EXPECT_EQ(movies.btn_expand->text(), "▼ Fold");
    EXPECT_FALSE(cards->group_cards.at("dir_music").sub_container->is_mapped());
}

TEST_F(EngineEndToEnd, DailyWindowEnteredAndLeftWithTheUsersLimitRestoredAndSaved) {
    // With UTC as the local zone, the local time is the UTC time of the clock value.
    testing::TimeZone tz("UTC0");
    // An empty tree queues no tasks, so only the schedule acts on the daemon's limit.
    fs::create_directories(share.path() / "empty");
    start(share.path() / "empty", {"/"});
    // change, unlike change_unsaved, writes the settings file, so load_config() returns this 5.0
    // later.
    state->config_data.change([](ConfigRecord& c) {
        c.set(settings::schedule_active_mode, std::string("B"));
        c.set(settings::global_speed_limit, 5.0);
    });
    const auto daemon_limit = [&] {
        // The daemon reports its global limit in bytes per second, as a string.
        return aria2d->rpc("aria2.getGlobalOption")["result"]["max-overall-download-limit"].get<std::string>();
    };
    const auto saved_limit = [] { return load_config().get(settings::global_speed_limit); };

    clock = 1717275540;  // 2024-06-01 20:59
    // One minute before the window, the label shows the window as ready.
    tick();
    const int saves_before = config_saves;
    EXPECT_EQ(lbl_schedule_status->text(), "⏰ Daily Eco Schedule Ready (21:00~21:10)");
    *clock += 60;
    tick();
    // 8 MB/s is 8 × 1048576 = 8388608 bytes per second.
    EXPECT_EQ(daemon_limit(), std::to_string(8 * 1048576));
    EXPECT_EQ(speed_slider->get(), 8.0);
    EXPECT_EQ(entry_limit_val->get(), "8.0");
    EXPECT_EQ(config_saves, saves_before) << "the eco speed is not saved";

    // The user drags the slider inside the window: applied, not saved.
    app->call({"event", "generate", speed_slider->path(), "<ButtonPress-1>", "-x", "0", "-y", "8"});
    app->update();
    engine->wait_idle();
    EXPECT_EQ(daemon_limit(), "0");
    EXPECT_EQ(config_saves, saves_before);

    *clock += 10 * 60;
    // Ten minutes later the clock has reached the window's end, so the user's saved limit comes
    // back.
    tick();
    // The restored 5.0 MB/s is 5 × 1048576 = 5242880 bytes per second.
    EXPECT_EQ(daemon_limit(), std::to_string(5 * 1048576));
    EXPECT_EQ(speed_slider->get(), 5.0);
    EXPECT_EQ(entry_limit_val->get(), "5.0");
    // Leaving the window writes the user's limit once; entering it and the slider drag wrote
    // nothing.
    EXPECT_EQ(config_saves, saves_before + 1) << "the user's limit is saved again";
    EXPECT_EQ(saved_limit(), 5.0);
    EXPECT_EQ(lbl_schedule_status->text(), "⏰ Daily Eco Schedule Ready (21:00~21:10)");
    EXPECT_NE(log_->joined().find("[Schedule] 🌙 Mode B daily schedule ended, speed limit restored to 5.0 MB/s"),
              std::string::npos);
}

}  // namespace
}  // namespace brisvane
