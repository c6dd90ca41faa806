// The event loop while log lines arrive from other threads, the way the log panel gets them
// (logger -> the in-window log handler -> a posted append to a text box, as the panel does it).
// The window's answer is measured from outside: another X connection sends a _NET_WM_PING to
// the window every 10 ms and waits for Tk's answer (a stalled loop answers late).
//
//   bench_ui_loop rss [rounds] [threads]  resident memory after each round of `threads` threads
//                                         (500) that each log 4 lines over half a second, beside
//                                         the same threads logging nothing (12 rounds each)
//   bench_ui_loop burst [runs]            8,000 lines at once (2,000 threads, 4 lines each): the
//                                         longest and the 99th-percentile ping, the longest time
//                                         the loop spent between two appends (its own stall, seen
//                                         from inside), and the time until the panel shows the
//                                         last line (5 runs)
//   bench_ui_loop long [largest]          one line of 2 MiB and one of 100 MB (none above `largest`
//                                         bytes when given): the logging call,
//                                         the time until the panel shows it, the longest ping and
//                                         the growth of the peak resident memory, beside a line of
//                                         100 bytes
//   bench_ui_loop clock                   the wall clock of Tcl set back 2 s just after a timer of
//                                         200 ms is armed: when Tcl's own timer ("after") and the
//                                         layer's timer fire
// Run under an X display: xvfb-run -a -s "-screen 0 1600x1200x24" bench_ui_loop burst
#include <poll.h>
#include <tcl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "foundation/log_handler.h"
#include "ui/toolkit/toolkit.h"

// Last: Xlib defines None, Bool, Status and True as macros.
#include <X11/Xlib.h>

namespace {

using namespace brisvane;
using Clock = std::chrono::steady_clock;

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// "VmRSS" or "VmHWM" of this process, in MB.
double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size() + 1)) / 1024.0;
    return 0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The log panel as the main window has it: a read-only text box that keeps the last 500 lines
// and shows the end, fed by a handler whose callback posts each line to the loop.
struct Panel {
    tk::App& app;
    std::shared_ptr<tk::TextBox> text;
    std::shared_ptr<PipelineLogHandler> handler;
    std::atomic<long> shown{0};
    // On the loop thread: the longest append, and the longest time between two appends.
    double longest_append = 0, longest_gap = 0, longest_gap_cpu = 0, last_end_cpu = 0;
    Clock::time_point last_end;

    Panel(tk::App& a, tk::Root& root) : app(a) {
        root.set_geometry("1100x850+0+0");
        text = tk::TextBox::create(root, {.height = 80,
                                          .fg_color = {"#F8F9F9", "#111827"},
                                          .text_color = {"#333333", "#10B981"},
                                          .font = {"Consolas", 14, ""}});
        text->pack({.fill = "both", .expand = true, .padx = 8, .pady = {0, 6}});
        text->set_state("disabled");
        handler = std::make_shared<PipelineLogHandler>(
            [this, poster = app.poster()](const std::string& line) { poster([this, line] { append(line); }); });
        add_log_handler(handler);
    }
    ~Panel() { remove_log_handler(handler); }

    void append(const std::string& line) {
        const auto t0 = Clock::now();
        const double cpu0 = thread_cpu_ms();
        if (last_end != Clock::time_point()) {
            const double gap = std::chrono::duration<double, std::milli>(t0 - last_end).count();
            if (gap > longest_gap) {
                longest_gap = gap;
                longest_gap_cpu = cpu0 - last_end_cpu;
            }
        }
        struct Timed {
            Panel& p;
            Clock::time_point t0;
            ~Timed() {
                p.last_end = Clock::now();
                p.last_end_cpu = thread_cpu_ms();
                p.longest_append =
                    std::max(p.longest_append, std::chrono::duration<double, std::milli>(p.last_end - t0).count());
            }
        } timed{*this, t0};
        text->set_state("normal");
        text->insert("end", line + "\n");
        const std::string end = text->index("end-1c");
        if (tk::to_int(end.substr(0, end.find('.'))) > 500) text->delete_text("1.0", "2.0");
        text->see("end");
        text->set_state("disabled");
        ++shown;
    }
};

// Pings the window every `period` from its own X connection and keeps each round trip.
class Pinger {
public:
    Pinger(unsigned long window, std::chrono::milliseconds period) : window_(window), period_(period) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw std::runtime_error("cannot open the display");
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        ping_ = XInternAtom(display_, "_NET_WM_PING", False);
        thread_ = std::thread([this] { run(); });
    }
    ~Pinger() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }
    std::vector<double> round_trips() {
        std::lock_guard lock(mutex_);
        return trips_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        trips_.clear();
    }

