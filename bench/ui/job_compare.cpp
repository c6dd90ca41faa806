// The whole job on a local Apache mod_dav_fs: a tree of 2,000 files of 64 KiB (20 folders of
// 100) and 20 files of 20 MiB, from sync switched on until every file is on disk and recorded
// in the history, beside `rclone copy` of the same tree and `aria2c -i` given the list of file
// URLs directly (the floor). The program's side runs as the program does: its daemon options
// (5 downloads at once, 4 connections and pieces per file, pieces of 5 MiB at least), the real
// crawler (pacing delay 0, set by a local remote-configuration reply), the polling tick on the
// event loop 1,200 ms after each tick ends, the cards, the history file. No speed limit on any
// side. Every round runs the three in turn; medians and ratios are printed.
//
// With --profiles P (more than 1) the same tree is served by P servers and the program syncs P
// profiles, one per server, whose crawls run at once; the peers are left out. The job ends
// when the history holds every file of every profile.
//
//   xvfb-run -a -s "-screen 0 1600x1200x24" bench_sync_job [--rounds R] [--small N] [--large M]
//                                                          [--profiles P]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/support/engine_bench.h"
#include "support/aria2_fixture.h"
#include "support/server_process.h"
#include "support/webdav_servers.h"
#include "support/webdav_tree.h"
#include "sync/daemon.h"
#include "ui/main_window/engine_widgets.h"

