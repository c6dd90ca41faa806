// Building and destroying 1,000 list rows (a frame with a button, two labels and a small
// button, as the history manager rebuilds on every key stroke) with the widget layer, beside
// the same rows made of plain Tk widgets; and the resident memory of the gallery.
// Run under an X display: xvfb-run -a -s "-screen 0 1600x1200x24" bench_ui_rows
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "ui/toolkit/toolkit.h"

using namespace brisvane::tk;

namespace {

App* g_app = nullptr;
std::shared_ptr<Root> g_root;
constexpr int kRows = 1000;

void layer_rows(benchmark::State& state) {
    auto list = ScrollableFrame::create(*g_root, {.height = 600, .fg_color = {"#FFFFFF", "#2B2B2B"}});
    list->pack({.fill = "both", .expand = true});
    g_app->update();
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            auto row = Frame::create(*list, {.corner_radius = 4, .fg_color = {"#FFFFFF", "#2B2B2B"}});
            row->pack({.fill = "x", .padx = 5, .pady = 2});
            Button::create(*row, {.text = "▶ 📁 Folder " + std::to_string(i) + " (12 files) [1.5 GB]",
                                  .fg_color = Color::transparent(),
                                  .hover_color = {"#D5D8DC", "#2C3E50"},
                                  .text_color = {"#222222", "#FFFFFF"},
                                  .font = {"Segoe UI", 13, "bold"},
                                  .anchor = "w"})
                ->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
            Label::create(
                *row,
                {.text = "2026-12-16 21:00:00", .text_color = {"#666666", "#888888"}, .font = {"Segoe UI", 10, ""}})
                ->pack({.side = "right", .padx = 10});
            Label::create(*row, {.text = "📄 file.bin [1.0 MB]", .text_color = {"#222222", "#FFFFFF"}})
                ->pack({.side = "right", .padx = 10});
            Button::create(*row,
                           {.text = "❌", .width = 25, .height = 20, .fg_color = "#C0392B", .hover_color = "#A93226"})
                ->pack({.side = "right", .padx = 2});
        }
        g_app->update();
        list->destroy_children();
        g_app->update();
    }
    list->destroy();
    g_app->update();
    state.counters["ms_per_1000_rows"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000.0 / kRows,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void plain_tk_rows(benchmark::State& state) {
    App& a = *g_app;
    // The same list a plain Tk program would build: rows in a frame inside a scrolling canvas.
    a.exec({"canvas", ".list", "-background", "#FFFFFF", "-height", 600, "-highlightthickness", 0});
    a.exec({"pack", ".list", "-fill", "both", "-expand", 1});
    a.exec({"frame", ".list.plain", "-background", "#FFFFFF"});
    a.exec({".list", "create", "window", 0, 0, "-anchor", "nw", "-window", ".list.plain"});
    g_app->update();
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            const std::string row = ".list.plain.r" + std::to_string(i);
            a.exec({"frame", row, "-background", "#FFFFFF"});
            a.exec({"pack", row, "-fill", "x", "-padx", 5, "-pady", 2});
            a.exec({"button", row + ".b", "-text", "▶ 📁 Folder " + std::to_string(i) + " (12 files) [1.5 GB]",
                    "-anchor", "w", "-font", "{Noto Sans} -13 bold"});
            a.exec({"pack", row + ".b", "-side", "left", "-fill", "x", "-expand", 1, "-padx", 5});
            a.exec({"label", row + ".t", "-text", "2026-12-16 21:00:00", "-foreground", "#666666"});
            a.exec({"pack", row + ".t", "-side", "right", "-padx", 10});
            a.exec({"label", row + ".n", "-text", "📄 file.bin [1.0 MB]"});
            a.exec({"pack", row + ".n", "-side", "right", "-padx", 10});
            a.exec({"button", row + ".x", "-text", "❌", "-background", "#C0392B"});
            a.exec({"pack", row + ".x", "-side", "right", "-padx", 2});
        }
        g_app->update();
        for (int i = 0; i < kRows; ++i) a.exec({"destroy", ".list.plain.r" + std::to_string(i)});
        g_app->update();
    }
    a.exec({"destroy", ".list"});
    state.counters["ms_per_1000_rows"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000.0 / kRows,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(plain_tk_rows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(layer_rows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            ms[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms;
};

std::string run_gallery(const char* option) {
    std::string cmd = std::string(BRISVANE_GALLERY_PATH) + " " + option;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "n/a";
    char buf[256];
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!App::display_available()) {
        std::cout << "no X display: run under xvfb-run" << std::endl;
        return 0;
    }
    // --no-input-methods: the same with Tk's X input methods off (each X window then skips its
    // input context), to show what the input methods cost both sides.
    bool no_im = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-input-methods") {
            no_im = true;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    {
        App app;
        g_app = &app;
        if (no_im) app.exec({"tk", "useinputmethods", 0});
        g_root = Root::create(app);
        g_root->set_geometry("900x700+0+0");
        app.update();
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_root.reset();
        g_app = nullptr;
    }
    if (reporter.ms.count("layer_rows") && reporter.ms.count("plain_tk_rows")) {
        const double layer = reporter.ms["layer_rows"], plain = reporter.ms["plain_tk_rows"];
        std::printf(
            "\n1,000 rows built, laid out and destroyed: widget layer %.1f ms, plain Tk %.1f ms, ratio %.2fx (target "
            "<= 3x)\n",
            layer, plain, layer / plain);
    }
    std::cout << "gallery:     " << run_gallery("--rss") << std::endl;
    std::cout << "empty Tk app: " << run_gallery("--rss --empty") << std::endl;
    App::finalize();
    return 0;
}