private:
    void run() {
        long serial = 0;
        while (!stop_) {
            const auto sent = Clock::now();
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = window_;
            ev.xclient.message_type = protocols_;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(ping_);
            ev.xclient.data.l[1] = ++serial;
            ev.xclient.data.l[2] = static_cast<long>(window_);
            XSendEvent(display_, window_, False, NoEventMask, &ev);
            XFlush(display_);
            bool answered = false;
            while (!answered && !stop_) {
                while (XPending(display_)) {
                    XEvent reply;
                    XNextEvent(display_, &reply);
                    if (reply.type == ClientMessage && reply.xclient.data.l[0] == static_cast<long>(ping_) &&
                        reply.xclient.data.l[1] == serial)
                        answered = true;
                }
                if (answered) break;
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                ::poll(&fd, 1, 5);
            }
            if (!answered) break;
            {
                std::lock_guard lock(mutex_);
                trips_.push_back(ms_since(sent));
            }
            std::this_thread::sleep_until(sent + period_);
        }
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Atom protocols_ = 0, ping_ = 0;
    unsigned long window_;
    std::chrono::milliseconds period_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<double> trips_;
};

unsigned long wrapper_window(tk::App& app) {
    return std::strtoul(app.query({"wm", "frame", "."}).c_str(), nullptr, 0);
}

// Runs the loop until `done` or `limit`.
void run_until(tk::App& app, const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        app.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Starts `threads` threads at once, each logging `lines` lines (nothing when 0), and waits for
// them to end. With `spread`, each thread waits a moment of its own (up to that long) before
// each line, as profile workers that fail one after another do; without, all lines come at once.
void burst(int threads, int lines, std::chrono::milliseconds spread = std::chrono::milliseconds(0)) {
    std::vector<std::thread> all;
    all.reserve(static_cast<std::size_t>(threads));
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t)
        all.emplace_back([&go, t, lines, spread] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < lines; ++i) {
                if (spread.count() > 0) std::this_thread::sleep_for(spread * ((t * 7919 + i * 104729) % 1000) / 1000);
                log_error("Profile 'WebDAV #" + std::to_string(t) + "' failed: listing of https://dav.example.com/f" +
                          std::to_string(i) + "/ answered 503 (Service Unavailable)");
            }
        });
    go = true;
    for (auto& t : all) t.join();
}

int rss(int rounds, int threads) {
    tk::App app;
    auto root = tk::Root::create(app);
    Panel panel(app, *root);
    app.update();
    std::printf("%-8s %16s %16s\n", "round", "logging, MB", "silent, MB");
    std::vector<double> logging, silent;
    for (const int lines : {4, 0}) {
        auto& out = lines ? logging : silent;
        for (int r = 0; r < rounds; ++r) {
            const long before = panel.shown;
            std::thread workers([&] { burst(threads, lines, std::chrono::milliseconds(500)); });
            run_until(
                app, [&] { return panel.shown >= before + threads * lines; }, std::chrono::seconds(120));
            workers.join();
            app.update();
            out.push_back(status_mb("VmRSS:"));
        }
    }
    for (int r = 0; r < rounds; ++r) std::printf("%-8d %16.1f %16.1f\n", r + 1, logging[r], silent[r]);
    std::printf("growth from the first round to the last: logging %+.1f MB (%+.1f%%), silent %+.1f MB (%+.1f%%)\n",
                logging.back() - logging.front(), 100.0 * (logging.back() / logging.front() - 1),
                silent.back() - silent.front(), 100.0 * (silent.back() / silent.front() - 1));
    return 0;
}

// The window with its panel, pinged every 10 ms from the moment `warm` pings have been answered.
struct PingedPanel {
    tk::App app;
    std::shared_ptr<tk::Root> root = tk::Root::create(app);
    Panel panel{app, *root};
    std::unique_ptr<Pinger> pinger;

    explicit PingedPanel(std::size_t warm) {
        app.update();
        pinger = std::make_unique<Pinger>(wrapper_window(app), std::chrono::milliseconds(10));
        run_until(
            app, [&] { return pinger->round_trips().size() >= warm; }, std::chrono::seconds(10));
    }
};

