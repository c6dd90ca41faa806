// The download-history manager through its real widgets: the folder tree, the search filter,
// paging, deletions (and the lock the scan threads rely on), retention, and histories with odd
// records.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "dialog_fixture.h"
#include "foundation/clock.h"
#include "i18n/languages.h"
#include "ui/dialogs/history_viewer.h"

namespace brisvane::testing {
namespace {

constexpr double kNow = 1'800'000'000;

Json rec(const std::string& url, const std::string& rel_path, double ts, long long size = 0,
         const std::string& time = "") {
    Json r = {{"url", url},
              {"completed_time", time.empty() ? "t" + std::to_string(static_cast<long long>(ts)) : time},
              {"timestamp", ts},
              {"size_bytes", size},
              {"rel_path", rel_path}};
    return r;
}

HistoryMap history_of(const std::vector<Json>& records) {
    HistoryMap h;
    for (const Json& r : records) h.insert_or_assign(r["url"].get<std::string>(), r);
    return h;
}

class HistoryViewer : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        set_wall_clock([] { return kNow; });
    }
    void TearDown() override {
        window_.reset();
        DialogTest::TearDown();
        set_wall_clock(nullptr);
    }

    HistoryViewerWindow& open(HistoryMap history, const Json& config = Json::object()) {
        AppState& state = make_state(config, std::move(history));
        window_ = HistoryViewerWindow::create(
            *root_, state, state.downloaded_history,
            [this] {
                ++saves_;
                save_history(state_->downloaded_history);
            },
            lookup());
        tk_->update();
        return *window_;
    }

    // The texts of each row in view, top to bottom.
    std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> out;
        for (const auto& [index, widget] : window_->scroll_frame->shown_rows()) out.push_back(texts(*widget));
        return out;
    }
    // The first text of each row in view (fold buttons show the folder, file rows the name).
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& row : rows()) out.push_back(row.empty() ? "" : row.back());
        return out;
    }
    // The row in view that has a text starting with `prefix`.
    std::shared_ptr<tk::Widget> row(const std::string& prefix) {
        for (const auto& [index, widget] : window_->scroll_frame->shown_rows())
            for (const std::string& t : texts(*widget))
                if (t.rfind(prefix, 0) == 0) return widget;
        return nullptr;
    }
    void press(const std::string& row_prefix, const std::string& button_prefix) {
        tk_->update();  // what was just made is shown
        auto r = row(row_prefix);
        ASSERT_TRUE(r) << "no row " << row_prefix;
        auto b = button(*r, button_prefix);
        ASSERT_TRUE(b) << "no button " << button_prefix << " in row " << row_prefix;
        click(*b);
    }
    std::vector<std::string> urls() {
        std::vector<std::string> out;
        for (const auto& [url, r] : std::as_const(state_->downloaded_history)) out.push_back(url);
        return out;
    }
    std::vector<std::string> file_urls() {
        std::vector<std::string> out;
        const Json file = read_json(HISTORY_FILE);
        for (const auto& [url, r] : file.items()) out.push_back(url);
        return out;
    }

    // The titles of every row, scrolling through the whole list.
    std::vector<std::string> all_titles() {
        tk::VirtualList& list = *window_->scroll_frame;
        list.scroll_to(0);
        tk_->update();
        std::map<std::size_t, std::string> seen;
        while (true) {
            const auto shown = list.shown_rows();
            for (const auto& [index, widget] : shown) {
                const auto t = texts(*widget);
                seen[index] = t.empty() ? "" : t.back();
            }
            if (shown.empty() || shown.back().first + 3 >= list.row_count() ||
                shown.back().first == shown.front().first)
                break;
            list.scroll_to_row(shown.back().first);
            tk_->update();
        }
        list.scroll_to(1.0);
        tk_->update();
        for (const auto& [index, widget] : list.shown_rows()) {
            const auto t = texts(*widget);
            seen[index] = t.empty() ? "" : t.back();
        }
        std::vector<std::string> out;
        for (auto& [index, title] : seen) out.push_back(std::move(title));
        return out;
    }
    bool history_dict_equal(const HistoryMap& expected) { return state_->downloaded_history == expected; }

    std::shared_ptr<HistoryViewerWindow> window_;
    int saves_ = 0;
};

