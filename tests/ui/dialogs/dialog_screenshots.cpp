// Screenshots of the secondary windows in both themes, with a long history of non-ASCII names:
//   dialog_screenshots <folder>   (under an X display; scripts/dialog-screenshots.sh runs it)
// Each window is shown in a working directory of its own, so no settings or history file of
// the user's is read or written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "foundation/settings.h"
#include "i18n/languages.h"
#include "ui/dialogs/advanced_settings.h"
#include "ui/dialogs/history_viewer.h"
#include "ui/toolkit/toolkit.h"

using namespace brisvane;

namespace {

// Builds 881 records: each of the 4 roots gets 4 sub-folders of 40 files three levels deep plus 60
// files directly under it, and one loose file is added at the end; every URL differs, so no insert
// replaces another.
HistoryMap long_history() {
    const std::vector<std::string> roots = {"remote.php", "Фильмы", "写真", "Musik & Hörbücher"};
    const std::vector<std::string> subs = {"dav", "2024 — отпуск", "東京タワー", "Ω"};
    const std::vector<std::string> names = {
        "一个非常长的文件名称，用来检查行在窗口中如何截断显示出来的效果.mkv",
        "Документ.pdf",
        "ファイル 📄.txt",
        "Été à Paris (copie).jpg",
        "README",
        "música_ñandú.flac",
    };
    HistoryMap history;
    long long n = 0;
    for (std::size_t r = 0; r < roots.size(); ++r) {
        for (std::size_t s = 0; s < subs.size(); ++s) {
            for (int i = 0; i < 40; ++i, ++n) {
                // For example r=1, s=2, i=7 gives "Фильмы/東京タワー/deeper/7-Документ.pdf", since 7 %
                // 6 picks names[1].
                const std::string path = roots[r] + "/" + subs[s] + "/deeper/" + std::to_string(i) + "-" +
                                         names[static_cast<std::size_t>(i) % names.size()];
                const std::string url = "https://dav.example/" + path;
                // The counter n runs across both inner loops, so timestamps only grow: nested
                // files are an hour apart, direct ones a minute apart; for n=3 the size is 3 *
                // 7919 = 23757 bytes.
                Json record = make_history_record(url, 1'790'000'000.0 + static_cast<double>(n) * 3600,
                                                  (n * 7919) % 5'000'000'000LL)
                                  .to_json();
                // Only these nested records get rel_path set on their JSON after
                // make_history_record; the direct records below keep what make_history_record
                // gives them.
                record["rel_path"] = path;
                history.insert_or_assign(url, record);
            }
        }
        for (int i = 0; i < 60; ++i, ++n) {
            const std::string path =
                roots[r] + "/" + names[static_cast<std::size_t>(i) % names.size()] + "-" + std::to_string(i);
            history.insert_or_assign("https://dav.example/" + path,
                                     make_history_record("https://dav.example/" + path,
                                                         1'790'000'000.0 + static_cast<double>(n) * 60, n * 1024));
        }
    }
    // Oldest record of all, size 0, with no folder in its path.
    history.insert_or_assign("https://dav.example/loose-file.zip",
                             make_history_record("https://dav.example/loose-file.zip", 1'700'000'000.0, 0));
    return history;
}

// `records` files under 300 root folders, 2.1 GB each.
HistoryMap history_of(int records) {
    // i % 300 spreads the records over 300 roots; i keeps each URL unique and the timestamps one
    // second apart.
    HistoryMap history;
    for (int i = 0; i < records; ++i) {
        const std::string path = "root" + std::to_string(i % 300) + "/sub/file" + std::to_string(i) + ".bin";
        const std::string url = "https://dav.example/" + path;
        history.insert_or_assign(url, make_history_record(url, 1'790'000'000.0 + i, 2'266'666'666LL));
    }
    return history;
}

// Every getter returns zero or empty and every setter drops its input, so the engine can be built
// without the main window's speed widgets.
class NoSpeedControls : public SpeedControls {
public:
    double slider_value() const override { return 0; }
    void set_slider_value(double) override {}
    std::string entry_text() const override { return {}; }
    void set_entry_text(const std::string&) override {}
    void set_schedule_status(const std::string&, const std::optional<ScheduleLabelState>&) override {}
};

void shoot(tk::App& app, tk::Window& window, const std::filesystem::path& file) {
    // Twenty update passes let pending geometry and drawing settle before the screen is read.
    for (int i = 0; i < 20; ++i) app.update();
    // The whole screen, cut to the window (placed at the top left): what a user sees of it.
    const std::string size = std::to_string(window.width()) + "x" + std::to_string(window.height());
    // Uses ImageMagick's import on the root window; the crop starts at 0,0, so it matches only a
    // window placed at the top left, and +repage drops the crop offset from the saved image; a
    // failed capture is reported and the run goes on.
    const std::string command = "import -window root -crop " + size + "+0+0 +repage '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) std::cerr << "failed: " << command << "\n";
    else std::cout << file.string() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: dialog_screenshots <folder>\n";
        return 2;
    }
    // Made absolute before the working directory changes, so a relative folder argument still
    // points where the caller meant.
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(out);
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "brisvane-dialog-shots";
    std::filesystem::create_directories(work);
    // The settings and history files are opened by bare name, so they land in this scratch
    // directory.
    std::filesystem::current_path(work);

    tk::App app;
    auto root = tk::Root::create(app);
    // The root sits far from the top left so it stays out of every cropped capture.
    root->set_geometry("200x100+1300+1000");
    for (const char* theme : {"Light", "Dark"}) {
        app.set_appearance_mode(theme);
        // A fresh state per theme, so expansions, searches and schedule changes from the first
        // theme do not carry over.
        AppState state(ConfigRecord::from_json({{"language", "en_US"}}), long_history(), "http://127.0.0.1:9/jsonrpc");
        const TextLookup tr = TextLookup::for_language("en_US");
        const std::string mode = std::string(theme) == "Dark" ? "dark" : "light";
        {
            auto window = HistoryViewerWindow::create(
                *root, state, state.downloaded_history, [] {}, tr);
            window->set_geometry("880x650+0+0");
            shoot(app, *window, out / ("history-" + mode + "-folded.png"));
            // Nodes are keyed by root name, and sub-folders by "root/sub".
            window->toggle_node("Фильмы");
            window->toggle_node("Фильмы/東京タワー");
            shoot(app, *window, out / ("history-" + mode + "-expanded.png"));
            window->scroll_frame->scroll(1400);
            shoot(app, *window, out / ("history-" + mode + "-scrolled.png"));
            // Only "été" remains after the clear; render_items is called directly because no key
            // event is generated here to refresh the list.
            window->entry_search->insert(0, "ПАРИЖ");
            window->entry_search->clear();
            window->entry_search->insert(0, "été");
            window->render_items();
            window->scroll_frame->scroll_to(0);
            shoot(app, *window, out / ("history-" + mode + "-search.png"));
            // 750x450 is the window's minimum size.
            window->set_geometry("750x450+0+0");
            shoot(app, *window, out / ("history-" + mode + "-smallest.png"));
            window->destroy();
        }
        {
            // The summary of a long history at the first and the smallest size, in two languages.
            AppState big(ConfigRecord::from_json({{"language", "en_US"}}), history_of(100'000),
                         "http://127.0.0.1:9/jsonrpc");
            for (const char* language : {"en_US", "ru_RU"}) {
                auto window = HistoryViewerWindow::create(
                    *root, big, big.downloaded_history, [] {}, TextLookup::for_language(language));
                for (const char* size : {"880x650", "750x450"}) {
                    window->set_geometry(std::string(size) + "+0+0");
                    shoot(app, *window, out / ("history-" + mode + "-100000-" + language + "-" + size + ".png"));
                }
                window->destroy();
            }
        }
        {
            // The dialog on an engine whose daemon and main-window controls are not there:
            // showing it calls neither.
            NoSpeedControls controls;
            SyncEngine engine(state, state.aria2, controls, default_engine_services(state));
            state.config_data.change_unsaved([](ConfigRecord& config) {
                // Set before the dialog is made so it shows a schedule mode and start hour instead
                // of the defaults.
                config.set(settings::schedule_active_mode, std::string("B"));
                config.set(settings::daily_start_h, std::string("7"));
            });
            auto dialog = AdvancedSettingsDialog::create(*root, state, engine, tr);
            dialog->set_geometry("+0+0");
            shoot(app, *dialog, out / ("advanced-" + mode + ".png"));
            dialog->destroy();
            for (const auto& [code, label] : LANGUAGE_LABELS) {
                // en_US was already shot above with tr, under a file name without a language code.
                if (code == "en_US") continue;
                auto other =
                    AdvancedSettingsDialog::create(*root, state, engine, TextLookup::for_language(std::string(code)));
                other->set_geometry("+0+0");
                shoot(app, *other, out / ("advanced-" + mode + "-" + std::string(code) + ".png"));
                other->destroy();
            }
        }
    }
    root->destroy();
    // The process leaves the scratch directory before removing it, so its working directory is not
    // a deleted one.
    std::filesystem::current_path(out);
    std::filesystem::remove_all(work);
    return 0;
}