namespace {

namespace fs = std::filesystem;
using namespace brisvane;
using namespace brisvane::bench;

struct Tree {
    std::vector<std::pair<std::string, std::uintmax_t>> files;  // relative path, size
    std::uintmax_t bytes = 0;
};

Tree build_tree(const fs::path& root, std::size_t small, std::size_t large) {
    Tree tree;
    const std::string small_block(64 * 1024, 's');
    for (std::size_t i = 0; i < small; ++i) {
        const std::string rel = "small/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin";
        fs::create_directories((root / rel).parent_path());
        std::string content = small_block;
        content.replace(0, rel.size(), rel);
        std::ofstream(root / rel, std::ios::binary) << content;
        tree.files.emplace_back(rel, content.size());
    }
    std::string large_block(20 * 1024 * 1024, 'L');
    for (std::size_t i = 0; i < large; ++i) {
        const std::string rel = "large/big" + std::to_string(i) + ".bin";
        fs::create_directories((root / rel).parent_path());
        large_block.replace(0, rel.size(), rel);
        std::ofstream(root / rel, std::ios::binary) << large_block;
        tree.files.emplace_back(rel, large_block.size());
    }
    for (const auto& f : tree.files) tree.bytes += f.second;
    return tree;
}

// Every file of the tree below `local` with its size and without the daemon's control file
// (a file the daemon allocates in advance has its full size before its last byte).
bool complete_below(const fs::path& local, const Tree& tree) {
    for (const auto& [rel, size] : tree.files) {
        std::error_code ec;
        if (fs::file_size(local / rel, ec) != size || ec) return false;
        if (fs::exists(local / (rel + ".aria2"), ec)) return false;
    }
    return true;
}

// When the phases of the program's job ended, in seconds after the sync switch.
struct JobTimes {
    double total = 0;    // every file recorded in the history
    double crawled = 0;  // the scan pass ended (every file handed to the daemon)
    double on_disk = 0;  // every file complete on disk
    int ticks = 0;
    double longest_tick = 0;     // seconds of the event loop
    double drop_seconds = 0;     // in the daemon's removeDownloadResult calls
    std::size_t drops = 0;       // results dropped (one call each)
    std::size_t unrecorded = 0;  // files on disk that never reached the history
};

// Every profile's tree complete below its local folder.
bool complete_below(const std::vector<fs::path>& locals, const Tree& tree) {
    for (const fs::path& local : locals)
        if (!complete_below(local, tree)) return false;
    return true;
}

// The program's side: from the sync switch until the history holds every file of every
// profile (one profile per server).
JobTimes program_job(const std::vector<std::unique_ptr<testing::WebDavServer>>& servers, const Tree& tree,
                     const fs::path& work) {
    fs::create_directories(work);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(work);  // the settings and history files
    Json settings = {
        {"language", "en_US"}, {"telemetry_enabled", false}, {"global_speed_limit", 0.0}, {"profiles", Json::array()}};
    std::vector<fs::path> locals;
    for (const auto& server : servers) {
        locals.push_back(work / ("local" + std::to_string(locals.size())));
        settings["profiles"].push_back(Json{{"name", "bench " + std::to_string(locals.size())},
                                            {"webdav_url", server->server_url()},
                                            {"username", server->user()},
                                            {"password", server->password()},
                                            {"remote_folder", "/"},
                                            {"local_download_path", locals.back().string()}});
    }
    const std::size_t expected = tree.files.size() * servers.size();
    const int port = testing::free_loopback_port();
    const ConfigRecord config = ConfigRecord::from_json(settings);
    AppState state(config, HistoryMap{}, "http://127.0.0.1:" + std::to_string(port) + "/jsonrpc");
    // The program's daemon options; the fixture supplies the RPC port, secret and folder.
    std::vector<std::string> options;
    for (const std::string& arg : aria2_daemon_arguments(config, state.rpc_secret))
        if (arg.rfind("--rpc-", 0) != 0 && arg.rfind("--enable-rpc", 0) != 0 && arg.rfind("--daemon", 0) != 0)
            options.push_back(arg);
    testing::Aria2Daemon aria2d(options, state.rpc_secret, port);

    JobTimes times;
    {
        tk::App app;
        auto root = tk::Root::create(app);
        root->set_geometry("900x700+0+0");
        auto container = tk::ScrollableFrame::create(*root, {.fg_color = COLOR_BG_MAIN});
        container->pack({.fill = "both", .expand = true});
        auto label = tk::Label::create(*root, {.text = "Total Speed: 0.0 MB/s"});
        label->pack();
        app.update();
        TimedDaemon daemon(state.aria2);
        FixedSpeedControls controls(0);
        EngineServices services = default_engine_services(state);
        services.post_to_loop = app.poster();
        SyncEngine engine(state, daemon, controls, services);
        GroupCardsView cards(*container, state.curr_lang,
                             {[&](const std::string& k, bool p) { engine.toggle_group_pause(k, p); },
                              [&](const std::string& k) { engine.remove_group_tasks(k); }});
        engine.apply_saved_transfer_settings();

        const auto t0 = Clock::now();
        engine.toggle_auto_sync_mode();
        // Beside the event loop: when the scan pass ends and when the last file is complete.
        std::atomic<bool> watching{true};
        std::atomic<double> crawled{0}, on_disk{0};
        std::thread watcher([&] {
            while (watching && (crawled == 0 || on_disk == 0)) {
                if (crawled == 0 && !state.scan_in_progress) crawled = seconds_since(t0);
                if (on_disk == 0 && complete_below(locals, tree)) on_disk = seconds_since(t0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // A job whose history stops growing for a minute once every file is on disk never ends:
        // the daemon dropped results before a tick read them.
        std::size_t recorded = 0;
        auto last_growth = Clock::now();
        std::function<void()> ui_update_loop = [&] {
            const auto tick_start = Clock::now();
            run_polling_tick(engine, cards, *label);
            times.longest_tick = std::max(times.longest_tick, seconds_since(tick_start));
            ++times.ticks;
            const std::size_t now_recorded = [&] {
                std::lock_guard lock(state.data_lock);
                return state.downloaded_history.size();
            }();
            if (now_recorded == expected) {
                times.total = seconds_since(t0);
                app.quit();
                return;
            }
            if (now_recorded != recorded) {
                recorded = now_recorded;
                last_growth = Clock::now();
            } else if (on_disk > 0 && seconds_since(last_growth) > 60) {
                times.unrecorded = expected - now_recorded;
                app.quit();
                return;
            }
            app.after(1200, ui_update_loop);
        };
        app.after(1200, ui_update_loop);
        app.run();
        watching = false;
        watcher.join();
        times.crawled = crawled;
        times.on_disk = on_disk;
        times.drop_seconds = daemon.drop_seconds;
        times.drops = daemon.drops;
        state.auto_sync_active = false;
        while (state.scan_in_progress) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool ok = complete_below(locals, tree);
    fs::current_path(old_cwd);
    if (!ok) throw std::runtime_error("the program's copy is incomplete");
    if (times.unrecorded)
        throw std::runtime_error("every file is on disk, but " + std::to_string(times.unrecorded) +
                                 " never reached the history");
    return times;
}

double aria2_input_file(const testing::WebDavServer& server, const Tree& tree, const fs::path& work) {
    const fs::path local = work / "local";
    fs::create_directories(local);
    const fs::path list = work / "urls.txt";
    {
        std::ofstream out(list);
        for (const auto& [rel, size] : tree.files) {
            const fs::path target = local / rel;
            out << server.dav_url() << rel << "\n  dir=" << target.parent_path().string()
                << "\n  out=" << target.filename().string() << "\n";
        }
    }
    const std::string command = testing::system_aria2c() + " --no-conf=true -i " + shell_quote(list.string()) +
                                " --max-concurrent-downloads=5 --max-connection-per-server=4 --split=4"
                                " --min-split-size=5M --http-user=" +
                                shell_quote(server.user()) + " --http-passwd=" + shell_quote(server.password()) +
                                " --allow-overwrite=true --auto-file-renaming=false --enable-dht=false"
                                " --console-log-level=error --summary-interval=0 --download-result=hide -q";
    const auto t0 = Clock::now();
    run_command(command);
    const double s = seconds_since(t0);
    if (!complete_below(local, tree)) throw std::runtime_error("aria2c -i copy is incomplete");
    return s;
}

double rclone_copy(const testing::WebDavServer& server, const Tree& tree, const fs::path& work) {
    const fs::path local = work / "local";
    const std::string command = rclone_webdav_command(server, "copy") + " :webdav: " + shell_quote(local.string());
    const auto t0 = Clock::now();
    run_command(command);
    const double s = seconds_since(t0);
    if (!complete_below(local, tree)) throw std::runtime_error("rclone copy is incomplete");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rounds = 3, small = 2000, large = 20, profiles = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::size_t v = std::stoul(argv[i + 1]);
        if (a == "--rounds") rounds = std::max<std::size_t>(1, v);
        else if (a == "--small") small = v;
        else if (a == "--large") large = v;
        else if (a == "--profiles") profiles = std::max<std::size_t>(1, v);
    }
    const bool peers = profiles == 1;
    if (!tk::App::display_available()) {
        std::puts("no X display: run under xvfb-run");
        return 0;
    }
    testing::TempDir dir("brisvane-job-");
    const Tree tree = build_tree(dir.path() / "share", small, large);
    std::vector<std::unique_ptr<testing::WebDavServer>> servers;
    while (servers.size() < profiles)
        servers.push_back(testing::start_webdav_server(testing::DavFlavour::Apache, {.root = dir.path() / "share"}));
    const testing::WebDavServer& server = *servers.front();

    const bench::NoPacing no_pacing;  // no pacing delay for any host

    std::vector<double> program_s, crawled_s, on_disk_s, aria2_s, rclone_s;
    std::size_t round = 0;
    try {
        for (; round < rounds; ++round) {
            const fs::path work = dir.path() / ("round" + std::to_string(round));
            if (peers) aria2_s.push_back(aria2_input_file(server, tree, work / "aria2"));
            fs::remove_all(work / "aria2");
            const JobTimes job = program_job(servers, tree, work / "program");
            program_s.push_back(job.total);
            crawled_s.push_back(job.crawled);
            on_disk_s.push_back(job.on_disk);
            fs::remove_all(work / "program");
            if (peers) rclone_s.push_back(rclone_copy(server, tree, work / "rclone"));
            fs::remove_all(work / "rclone");
            std::printf(
                "round %zu: program %.2f s (scan pass ended %.2f s, all on disk %.2f s; %d ticks, the longest %.2f s; "
                "%zu results dropped, %.2f ms each)",
                round + 1, job.total, job.crawled, job.on_disk, job.ticks, job.longest_tick, job.drops,
                job.drops ? 1e3 * job.drop_seconds / static_cast<double>(job.drops) : 0.0);
            if (peers) std::printf(", aria2c -i %.2f s, rclone copy %.2f s", aria2_s.back(), rclone_s.back());
            std::printf("\n");
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        // The servers and folders end with their owners.
        std::fprintf(stderr, "round %zu failed: %s\n", round + 1, e.what());
        return 1;
    }
    const double p = median(program_s), a = median(aria2_s), r = median(rclone_s);
    std::printf(
        "tree: %zu files of 64 KiB and %zu of 20 MiB (%.0f MiB) on Apache mod_dav_fs (loopback), %zu profile(s), "
        "median of %zu rounds\n",
        small, large, static_cast<double>(tree.bytes) / 1048576.0, profiles, rounds);
    std::printf("%-48s %9s %9s  %s\n", "", "seconds", "MiB/s", "min .. max");
    const double mib = static_cast<double>(tree.bytes * profiles) / 1048576.0;
    const auto line = [&](const char* what, const std::vector<double>& s) {
        std::printf("%-48s %9.2f %9.1f  %s\n", what, median(s), mib / median(s), range_text(s).c_str());
    };
    line("program (sync on .. all on disk and recorded)", program_s);
    std::printf("%-48s %9.2f %9s  %s\n", "  of which: scan pass ended", median(crawled_s), "",
                range_text(crawled_s).c_str());
    std::printf("%-48s %9.2f %9s  %s\n", "  of which: every file complete on disk", median(on_disk_s), "",
                range_text(on_disk_s).c_str());
    if (!peers) return 0;
    line("aria2c -i (the floor)", aria2_s);
    line("rclone copy", rclone_s);
    std::printf("ratio program / aria2c -i:   %.2f  (target <= 1.30)\n", p / a);
    std::printf("ratio program / rclone copy: %.2f  (target < 1.00)\n", p / r);
    return 0;
}