int bursts(int runs) {
    PingedPanel window(20);
    tk::App& app = window.app;
    Panel& panel = window.panel;
    Pinger& pinger = *window.pinger;
    const auto idle = pinger.round_trips();
    std::printf("idle: ping p50 %.2f ms, max %.2f ms (%zu pings)\n", percentile(idle, 0.5),
                *std::max_element(idle.begin(), idle.end()), idle.size());
    std::printf("%-5s %12s %12s %12s %12s %8s\n", "run", "max ms", "p99 ms", "gap ms", "shown ms", "pings");
    std::vector<double> maxes, p99s, shown_ms;
    for (int r = 0; r < runs; ++r) {
        pinger.clear();
        const long before = panel.shown;
        const auto t0 = Clock::now();
        std::thread loggers([] { burst(2000, 4); });
        run_until(
            app, [&] { return panel.shown >= before + 8000; }, std::chrono::seconds(600));
        const double took = ms_since(t0);
        loggers.join();
        const double gap = panel.longest_gap, append = panel.longest_append, gap_cpu = panel.longest_gap_cpu;
        panel.longest_append = panel.longest_gap = panel.longest_gap_cpu = 0;
        panel.last_end = Clock::time_point();
        const auto trips = pinger.round_trips();
        const double mx = trips.empty() ? took : *std::max_element(trips.begin(), trips.end());
        maxes.push_back(mx);
        p99s.push_back(percentile(trips, 0.99));
        shown_ms.push_back(took);
        std::printf("%-5d %12.1f %12.1f %12.1f %12.1f %8zu\n", r + 1, mx, p99s.back(), gap, took, trips.size());
        std::printf("      (the loop thread's CPU time in that gap %.1f ms; longest single append %.1f ms)\n", gap_cpu,
                    append);
    }
    auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char out[96];
        std::snprintf(out, sizeof out, "%.1f / %.1f / %.1f", v.front(), v[v.size() / 2], v.back());
        return std::string(out);
    };
    std::printf("min / median / max over %d runs: longest ping %s ms, p99 %s ms, all shown after %s ms\n", runs,
                spread(maxes).c_str(), spread(p99s).c_str(), spread(shown_ms).c_str());
    return 0;
}

int long_lines(std::size_t largest) {
    PingedPanel window(10);
    tk::App& app = window.app;
    Panel& panel = window.panel;
    Pinger& pinger = *window.pinger;
    std::printf("%-10s %12s %12s %12s %14s\n", "line", "log call ms", "shown ms", "max ping ms", "peak RSS +MB");
    for (const std::size_t size : {std::size_t(100), std::size_t(2) << 20, std::size_t(100) << 20}) {
        if (size > largest) break;
        std::string line = "skipped: on another server: https://other.example.com/";
        while (line.size() < size) line += "very-long-folder-name/";
        line.resize(size);
        app.update();
        reset_peak();
        const double peak0 = status_mb("VmHWM:");
        pinger.clear();
        const long before = panel.shown;
        const auto t0 = Clock::now();
        double call_ms = 0;
        std::thread writer([&] {
            const auto c0 = Clock::now();
            log_warning(line);
            call_ms = ms_since(c0);
        });
        run_until(
            app, [&] { return panel.shown > before; }, std::chrono::seconds(1200));
        const double took = ms_since(t0);
        writer.join();
        app.update();
        const auto trips = pinger.round_trips();
        const double mx = trips.empty() ? took : *std::max_element(trips.begin(), trips.end());
        std::printf("%-10zu %12.1f %12.1f %12.1f %14.1f\n", size, call_ms, took, mx, status_mb("VmHWM:") - peak0);
    }
    return 0;
}

// Tcl's wall clock, moved by an offset that the probe sets.
std::atomic<long long> g_offset_us{0};
Tcl_GetTimeProc* g_get = nullptr;
Tcl_ScaleTimeProc* g_scale = nullptr;
ClientData g_data = nullptr;

void shifted_time(Tcl_Time* time, ClientData) {
    g_get(time, g_data);
    const long long us = static_cast<long long>(time->sec) * 1000000 + time->usec + g_offset_us.load();
    time->sec = static_cast<long>(us / 1000000);
    time->usec = static_cast<long>(us % 1000000);
}

int clock_step() {
    tk::App app;
    auto root = tk::Root::create(app);
    app.update();
    Tcl_QueryTimeProc(&g_get, &g_scale, &g_data);
    Tcl_SetTimeProc(&shifted_time, g_scale, nullptr);
    double layer_ms = -1, tcl_ms = -1;
    const auto t0 = Clock::now();
    app.after(200, [&] { layer_ms = ms_since(t0); });
    const std::string done = app.create_command([&](const std::vector<std::string>&) {
        tcl_ms = ms_since(t0);
        return std::string();
    });
    app.exec({"after", "200", done});
    g_offset_us = -2'000'000;  // the wall clock set back 2 s
    run_until(
        app, [&] { return layer_ms >= 0 && tcl_ms >= 0; }, std::chrono::seconds(30));
    Tcl_SetTimeProc(g_get, g_scale, g_data);
    std::printf(
        "timer of 200 ms, wall clock set back 2 s once armed: layer's timer fired after %.0f ms, "
        "Tcl's \"after\" after %.0f ms\n",
        layer_ms, tcl_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "burst";
    if (mode == "rss") return rss(argc > 2 ? std::atoi(argv[2]) : 12, argc > 3 ? std::atoi(argv[3]) : 500);
    if (mode == "burst") return bursts(argc > 2 ? std::atoi(argv[2]) : 5);
    if (mode == "long") return long_lines(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::size_t(100) << 20);
    if (mode == "clock") return clock_step();
    std::fprintf(stderr, "usage: bench_ui_loop rss|burst|long|clock\n");
    return 2;
}
