// Building and destroying 1,000 list rows (a frame with a button, two labels and a small
// button, as a history list rebuilt on every key stroke has) with the widget layer, beside
// the same rows made of plain Tk widgets; refreshing 1,000 task cards with unchanged and with
// changed values (time and Tk calls per refresh); and the resident memory of the gallery.
// Run under an X display: xvfb-run -a -s "-screen 0 1600x1200x24" bench_ui_rows
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/toolkit.h"

using namespace brisvane::tk;

namespace {

// Both globals are set in main before the benchmarks run and cleared after, so every benchmark
// builds under `g_root` and pumps events through `g_app`; none can run outside that block.
App* g_app = nullptr;
std::shared_ptr<Root> g_root;
// The number of rows built per iteration and of task cards refreshed per iteration.
constexpr int kRows = 1000;

// Each iteration builds `kRows` rows, lays them out and maps them with `update()`, then destroys
// them and runs `update()` again, so one iteration's time covers building, layout and teardown of
// the whole list.
void layer_rows(benchmark::State& state) {
    auto list = ScrollableFrame::create(*g_root, {.height = 600, .fg_color = {"#FFFFFF", "#2B2B2B"}});
    list->pack({.fill = "both", .expand = true});
    // Lays out the empty list before timing starts, so its own creation is not charged to the
    // first iteration.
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
        // The second `update()` handles the events the destruction queued inside the timed
        // iteration; without it the next iteration would pay for them.
        list->destroy_children();
        g_app->update();
    }
    list->destroy();
    g_app->update();
    // With `kRows` at 1,000 the value before the flags equals the iteration count; `kIsRate`
    // divides it by the elapsed time and `kInvert` takes the reciprocal, giving the time of one
    // 1,000-row iteration.
    state.counters["ms_per_1000_rows"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000.0 / kRows,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Uses the same `App` as the layer benchmark, but issues raw Tk commands, so the difference
// between the two measures what the widget layer adds.
void plain_tk_rows(benchmark::State& state) {
    App& a = *g_app;
    // The same list a plain Tk program would build: rows in a frame inside a scrolling canvas.
    a.exec({"canvas", ".list", "-background", "#FFFFFF", "-height", 600, "-highlightthickness", 0});
    a.exec({"pack", ".list", "-fill", "both", "-expand", 1});
    a.exec({"frame", ".list.plain", "-background", "#FFFFFF"});
    // Embeds the row frame as a canvas window item at 0,0 anchored north-west, so rows packed into
    // it show inside the canvas.
    a.exec({".list", "create", "window", 0, 0, "-anchor", "nw", "-window", ".list.plain"});
    g_app->update();
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            // Row paths are derived from `i` alone, so the destroy loop can reach each row by the
            // same name, and the next iteration can reuse the names once the old rows are gone.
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
        // Destroying a row frame also destroys its four children, so one `destroy` per row clears
        // the whole row.
        for (int i = 0; i < kRows; ++i) a.exec({"destroy", ".list.plain.r" + std::to_string(i)});
        g_app->update();
    }
    // Removes the canvas and the embedded frame, leaving the root empty for the next benchmark.
    a.exec({"destroy", ".list"});
    state.counters["ms_per_1000_rows"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000.0 / kRows,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A polling refresh of 1,000 task cards (frame, caption, pause button, progress bar, progress
// line) that sets every property again, as a polling refresh does: once with the values the
// cards show, once with every card switching between running and paused.
struct Card {
    std::shared_ptr<Frame> frame;
    std::shared_ptr<Label> caption, info;
    std::shared_ptr<Button> pause;
    std::shared_ptr<ProgressBar> bar;
};

// Sets every property on each call, whether or not the value changed, so the Tk-call counters show
// how many of these calls the widget layer passes on to Tk.
void refresh(Card& c, int i, bool paused) {
    c.frame->set_fg_color(paused ? Color("#FEF9E7", "#3D3522") : Color("#EBF5FB", "#1B2631"));
    c.frame->set_border_color(paused ? Color("#F4D03F", "#B7950B") : Color("#AED6F1", "#2E86C1"));
    c.caption->set_text("📁 Folder " + std::to_string(i) + " (3 files)");
    c.bar->set(paused ? 0.8 : 0.42);
    c.pause->set_text(paused ? "▶️ Resume" : "⏸️ Pause");
    c.pause->set_fg_color(paused ? Color("#0088AA") : Color("#D5D8DC", "#445566"));
    c.info->set_text(paused ? "Progress: 80% | Total: 800.0 / 1000.0 MB | [Paused]"
                            : "Progress: 42% | Total: 294.0 / 700.0 MB | Speed: 1.5 MB/s");
    c.info->set_text_color({"#666666", "#888888"});
}

// With `change` false, every iteration repeats the running values the cards were built with. With
// `change` true, `paused` flips each iteration, so every card alternates between running and
// paused.
void refresh_cards(benchmark::State& state, bool change) {
    auto list = ScrollableFrame::create(*g_root, {.height = 600});
    list->pack({.fill = "both", .expand = true});
    std::vector<Card> cards(kRows);
    for (int i = 0; i < kRows; ++i) {
        Card& c = cards[i];
        c.frame = Frame::create(*list, {.corner_radius = 8, .border_width = 1});
        c.frame->pack({.fill = "x", .padx = 5, .pady = 5});
        c.caption = Label::create(*c.frame, {.text = "...", .font = {"Segoe UI", 13, "bold"}, .anchor = "w"});
        c.caption->pack({.fill = "x", .padx = 10});
        c.pause = Button::create(*c.frame, {.text = "⏸️ Pause", .width = 65, .height = 24});
        c.pause->pack({.side = "right", .padx = {5, 0}});
        c.bar = ProgressBar::create(*c.frame, {.height = 8});
        c.bar->pack({.fill = "x", .padx = 10, .pady = 4});
        c.info = Label::create(*c.frame, {.text = "...", .font = {"Segoe UI", 11, ""}, .anchor = "w"});
        c.info->pack({.fill = "x", .padx = 10, .pady = {2, 6}});
        refresh(c, i, false);
    }
    g_app->update();
    bool paused = false;
    // The snapshot is taken after the cards are built and first laid out, so construction calls
    // are not counted. Each counter is the difference divided by the iteration count.
    const TkCalls before = g_app->tk_calls();
    for (auto _ : state) {
        if (change) paused = !paused;
        for (int i = 0; i < kRows; ++i) refresh(cards[i], i, paused);
        g_app->update();
    }
    const TkCalls after = g_app->tk_calls();
    const double n = static_cast<double>(state.iterations());
    state.counters["tk_changes_per_refresh"] = static_cast<double>(after.changes - before.changes) / n;
    state.counters["tk_queries_per_refresh"] = static_cast<double>(after.queries - before.queries) / n;
    cards.clear();
    list->destroy();
    g_app->update();
}

// `BENCHMARK` registers functions that take only the state, so these wrappers fix the `change`
// argument.
void layer_refresh_unchanged(benchmark::State& state) {
    refresh_cards(state, false);
}
void layer_refresh_all_changed(benchmark::State& state) {
    refresh_cards(state, true);
}

// `UseRealTime` reports wall-clock time, which `RatioReporter` reads. `kMillisecond` makes that
// figure milliseconds.
BENCHMARK(plain_tk_rows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(layer_rows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(layer_refresh_unchanged)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(layer_refresh_all_changed)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Records each run's adjusted real time under its name, cut at the first '/'. This lets main
// compute the layer-to-plain ratio after all runs; a later run with the same name overwrites an
// earlier one.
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

// Runs the gallery program with `option` and returns everything it printed, or "n/a" when `popen`
// fails. The exit status is not checked.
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

// Returns 0 without a display, so a missing display is not reported as a failed run.
int main(int argc, char** argv) {
    if (!App::display_available()) {
        std::cout << "no X display: run under xvfb-run" << std::endl;
        return 0;
    }
    // --no-input-methods: the same with Tk's X input methods off (each X window then skips its
    // input context), to show what the input methods cost both sides.
    bool no_im = false;
    // Removes `--no-input-methods` by shifting the later arguments down one place, so
    // `benchmark::Initialize` sees only its own flags.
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
        // Turned off before any benchmark widget is made, so every window the benchmarks create
        // skips its input context.
        if (no_im) app.exec({"tk", "useinputmethods", 0});
        g_root = Root::create(app);
        g_root->set_geometry("900x700+0+0");
        app.update();
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_root.reset();
        g_app = nullptr;
    }
    // The ratio is printed only when both row benchmarks ran, which is not the case, for example,
    // when a filter selects only one of them.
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
