// The program as a process (the build's loopback variant), under an X display:
//   bench_program start [runs]  from process start to the main window mapped, beside a bare Tk
//                               program (wish) that maps one window; the daemon's start (the
//                               search for stale daemons and the spawn) timed apart
//   bench_program rest [seconds] the program at rest with sync switched on (a click on the sync
//                               button) and nothing to download (its one profile lists an empty
//                               folder): resident memory and CPU over the period, beside the
//                               bare Tk program at rest for the same period
//   bench_program profiles [rounds] [profiles]  the program with 500 profiles whose server
//                               answers every listing with an error, sync switched on (a click)
//                               until every profile has failed and off again, 12 times: resident
//                               memory after each round
// Each run gets a private working directory and XDG folders. The program starts the real daemon
// on port 6800 and ends the daemons of its own file: run under
// `flock /tmp/brisvane-6800.lock` on a shared machine.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "platform/process.h"
#include "support/mini_http_server.h"
#include "sync/daemon.h"

// Last: Xlib defines None, Bool, Status and True as macros.
#include <X11/Xlib.h>

#ifndef BRISVANE_PROGRAM
#error "BRISVANE_PROGRAM must name the program"
#endif
#ifndef BRISVANE_DAEMON_LINK
#error "BRISVANE_DAEMON_LINK must name the daemon link"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private home; `profiles` is the settings' profile list (JSON).
fs::path make_home(const std::string& profiles = "[]") {
    char pattern[] = "/tmp/brisvane-bench-XXXXXX";
    fs::path home = ::mkdtemp(pattern);
    for (const char* sub : {"work", "home", "run", "data", "config"}) fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all);
    std::ofstream(home / "work" / "brisvane_config.json")
        << R"({"first_time_terms_accepted": true, "telemetry_enabled": false, "language": "en_US", "profiles": )"
        << profiles << "}";
    return home;
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& home) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir((home / "work").c_str());
        ::setenv("HOME", (home / "home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void end(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Milliseconds from the start of `argv` to the mapping of a top-level window titled `title`
// (-1 when none came within 30 s); the window in `window` when given.
double time_to_map(Display* display, const std::vector<std::string>& argv, const std::string& title, pid_t& pid,
                   const fs::path& home, Window* window = nullptr) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    const auto started = Clock::now();
    pid = spawn(argv, home);
    while (Clock::now() - started < std::chrono::seconds(30)) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            char* name = nullptr;
            bool match = false;
            if (XFetchName(display, event.xmap.window, &name) && name) {
                match = title == name;
                XFree(name);
            }
            if (match) {
                if (window) *window = event.xmap.window;
                return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int bench_start(int runs) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "no X display" << std::endl;
        return 1;
    }
    const fs::path script = fs::temp_directory_path() / "brisvane-bench-bare.tcl";
    std::ofstream(script) << "wm title . {Bare Tk}\nwm geometry . 1100x850\n";
    std::vector<double> program, bare, daemon_step;
    for (int i = 0; i < runs; ++i) {
        const fs::path home = make_home();
        pid_t pid = 0;
        program.push_back(time_to_map(display, {BRISVANE_PROGRAM}, "Brisvane v1.2.2", pid, home));
        end(pid);
        bare.push_back(time_to_map(display, {"/usr/bin/wish8.6", script.string()}, "Bare Tk", pid, home));
        end(pid);
        // The daemon's start as the program makes it: the search for stale daemons (none run)
        // and the spawn of the daemon (here asked for its version, so it ends at once).
        const auto t0 = Clock::now();
        brisvane::kill_existing_aria2();
        const auto child = brisvane::platform::start_hidden_process(BRISVANE_DAEMON_LINK, {"--version"});
        daemon_step.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ::waitpid(static_cast<pid_t>(child.id), nullptr, 0);
        fs::remove_all(home);
    }
    const double p = median(program), b = median(bare), d = median(daemon_step);
    using brisvane::bench::range_text;
    std::printf("start to main window mapped (median of %d runs)      min .. max\n", runs);
    std::printf("  program, all of it              %8.1f ms   %s\n", p, range_text(program, 1, 1).c_str());
    std::printf("  daemon start inside it          %8.1f ms   %s\n", d, range_text(daemon_step, 1, 1).c_str());
    std::printf("  program, daemon start excluded  %8.1f ms\n", p - d);
    std::printf("  bare Tk program (wish)          %8.1f ms   %s\n", b, range_text(bare, 1, 1).c_str());
    std::printf("  ratio                           %8.2f x  (target <= 3)\n", (p - d) / b);
    XCloseDisplay(display);
    return 0;
}

// utime + stime of a process, in clock ticks; its resident memory in KiB.
void sample(pid_t pid, unsigned long long& ticks, long& rss_kib) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && (fields >> f); ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    ticks = utime + stime;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rss_kib = std::stol(line.substr(6));
}