TEST_F(HistoryViewer, WindowAndTopBarAsBuilt) {
    auto& w = open({}, {{"history_retention_days", 7}});
    EXPECT_EQ(w.title(), "📜 History Manager");
    EXPECT_TRUE(w.topmost());
    EXPECT_EQ(tk_->call({"wm", "minsize", w.path()}), "750 450");
    EXPECT_TRUE(w.entry_search->placeholder_shown());
    EXPECT_EQ(w.opt_retention->values(), (std::vector<std::string>{"Forever", "7 Days", "30 Days"}));
    EXPECT_EQ(w.opt_retention->get(), "7 Days");
    // An empty history: the one "no result" row, and the summary of nothing.
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"No history found"}}));
    EXPECT_EQ(w.lbl_count->text(), "Total 0 profiles/roots | 0 files");
    EXPECT_EQ(saves_, 0);
    EXPECT_FALSE(std::filesystem::exists(HISTORY_FILE));
    EXPECT_FALSE(std::filesystem::exists(CONFIG_FILE));
}

// The summary shares the top bar with the search field and the retention menu: at the window's
// first size and at its smallest, in every language, it is shown whole (a number cut at its
// start reads as another number).
TEST_F(HistoryViewer, SummaryIsShownWhole) {
    auto history_of_size = [](int records) {
        HistoryMap h;
        for (int i = 0; i < records; ++i) {
            const std::string path = "root" + std::to_string(i % 300) + "/sub/f" + std::to_string(i);
            h.insert_or_assign("https://h/" + path, rec("https://h/" + path, path, 1000 + i, 2'266'666'666LL));
        }
        return h;
    };
    const struct {
        int records;
        std::vector<std::string_view> languages;
        const char* en_summary;
    } cases[] = {
        {1'000,
         {"en_US", "es_ES", "pt_BR", "ru_RU", "uk_UA", "ms_MY"},
         "Total 300 profiles/roots | 1000 files |  [2111.00 GB]"},
        {100'000,
         {"en_US", "zh_TW", "ja_JP", "ko_KR", "id_ID", "zh_CN", "ru_RU"},
         "Total 300 profiles/roots | 100000 files |  [211099.78 GB]"},
    };
    for (const auto& c : cases) {
        const HistoryMap history = history_of_size(c.records);
        for (std::string_view language : c.languages) {
            lang_ = std::string(language);
            for (const char* size : {"880x650", "750x450"}) {
                auto& w = open(history);
                w.set_geometry(size);
                for (int i = 0; i < 5; ++i) tk_->update();
                const std::string where = lang_ + " " + size + " " + std::to_string(c.records);
                if (lang_ == "en_US") {
                    EXPECT_EQ(w.lbl_count->text(), c.en_summary);
                }
                // The text inside its label (Tk's box of a text item reaches one pixel past the
                // glyphs), the label inside the bar, the bar inside the window.
                const tk::Label& label = *w.lbl_count;
                const auto box = tk_->split_list(tk_->call({label.path(), "bbox", "bv_text"}));
                ASSERT_EQ(box.size(), 4u) << where;
                EXPECT_GE(std::stoi(box[0]), -1) << where;
                EXPECT_GE(std::stoi(box[1]), -1) << where;
                EXPECT_LE(std::stoi(box[2]), label.width() + 1) << where;
                EXPECT_LE(std::stoi(box[3]), label.height() + 1) << where;
                const tk::Widget& bar = *label.parent();
                const int x = std::stoi(tk_->call({"winfo", "x", label.path()}));
                EXPECT_GE(x, 0) << where;
                EXPECT_LE(x + label.width(), bar.width()) << where;
                EXPECT_LE(label.height(), bar.height()) << where;
                EXPECT_LE(bar.width(), w.width()) << where;
                w.destroy();
            }
        }
    }
}

TEST_F(HistoryViewer, RetentionMenuShowsTheStoredValueWithoutChoosing) {
    const struct {
        Json stored;
        const char* shown;
    } cases[] = {{0, "Forever"},  {7, "7 Days"},   {30, "30 Days"}, {-1, "Forever"},
                 {14, "30 Days"}, {7.0, "7 Days"}, {"7", "Forever"}};
    for (const auto& c : cases) {
        auto& w = open({}, {{"history_retention_days", c.stored}});
        EXPECT_EQ(w.opt_retention->get(), c.shown) << c.stored.dump();
        w.destroy();
    }
    EXPECT_FALSE(std::filesystem::exists(CONFIG_FILE));
}

TEST_F(HistoryViewer, PathsMakeTwoLevelsOfFolders) {
    auto& w = open(history_of({rec("u1", "a.txt", 10, 1024), rec("u2", "A/a.txt", 20, 2048), rec("u3", "A/B/a.txt", 30),
                               rec("u4", "A/B/C/D/a.txt", 40, 5)}));
    // Roots newest first: A (newest 40) before Root (10); sizes and counts include sub-folders.
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 A (3 files) [2.0 KB]", "▶ 📁 Root (1 files) [1.0 KB]"}));
    EXPECT_EQ(rows()[0], (std::vector<std::string>{"t40", "🗑️ Clear", "▶ 📁 A (3 files) [2.0 KB]"}));
    EXPECT_EQ(w.lbl_count->text(), "Total 2 profiles/roots | 4 files |  [3.0 KB]");

    press("▶ 📁 A", "▶ 📁 A");
    EXPECT_EQ(titles(), (std::vector<std::string>{"▼ 📁 A (3 files) [2.0 KB]", "▶ 📂 B (2 files) [5 B]",
                                                  "📄 a.txt [2.0 KB]", "▶ 📁 Root (1 files) [1.0 KB]"}));
    press("▶ 📂 B", "▶ 📂 B");
    // Everything below B is listed flat under its file name, newest first.
    EXPECT_EQ(rows()[2], (std::vector<std::string>{"t40", "❌", "📄 a.txt [5 B]"}));
    EXPECT_EQ(rows()[3], (std::vector<std::string>{"t30", "❌", "📄 a.txt"}));
    EXPECT_EQ(w.expanded_nodes, (std::set<std::string>{"A", "A/B"}));
    // Folding the root hides the sub-folder; it comes back expanded.
    press("▼ 📁 A", "▼ 📁 A");
    EXPECT_EQ(titles().size(), 2u);
    press("▶ 📁 A", "▶ 📁 A");
    EXPECT_EQ(titles()[1], "▼ 📂 B (2 files) [5 B]");
}

TEST_F(HistoryViewer, TiesKeepMapOrder) {
    auto& w = open(history_of({rec("u1", "X/f1", 5, 0, "first"), rec("u2", "X/f2", 5, 0, "second"),
                               rec("u3", "Y/S/g", 5), rec("u4", "Y/h", 5), rec("u5", "Z/i", 5)}));
    // Equal newest timestamps: roots in the order of first sight, X shows its first record's time.
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 X (2 files)", "▶ 📁 Y (2 files)", "▶ 📁 Z (1 files)"}));
    EXPECT_EQ(rows()[0][0], "first");
    // A sub-folder and a file with equal timestamps: the sub-folder first.
    w.toggle_node("Y");
    EXPECT_EQ(titles()[2], "▶ 📂 S (1 files)");
    EXPECT_EQ(titles()[3], "📄 h");
}

TEST_F(HistoryViewer, SearchIsAPlainSubstringOfTheLowerCasedPath) {
    auto& w = open(history_of({rec("u1", "A/B/C/x.bin", 1), rec("u2", "Films/Été.MKV", 2), rec("u3", "a+b/[1].*", 3),
                               rec("u4", "Q/what?.txt", 4)}));
    const struct {
        const char* query;
        std::vector<std::string> roots;
    } cases[] = {
        {"   ", {"Q", "a+b", "Films", "A"}},  // blanks filter nothing
        {"b/c", {"A"}},                       // across segments
        {"ÉTÉ.mkv", {"Films"}},               // any letter case, also beyond ASCII
        {"[1]", {"a+b"}},                     // no pattern characters: text as it is
        {".*", {"a+b"}},
        {"a+b", {"a+b"}},
        {"?", {"Q"}},
        {"*.txt", {}},
        {"(", {}},
        {"binfilms", {}},  // never across two records' paths
    };
    for (const auto& c : cases) {
        clear_entry(*w.entry_search);
        type(*w.entry_search, c.query);
        std::vector<std::string> roots;
        for (const std::string& t : titles())
            if (const std::string icon = "▶ 📁 "; t.rfind(icon, 0) == 0)
                roots.push_back(t.substr(icon.size(), t.find(" (") - icon.size()));
        EXPECT_EQ(roots, c.roots) << c.query;
        if (c.roots.empty()) {
            EXPECT_EQ(titles(), (std::vector<std::string>{"No history found"})) << c.query;
            EXPECT_EQ(w.lbl_count->text(), "Total 0 profiles/roots | 0 files") << c.query;
        }
    }
    // A path that holds the text twice is one file.
    clear_entry(*w.entry_search);
    type(*w.entry_search, "b");
    EXPECT_EQ(titles().back(), "▶ 📁 A (1 files)");
}

TEST_F(HistoryViewer, PagingShowsFiftyEntriesThenFiftyMorePerPress) {
    std::vector<Json> records;
    for (int i = 0; i < 51; ++i) records.push_back(rec("u" + std::to_string(i), "R/f" + std::to_string(i), 100 + i));
    // S holds 55 sub-folders of two files each: a sub-folder is one entry, whatever it holds.
    for (int i = 0; i < 55; ++i)
        for (int j = 0; j < 2; ++j)
            records.push_back(rec("s" + std::to_string(i) + "-" + std::to_string(j),
                                  "S/d" + std::to_string(i) + "/g" + std::to_string(j), 10 - j));
    auto& w = open(history_of(records));
    w.toggle_node("R");
    std::vector<std::string> all = all_titles();
    ASSERT_EQ(all.size(), 53u);  // R, 50 files, the load-more button, S
    EXPECT_EQ(all[1], "📄 f50");
    EXPECT_EQ(all[50], "📄 f1");
    EXPECT_EQ(all[51], "Load More (1 left)...");
    press("Load More", "Load More");
    EXPECT_EQ(w.folder_visible_limits.at("R"), 100u);
    all = all_titles();
    ASSERT_EQ(all.size(), 53u);
    EXPECT_EQ(all[51], "📄 f0");

    // A root that a search hides comes back expanded, with its raised limit.
    type(*w.entry_search, "S/");
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 S (110 files)"}));
    w.toggle_node("S");
    w.toggle_node("S/d7");
    all = all_titles();
    ASSERT_EQ(all.size(), 1u + 50 + 2 + 1);  // S, 50 sub-folders, d7's two files, the button
    EXPECT_EQ(all[8], "▼ 📂 d7 (2 files)");
    EXPECT_EQ(all[9], "📄 g0");
    EXPECT_EQ(all[10], "📄 g1");
    EXPECT_EQ(all.back(), "Load More (5 left)...");
    clear_entry(*w.entry_search);
    all = all_titles();
    EXPECT_EQ(all[0], "▼ 📁 R (51 files)");
    EXPECT_EQ(all[51], "📄 f0");
    EXPECT_EQ(all[52], "▼ 📁 S (110 files)");
}

TEST_F(HistoryViewer, AnExpandedSubFolderListsAllItsFiles) {
    std::vector<Json> records;
    for (int i = 0; i < 500; ++i)
        records.push_back(rec("u" + std::to_string(i), "R/S/deep/f" + std::to_string(i), i % 7));
    auto& w = open(history_of(records));
    w.toggle_node("R");
    w.toggle_node("R/S");
    const std::vector<std::string> all = all_titles();
    ASSERT_EQ(all.size(), 502u);
    // Newest first; equal timestamps in map order.
    EXPECT_EQ(all[2], "📄 f6");
    EXPECT_EQ(all[3], "📄 f13");
    EXPECT_EQ(all[501], "📄 f497");
}

TEST_F(HistoryViewer, DeletingOneFile) {
    auto& w = open(history_of({rec("u1", "A/x", 1), rec("u2", "A/y", 2), rec("u3", "B/z", 3)}));
    w.toggle_node("A");
    press("📄 x", "❌");
    EXPECT_EQ(urls(), (std::vector<std::string>{"u2", "u3"}));
    EXPECT_EQ(file_urls(), (std::vector<std::string>{"u2", "u3"}));
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(titles()[1], "▼ 📁 A (1 files)");
    EXPECT_FALSE(row("📄 x"));

    // A row shown before the history was emptied elsewhere: its button does nothing at all.
    {
        std::lock_guard lock(state_->data_lock);
        state_->downloaded_history.clear();
    }
    press("📄 y", "❌");
    EXPECT_EQ(saves_, 1);
    EXPECT_TRUE(row("📄 y"));
}

TEST_F(HistoryViewer, ClearingARootTakesExactlyWhatItsRenderingListed) {
    auto& w = open(history_of(
        {rec("u1", "A/keep/1.txt", 1), rec("u2", "A/x/2.bin", 2), rec("u3", "A/3.bin", 3), rec("u4", "B/4.bin", 4)}));
    // With a search text: only the records under A that it matched, collapsed or not.
    type(*w.entry_search, "BIN");
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 B (1 files)", "▶ 📁 A (2 files)"}));
    press("▶ 📁 A", "🗑️");
    EXPECT_EQ(urls(), (std::vector<std::string>{"u1", "u4"}));
    EXPECT_EQ(file_urls(), (std::vector<std::string>{"u1", "u4"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 B (1 files)"}));
    clear_entry(*w.entry_search);
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 B (1 files)", "▶ 📁 A (1 files)"}));

    // A record added after the rendering (a download finished meanwhile) stays, and is saved.
    {
        std::lock_guard lock(state_->data_lock);
        state_->downloaded_history.insert_or_assign("u5", rec("u5", "A/new.bin", 5));
    }
    press("▶ 📁 A", "🗑️");
    EXPECT_EQ(urls(), (std::vector<std::string>{"u4", "u5"}));
    EXPECT_EQ(file_urls(), (std::vector<std::string>{"u4", "u5"}));

    // Pressed after the history was emptied elsewhere: nothing to remove, but saved and shown.
    const int saves = saves_;
    {
        std::lock_guard lock(state_->data_lock);
        state_->downloaded_history.clear();
    }
    press("▶ 📁 B", "🗑️");
    EXPECT_EQ(saves_, saves + 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"No history found"}));
    EXPECT_EQ(read_file(HISTORY_FILE), "{}");
}

// The scan threads read the history map under the data lock: every write of the window waits
// for a reader that holds it.
TEST_F(HistoryViewer, WritesOfTheMapWaitForAReaderHoldingTheLock) {
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"delete one", [this] { press("📄 x", "❌"); }},
        {"clear root", [this] { press("▼ 📁 A", "🗑️"); }},
        {"retention", [this] { window_->opt_retention->choose(1); }},
    };
    for (const auto& c : cases) {
        save_history(history_of({rec("u1", "A/x", kNow - 10 * 86400), rec("u2", "A/y", kNow)}));
        auto& w = open(load_history(0));
        w.toggle_node("A");
        std::mutex m;
        std::condition_variable cv;
        bool holding = false;
        std::size_t before = 0, after = 0;
        std::thread reader([&] {
            std::lock_guard lock(state_->data_lock);
            before = state_->downloaded_history.size();
            {
                std::lock_guard l(m);
                holding = true;
            }
            cv.notify_one();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            after = state_->downloaded_history.size();
        });
        {
            std::unique_lock l(m);
            cv.wait(l, [&] { return holding; });
        }
        c.act();
        reader.join();
        EXPECT_EQ(after, before) << c.name;
        EXPECT_LT(state_->downloaded_history.size(), before) << c.name;
        w.destroy();
    }
}

// The window does not watch the map: what changed elsewhere shows at its next rendering, any
// key released in the search field being one.
TEST_F(HistoryViewer, ChangesMadeElsewhereShowAtTheNextRendering) {
    auto& w = open(history_of({rec("u1", "A/x", 1)}));
    const auto elsewhere = [this](const std::function<void(HistoryMap&)>& change) {
        std::lock_guard lock(state_->data_lock);
        change(state_->downloaded_history);
    };
    elsewhere([](HistoryMap& h) { h.insert_or_assign("u2", rec("u2", "A/y", 2)); });
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 A (1 files)"}));  // not yet
    type(*w.entry_search, " ");
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 A (2 files)"}));
    // A record replaced in place (a file downloaded again) is placed anew.
    elsewhere([](HistoryMap& h) { h.insert_or_assign("u1", rec("u1", "B/x", 3)); });
    type(*w.entry_search, " ");
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 B (1 files)", "▶ 📁 A (1 files)"}));
    elsewhere([](HistoryMap& h) {
        Json r = h.at("u2").to_json();
        r["rel_path"] = "C/y";
        h.at("u2") = r;
    });
    w.toggle_node("C");
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 B (1 files)", "▼ 📁 C (1 files)", "📄 y"}));
    elsewhere([](HistoryMap& h) { h.clear(); });
    type(*w.entry_search, " ");
    EXPECT_EQ(titles(), (std::vector<std::string>{"No history found"}));
}

TEST_F(HistoryViewer, RetentionChoicePrunesMapAndFileAndIsNeverUndone) {
    const HistoryMap history = history_of(
        {rec("old", "A/old", kNow - 8 * 86400), rec("mid", "A/mid", kNow - 6 * 86400), rec("new", "B/new", kNow)});
    save_history(history);
    auto& w = open(history);
    w.opt_retention->choose(1);
    EXPECT_EQ(read_json(CONFIG_FILE)["history_retention_days"], 7);
    EXPECT_EQ(urls(), (std::vector<std::string>{"mid", "new"}));
    EXPECT_EQ(file_urls(), (std::vector<std::string>{"mid", "new"}));
    EXPECT_EQ(&w.history_dict(), &state_->downloaded_history);
    EXPECT_EQ(w.lbl_count->text(), "Total 2 profiles/roots | 2 files");

    // Keeping everything again does not bring the pruned record back.
    w.opt_retention->choose(0);
    EXPECT_EQ(read_json(CONFIG_FILE)["history_retention_days"], 0);
    EXPECT_EQ(urls(), (std::vector<std::string>{"mid", "new"}));

    // A deletion after the map was replaced saves the new map.
    w.toggle_node("A");
    press("📄 mid", "❌");
    EXPECT_EQ(file_urls(), (std::vector<std::string>{"new"}));

    // The language changed while the window is open: the entries keep their texts and each
    // still stores its own days; rows made from now on speak the new language.
    lang_ = "es_ES";
    w.opt_retention->choose(2);
    EXPECT_EQ(w.opt_retention->get(), "30 Days");
    EXPECT_EQ(read_json(CONFIG_FILE)["history_retention_days"], 30);
    EXPECT_EQ(titles(), (std::vector<std::string>{"▶ 📁 B (1 archivos)"}));
}

TEST_F(HistoryViewer, OddRecordsTakeDefaultsAndAreNeverChanged) {
    HistoryMap history;
    history.insert_or_assign(
        "http://h/dav/Odd/texts.bin",
        Json{{"timestamp", "1700000000"}, {"size_bytes", "12"}, {"completed_time", 5}, {"rel_path", 7}});
    history.insert_or_assign("http://h/slashes", Json{{"rel_path", "///"}, {"timestamp", 9}});
    history.insert_or_assign("http://h/x/%E6%96%87%20a.txt", Json{{"rel_path", ""}, {"timestamp", 5}});
    history.insert_or_assign("loose name", Json("not a map"));
    history.insert_or_assign("http://[::1/broken", Json::object());
    history.insert_or_assign("http://h/big", Json{{"rel_path", "Big/f"}, {"size_bytes", 1e30}, {"timestamp", 1e300}});
    history.insert_or_assign("http://h/neg", Json{{"rel_path", "Neg/f"}, {"size_bytes", -5}, {"timestamp", 4}});
    history.insert_or_assign("http://h/frac", Json{{"rel_path", "Neg/g"}, {"size_bytes", 1536.9}, {"timestamp", 3}});
    history.insert_or_assign("http://h/list", Json::array({1, 2}));
    const HistoryMap copy = history;
    auto& w = open(history);
    for (const char* root : {"Big", "x", "Neg", "dav", "Root"}) w.toggle_node(root);
    w.toggle_node("dav/Odd");
    EXPECT_EQ(all_titles(), (std::vector<std::string>{
                                "▼ 📁 Big (1 files) [8589934592.00 GB]",
                                "📄 f [8589934592.00 GB]",
                                "▼ 📁 x (1 files)",
                                "📄 文 a.txt",
                                "▼ 📁 Neg (2 files) [1.5 KB]",
                                "📄 f",
                                "📄 g [1.5 KB]",
                                "▼ 📁 dav (1 files)",
                                "▼ 📂 Odd (1 files)",
                                "📄 texts.bin",
                                "▼ 📁 Root (2 files)",
                                "📄 loose name",
                                "📄 list",
                            }));
    EXPECT_EQ(row("📄 texts.bin") ? texts(*row("📄 texts.bin"))[0] : "", "Unknown Time");
    EXPECT_EQ(w.lbl_count->text(), "Total 5 profiles/roots | 7 files |  [8589934592.00 GB]");
    EXPECT_TRUE(history_dict_equal(copy));
    EXPECT_EQ(saves_, 0);
}

}  // namespace
}  // namespace brisvane::testing