struct RestFigures {
    double rss_start_mb = 0, rss_end_mb = 0, cpu_s = 0, wall_s = 0;
    double cpu_percent() const { return 100.0 * cpu_s / wall_s; }
};

// Resident memory and CPU of `pid` over `seconds`.
RestFigures sample_rest(pid_t pid, int seconds) {
    unsigned long long t0 = 0, t1 = 0;
    long rss0 = 0, rss1 = 0;
    sample(pid, t0, rss0);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    sample(pid, t1, rss1);
    RestFigures f;
    f.wall_s = std::chrono::duration<double>(Clock::now() - started).count();
    f.cpu_s = static_cast<double>(t1 - t0) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    f.rss_start_mb = rss0 / 1024.0;
    f.rss_end_mb = rss1 / 1024.0;
    return f;
}

// The sync button of the main window at its default size, from the window's top-left corner.
constexpr int kSyncButtonX = 440, kSyncButtonY = 300;

int bench_rest(int seconds) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "no X display" << std::endl;
        return 1;
    }
    // The profile's server: an empty folder.
    brisvane::testing::MiniHttpServer dav([](const brisvane::testing::HttpRequest& r) {
        if (r.method != "PROPFIND") return brisvane::testing::HttpReply{405, "", {}};
        return brisvane::testing::HttpReply{207,
                                            R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response>)"
                                            R"(<D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype>)"
                                            R"(<D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK)"
                                            R"(</D:status></D:propstat></D:response></D:multistatus>)",
                                            {{"Content-Type", "application/xml; charset=utf-8"}}};
    });
    const fs::path home0 = make_home();
    const fs::path home = make_home(R"([{"name": "rest", "webdav_url": ")" + dav.url("/dav/") +
                                    R"(", "username": "", "password": "", "remote_folder": "/", )"
                                    R"("local_download_path": ")" +
                                    (home0 / "local").string() + R"("}])");
    pid_t pid = 0;
    Window window = 0;
    if (time_to_map(display, {BRISVANE_PROGRAM}, "Brisvane v1.2.2", pid, home, &window) < 0) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the layout settles
    brisvane::bench::run_command("xdotool mousemove --window " + std::to_string(window) + " " +
                                 std::to_string(kSyncButtonX) + " " + std::to_string(kSyncButtonY) + " click 1");
    // Sync is on once the crawl lists the profile's folder.
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        for (const auto& r : dav.requests()) listed = listed || r.method == "PROPFIND";
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!listed) {
        std::cerr << "sync could not be switched on: no listing reached the profile's server" << std::endl;
        end(pid);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the update check and first lines settle
    // The program's daemon, sampled over the same period on a thread of its own.
    pid_t daemon = 0;
    std::ifstream(fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(pid) / "children") >> daemon;
    RestFigures daemon_figures;
    std::thread daemon_sampler([&] {
        if (daemon > 0) daemon_figures = sample_rest(daemon, seconds);
    });
    const RestFigures program = sample_rest(pid, seconds);
    daemon_sampler.join();
    end(pid);

    // The bare Tk program that maps one window, at rest for the same period.
    const fs::path script = fs::temp_directory_path() / "brisvane-bench-bare.tcl";
    std::ofstream(script) << "wm title . {Bare Tk}\nwm geometry . 1100x850\n";
    if (time_to_map(display, {"/usr/bin/wish8.6", script.string()}, "Bare Tk", pid, home0) < 0) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const RestFigures bare = sample_rest(pid, seconds);
    end(pid);

    std::printf("at rest for %.0f s                      resident memory (start, end)   CPU\n", program.wall_s);
    std::printf("  program, sync on, no tasks    %8.1f MB, %8.1f MB      %.3f s, %.3f %% of one core\n",
                program.rss_start_mb, program.rss_end_mb, program.cpu_s, program.cpu_percent());
    if (daemon > 0)
        std::printf("  its daemon (a process apart)  %8.1f MB, %8.1f MB      %.3f s, %.3f %% of one core\n",
                    daemon_figures.rss_start_mb, daemon_figures.rss_end_mb, daemon_figures.cpu_s,
                    daemon_figures.cpu_percent());
    std::printf("  bare Tk program (wish)        %8.1f MB, %8.1f MB      %.3f s, %.3f %% of one core\n",
                bare.rss_start_mb, bare.rss_end_mb, bare.cpu_s, bare.cpu_percent());
    std::printf("  (targets for the program: at most 40 MB, under 1 %% of one core)\n");
    fs::remove_all(home);
    fs::remove_all(home0);
    XCloseDisplay(display);
    return 0;
}

// Resident memory of `pid`, in MB.
double rss_mb(pid_t pid) {
    unsigned long long ticks = 0;
    long kib = 0;
    sample(pid, ticks, kib);
    return kib / 1024.0;
}

int bench_profiles(int rounds, int count) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "no X display" << std::endl;
        return 1;
    }
    // Every profile's server: each listing fails (the crawler does not retry an error status).
    std::atomic<int> listings{0};
    brisvane::testing::MiniHttpServer dav([&](const brisvane::testing::HttpRequest& r) {
        if (r.method == "PROPFIND") ++listings;
        return brisvane::testing::HttpReply{500, "", {}};
    });
    dav.set_recording(false);
    const fs::path home0 = make_home();
    std::string profiles = "[";
    for (int i = 0; i < count; ++i) {
        if (i) profiles += ", ";
        profiles += R"({"name": "Failing )" + std::to_string(i) + R"(", "webdav_url": ")" +
                    dav.url("/dav/" + std::to_string(i) + "/") +
                    R"(", "username": "", "password": "", "remote_folder": "/", "local_download_path": ")" +
                    (home0 / "local" / std::to_string(i)).string() + R"("})";
    }
    const fs::path home = make_home(profiles + "]");
    pid_t pid = 0;
    Window window = 0;
    if (time_to_map(display, {BRISVANE_PROGRAM}, "Brisvane v1.2.2", pid, home, &window) < 0) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the layout settles
    const auto click_sync = [&] {
        brisvane::bench::run_command("xdotool mousemove --window " + std::to_string(window) + " " +
                                     std::to_string(kSyncButtonX) + " " + std::to_string(kSyncButtonY) + " click 1");
    };
    std::vector<double> rss;
    for (int round = 1; round <= rounds; ++round) {
        click_sync();  // on: a scan pass over every profile
        const auto started = Clock::now();
        while (listings < count * round && Clock::now() - started < std::chrono::seconds(120))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (listings < count * round) {
            std::cerr << "round " << round << ": " << listings << " listings of " << count * round << std::endl;
            end(pid);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the failures logged and shown
        click_sync();                                          // off
        std::this_thread::sleep_for(std::chrono::seconds(2));
        rss.push_back(rss_mb(pid));
        std::printf("round %2d: %8.2f MB\n", round, rss.back());
        std::fflush(stdout);
    }
    end(pid);
    std::printf(
        "%d failing profiles, sync on until each failed and off, %d rounds: resident memory %.2f MB after "
        "the first round, %.2f MB after the last (%+.2f MB, %+.1f%%; target within 5%%)\n",
        count, rounds, rss.front(), rss.back(), rss.back() - rss.front(), 100.0 * (rss.back() / rss.front() - 1));
    fs::remove_all(home);
    fs::remove_all(home0);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "start";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (what == "start") return bench_start(n > 0 ? n : 10);
    if (what == "rest") return bench_rest(n > 0 ? n : 60);
    if (what == "profiles") return bench_profiles(n > 0 ? n : 12, argc > 3 ? std::max(1, std::atoi(argv[3])) : 500);
    std::cerr << "usage: bench_program start [runs] | rest [seconds] | profiles [rounds] [profiles]" << std::endl;
    return 2;
}
