// The task-group cards on a plain root window with a card list: their looks in each
// state, their buttons, folding, the life of cards across ticks, scrolling and the reuse of
// their widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "card_window.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/engine_widgets.h"
#include "ui/main_window/group_cards.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {
namespace {

using tk::Color;

DaemonTaskRecord task(std::string gid, std::string status, std::string completed = "0", std::string speed = "0",
                      std::string path = "/data/Movies/x.mkv") {
    DaemonTaskRecord t;
    t.gid = std::move(gid);
    t.status = std::move(status);
    t.total_length = "1048576";
    t.completed_length = std::move(completed);
    t.download_speed = std::move(speed);
    t.files.push_back({std::move(path), {}});
    return t;
}

GroupedTasks groups_of(std::initializer_list<std::pair<std::string, std::vector<DaemonTaskRecord>>> list) {
    GroupedTasks groups;
    for (const auto& [key, tasks] : list) {
        const std::string title = key.rfind("dir_", 0) == 0 ? key.substr(4) : "x.mkv";
        for (const auto& t : tasks) groups.add({key, title}, t);
    }
    return groups;
}

class Cards : public testing::CardWindowTest {
protected:
    void SetUp() override {
        CardWindowTest::SetUp();
        if (IsSkipped()) return;
        app->update();
        view = std::make_unique<GroupCardsView>(
            *list, lang,
            GroupCardsView::Actions{
                .toggle_group_pause = [this](const std::string& k, bool paused) { pauses.emplace_back(k, paused); },
                .remove_group_tasks = [this](const std::string& k) { removals.push_back(k); }});
        app->update();
    }
    void TearDown() override {
        view.reset();
        CardWindowTest::TearDown();
    }
    void show(const GroupedTasks& groups) {
        view->show_groups(groups);
        app->update();
    }
    // The widgets of a card in view.
    std::shared_ptr<CardWidget> card(const std::string& key) {
        auto shown = view->shown_card(key);
        EXPECT_TRUE(shown) << key << " is not in view";
        return shown;
    }
    std::shared_ptr<TaskRowWidget> task_row(const std::string& key, const std::string& gid) {
        for (const auto& row : view->shown_task_rows(key))
            if (row->gid() == gid) return row;
        ADD_FAILURE() << "no row of " << gid << " in view";
        return nullptr;
    }
    std::vector<std::string> gids_shown(const std::string& key) {
        std::vector<std::string> gids;
        for (const auto& row : view->shown_task_rows(key)) gids.push_back(row->gid());
        return gids;
    }
    // Every Tk window inside the list (row widgets in view and kept ones, and their parts).
    std::set<std::string> windows_in_list() {
        std::set<std::string> out;
        std::vector<std::string> todo{list->container()};
        while (!todo.empty()) {
            const std::string w = todo.back();
            todo.pop_back();
            for (const std::string& child : app->split_list(app->call({"winfo", "children", w}))) {
                out.insert(child);
                todo.push_back(child);
            }
        }
        return out;
    }

    std::string lang = "en_US";
    std::unique_ptr<GroupCardsView> view;
    std::vector<std::pair<std::string, bool>> pauses;
    std::vector<std::string> removals;
};

// `n` loose files, file_0 .. file_<n-1>, each a card.
GroupedTasks loose_files(std::size_t n, const std::string& status = "waiting") {
    GroupedTasks groups;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string gid = std::to_string(i);
        groups.add({"file_" + gid, "f" + gid + ".bin"}, task(gid, status, "0", "0", "/data/f" + gid + ".bin"));
    }
    return groups;
}

// The states the engine hands the window, in the window's colours (the cards' own looks on real
// widgets: Cards.LooksOfTheThreeStates).
TEST(Palette, PairsAndTheColoursOfTheEnginesStates) {
    EXPECT_EQ(COLOR_BG_MAIN.for_mode(false), "#F4F6F9");
    EXPECT_EQ(COLOR_BG_MAIN.for_mode(true), "#1A1A1A");
    EXPECT_EQ(COLOR_CARD_RUNNING_BORDER.light, COLOR_CARD_RUNNING_BORDER.dark);
    EXPECT_EQ(COLOR_PROGRESS_BAR, COLOR_SPEED_TEXT);

    const struct {
        SyncButtonState state;
        ColorPair color, hover;
    } buttons[] = {
        {SyncButtonState::Start, {"#28A745", "#28A745"}, {"#218838", "#218838"}},
        {SyncButtonState::Running, {"#D35400", "#D35400"}, {"#E67E22", "#E67E22"}},
        {SyncButtonState::Paused, {"#7F8C8D", "#445566"}, {"#95A5A6", "#556677"}},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(sync_button_colors(b.state).color, b.color) << b.color.light;
        EXPECT_EQ(sync_button_colors(b.state).hover, b.hover) << b.color.light;
    }
    const std::pair<ScheduleLabelState, ColorPair> labels[] = {
        {ScheduleLabelState::Waiting, {"#FFCC00", "#FFCC00"}},
        {ScheduleLabelState::Limiting, {"#00D2FF", "#00D2FF"}},
        {ScheduleLabelState::Ready, {"#888888", "#888888"}},
    };
    for (const auto& [state, color] : labels) EXPECT_EQ(schedule_label_color(state), color) << color.light;
}

TEST_F(Cards, LooksOfTheThreeStates) {
    const struct {
        const char* what;
        std::vector<DaemonTaskRecord> tasks;
        ColorPair background, border;
        const char* info;
        Color info_color;
        const char* button;
        Color button_color;
        bool is_paused;
        double progress;
    } steps[] = {
        {"running",
         {task("a", "active", "524288", "1048576"), task("b", "paused")},
         COLOR_CARD_RUNNING_BG,
         COLOR_CARD_RUNNING_BORDER,
         "Progress: 25% | Total: 0.5 / 2.0 MB | Speed: 1.0 MB/s",
         COLOR_TEXT_MUTED,
         "⏸️ Pause",
         Color("#D5D8DC", "#445566"),
         false,
         0.25},
        {"paused",
         {task("a", "paused", "524288"), task("b", "paused")},
         COLOR_CARD_PAUSED_BG,
         COLOR_CARD_PAUSED_BORDER,
         "Progress: 25% | Total: 0.5 / 2.0 MB | [Paused]",
         COLOR_TEXT_MUTED,
         "▶️ Resume",
         Color("#0088AA"),
         true,
         0.25},
        {"error after paused: the button still resumes",
         {task("a", "error", "524288"), task("b", "waiting")},
         COLOR_CARD_ERROR_BG,
         COLOR_CARD_ERROR_BORDER,
         "Progress: 25% | Total: 0.5 / 2.0 MB | Interrupted",
         Color("#CC0000"),
         "▶️ Resume",
         Color("#0088AA"),
         true,
         0.25},
        {"running again",
         {task("a", "error"), task("b", "active", "0", "1")},
         COLOR_CARD_RUNNING_BG,
         COLOR_CARD_RUNNING_BORDER,
         "Progress: 0% | Total: 0.0 / 2.0 MB | Speed: 0.0 MB/s",
         COLOR_TEXT_MUTED,
         "⏸️ Pause",
         Color("#D5D8DC", "#445566"),
         false,
         0.0},
    };
    for (const auto& s : steps) {
        show(groups_of({{"dir_movies", s.tasks}}));
        const auto c = card("dir_movies");
        ASSERT_TRUE(c) << s.what;
        EXPECT_EQ(c->lbl_name()->text(), "📁 movies (2 files)") << s.what;
        // The card is drawn by its band (background and border) with its widgets on the same
        // background.
        const auto band = view->card_band("dir_movies");
        ASSERT_TRUE(band) << s.what;
        EXPECT_EQ(band->color, Color(s.background)) << s.what;
        EXPECT_EQ(band->border_color, Color(s.border)) << s.what;
        EXPECT_EQ(band->border_width, 1) << s.what;
        EXPECT_EQ(c->options().fg_color, Color(s.background)) << s.what;
        EXPECT_EQ(c->info()->text(), s.info) << s.what;
        EXPECT_EQ(c->info()->options().text_color, s.info_color) << s.what;
        EXPECT_EQ(c->btn_pause()->text(), s.button) << s.what;
        EXPECT_EQ(c->btn_pause()->options().fg_color, s.button_color) << s.what;
        EXPECT_EQ(view->is_paused("dir_movies"), s.is_paused) << s.what;
        EXPECT_DOUBLE_EQ(c->bar()->get(), s.progress) << s.what;
    }
    EXPECT_EQ(view->is_paused("dir_other"), std::nullopt);
}

TEST_F(Cards, FileCardHasNoDetailButtonAndNeverShowsRows) {
    show(groups_of({{"file_g1", {task("g1", "active")}}, {"dir_movies", {task("a", "active")}}}));
    const auto file = card("file_g1");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->lbl_name()->text(), "📄 x.mkv");
    EXPECT_FALSE(file->btn_expand());
    view->toggle_card_expand("file_g1");
    show(groups_of({{"file_g1", {task("g1", "active")}}}));
    EXPECT_TRUE(view->shown_task_rows("file_g1").empty());

    // A folder card's buttons stand, from the right edge: pause, delete, detail.
    show(groups_of({{"dir_movies", {task("a", "active")}}}));
    const auto dir = card("dir_movies");
    ASSERT_TRUE(dir && dir->btn_expand());
    EXPECT_EQ(dir->btn_expand()->text(), "▶ Detail");
    EXPECT_EQ(dir->btn_delete()->text(), "🗑");
    EXPECT_GT(dir->btn_pause()->root_x(), dir->btn_delete()->root_x());
    EXPECT_GT(dir->btn_delete()->root_x(), dir->btn_expand()->root_x());
    EXPECT_GT(dir->btn_expand()->root_x(), dir->lbl_name()->root_x());
}

// A name wider than the card is cut where the buttons of its row (or a task row's status)
// begin; they stay whole, on the card.
TEST_F(Cards, LongNamesAreCutAndTheButtonsAndTaskStatusStayOnTheCard) {
    std::string name;
    for (int i = 0; i < 8; ++i) name += std::string(40, 'n') + " ";
    const std::string dir_key = "dir_" + name;
    GroupedTasks groups;
    groups.add({"file_g1", name + ".mkv"}, task("g1", "active"));
    groups.add({dir_key, name}, task("a", "active", "0", "0", "/data/" + name + "/" + name + ".mkv"));
    view->toggle_card_expand(dir_key);
    show(groups);
    // Everything in `row` but `name_label` stands whole, inside `card`, right of the name.
    const auto check_row = [](const std::string& what, const tk::Widget& card, const tk::Widget& row,
                              const std::shared_ptr<tk::Widget>& name_label) {
        const int card_right = card.root_x() + card.width();
        int others_left = card_right;
        for (const auto& w : row.children()) {
            if (w == name_label) continue;
            EXPECT_TRUE(w->is_mapped()) << what;
            EXPECT_GE(w->width(), w->req_width()) << what;
            EXPECT_LE(w->root_x() + w->width(), card_right) << what;
            others_left = std::min(others_left, w->root_x());
        }
        EXPECT_LE(name_label->root_x() + name_label->width(), others_left) << what;
    };
    for (const std::string& key : {std::string("file_g1"), dir_key}) {
        const auto c = card(key);
        ASSERT_TRUE(c);
        check_row(key, *c, *c->btn_pause()->parent(), c->lbl_name());
    }
    const auto row = task_row(dir_key, "a");
    ASSERT_TRUE(row);
    check_row("task row", *row, *row, row->lbl_name());
}

// A name of many megabytes reaches Tk as a bounded part: its start, and its end after "…".
TEST_F(Cards, AHugeNameIsShownByABoundedPart) {
    const std::string huge = std::string(8u << 20, 'n');
    GroupedTasks groups;
    groups.add({"file_g1", huge + ".mkv"}, task("g1", "active"));
    groups.add({"dir_" + huge, huge}, task("a", "active", "0", "0", "/data/" + huge + "/" + huge + ".mkv"));
    view->toggle_card_expand("dir_" + huge);
    show(groups);
    const auto in_tk = [&](const tk::Label& label) {
        return app->call({label.path(), "itemcget", "bv_text", "-text"});
    };
    for (const std::string& key : {std::string("file_g1"), "dir_" + huge}) {
        const auto c = card(key);
        ASSERT_TRUE(c);
        const std::string shown = in_tk(*c->lbl_name());
        EXPECT_LE(shown.size(), 4 * kCardNameChars) << key.substr(0, 8);
        EXPECT_NE(shown.find("nnnn…nnn"), std::string::npos) << key.substr(0, 8);
    }
    const auto row = task_row("dir_" + huge, "a");
    ASSERT_TRUE(row);
    EXPECT_LE(in_tk(*row->lbl_name()).size(), 4 * kCardNameChars);
    EXPECT_EQ(in_tk(*row->lbl_name()).substr(in_tk(*row->lbl_name()).size() - 4), ".mkv");
}

TEST_F(Cards, ButtonsActOnTheirOwnGroup) {
    show(groups_of({{"dir_movies", {task("a", "paused"), task("b", "paused")}}, {"file_g1", {task("g1", "active")}}}));
    click(*card("dir_movies")->btn_pause());
    click(*card("file_g1")->btn_pause());
    EXPECT_EQ(pauses, (std::vector<std::pair<std::string, bool>>{{"dir_movies", true}, {"file_g1", false}}));
    click(*card("file_g1")->btn_delete());
    EXPECT_EQ(removals, std::vector<std::string>{"file_g1"});
}

TEST_F(Cards, DetailRowsFollowTheTasksByGid) {
    auto a = task("a", "active", "440401920", "1572864", "/data/Movies/film.mkv");
    a.total_length = std::to_string(700LL * 1048576);
    auto no_path = task("b", "waiting");
    no_path.files.clear();
    show(groups_of({{"dir_movies", {a, no_path}}}));
    EXPECT_TRUE(view->shown_task_rows("dir_movies").empty());

    click(*card("dir_movies")->btn_expand());
    EXPECT_TRUE(view->is_expanded("dir_movies"));
    EXPECT_TRUE(view->shown_task_rows("dir_movies").empty()) << "the card changes at its next refresh";
    show(groups_of({{"dir_movies", {a, no_path}}}));
    EXPECT_EQ(card("dir_movies")->btn_expand()->text(), "▼ Fold");
    ASSERT_EQ(gids_shown("dir_movies"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(task_row("dir_movies", "a")->lbl_s()->text(), "[700.0 MB] [60%] 1.5 MB/s (active)");
    EXPECT_EQ(task_row("dir_movies", "a")->lbl_name()->text(), "film.mkv");
    EXPECT_EQ(task_row("dir_movies", "b")->lbl_name()->text(), "Unknown");
    // The rows lie below their card's own row, on the card.
    EXPECT_GT(task_row("dir_movies", "a")->root_y(), card("dir_movies")->root_y() + card("dir_movies")->height());
    std::set<std::string> row_windows;
    for (const auto& row : view->shown_task_rows("dir_movies")) row_windows.insert(row->path());

    // Folded: no rows. Meanwhile b finishes and c arrives, and a comes first in the tick.
    click(*card("dir_movies")->btn_expand());
    auto c_task = task("c", "active");
    show(groups_of({{"dir_movies", {c_task, a}}}));
    EXPECT_TRUE(view->shown_task_rows("dir_movies").empty());
    EXPECT_EQ(card("dir_movies")->btn_expand()->text(), "▶ Detail");

    // Unfolded again: a's row where it was, b's gone, c's at the bottom, on the rows' widgets of
    // before.
    click(*card("dir_movies")->btn_expand());
    a.completed_length = std::to_string(700LL * 1048576);
    show(groups_of({{"dir_movies", {c_task, a}}}));
    EXPECT_EQ(gids_shown("dir_movies"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(task_row("dir_movies", "a")->lbl_s()->text(), "[700.0 MB] [100%] 1.5 MB/s (active)");
    for (const auto& row : view->shown_task_rows("dir_movies")) EXPECT_TRUE(row_windows.count(row->path()));
}

TEST_F(Cards, MadeForNewGroupsKeptInPlaceGoneWhenTheirGroupIs) {
    show(groups_of({{"dir_b", {task("1", "active")}}, {"file_2", {task("2", "active")}}}));
    const auto widget_b = card("dir_b");
    show(groups_of(
        {{"dir_a", {task("3", "active")}}, {"file_2", {task("2", "active")}}, {"dir_b", {task("1", "active")}}}));
    EXPECT_EQ(card("dir_b"), widget_b) << "refreshed in place";
    EXPECT_EQ(view->shown_cards(), (std::vector<std::string>{"dir_b", "file_2", "dir_a"}))
        << "new cards after the others";

    show(groups_of({{"dir_a", {task("3", "active")}}}));
    EXPECT_EQ(view->card_count(), 1u);
    EXPECT_FALSE(view->has_card("dir_b"));
    EXPECT_EQ(view->shown_cards(), std::vector<std::string>{"dir_a"});
    // What the other cards had is out of sight, kept for cards to come.
    ASSERT_EQ(list->shown_rows().size(), 1u);
    for (const auto& w : list->children()) {
        if (w != list->shown_rows().front().second) {
            EXPECT_FALSE(w->is_mapped()) << w->path();
        }
    }
}

TEST_F(Cards, UnfoldedCardsComeBackUnfoldedAfterATickWithoutTheDaemon) {
    const auto groups = groups_of({{"dir_movies", {task("a", "active")}}, {"dir_music", {task("m", "active")}}});
    show(groups);
    view->toggle_card_expand("dir_movies");
    show(groups);
    show(GroupedTasks{});  // the daemon did not answer
    EXPECT_EQ(view->card_count(), 0u);
    EXPECT_TRUE(view->shown_cards().empty());
    show(groups);
    EXPECT_EQ(gids_shown("dir_movies"), std::vector<std::string>{"a"});
    EXPECT_TRUE(view->shown_task_rows("dir_music").empty());
}

TEST_F(Cards, ATickWithNothingChangedChangesNothingInTk) {
    const auto groups = groups_of(
        {{"dir_movies", {task("a", "active", "1", "2"), task("b", "paused")}}, {"file_g1", {task("g1", "error")}}});
    show(groups);
    view->toggle_card_expand("dir_movies");
    show(groups);
    const std::uint64_t before = app->tk_calls().changes;
    view->show_groups(groups);
    EXPECT_EQ(app->tk_calls().changes, before);

    auto moved = groups_of({{"dir_movies", {task("a", "active", "524288", "2"), task("b", "paused")}},
                            {"file_g1", {task("g1", "error")}}});
    view->show_groups(moved);
    EXPECT_GT(app->tk_calls().changes, before) << "a change is shown";
}

TEST_F(Cards, TextsFollowTheLanguageAtTheNextRefresh) {
    show(groups_of({{"dir_movies", {task("a", "error")}}, {"file_g1", {task("g1", "active")}}}));
    const std::string english_pause = card("dir_movies")->btn_pause()->text();
    lang = "ja_JP";
    show(groups_of({{"dir_movies", {task("a", "error")}}, {"file_g1", {task("g1", "active")}}}));
    EXPECT_NE(card("file_g1")->btn_pause()->text(), english_pause);
    EXPECT_EQ(card("dir_movies")->btn_pause()->text(), english_pause) << "the error look keeps the button's text";
    EXPECT_EQ(card("dir_movies")->info()->text().find("Progress"), std::string::npos);
}

// Wherever the list is scrolled, the cards in view are those of that place, each showing its own
// group, one after the other, covering the view.
TEST_F(Cards, ScrollingShowsTheCardsOfThePlaceInView) {
    const struct {
        std::size_t cards;
        const char* where;      // "top", "middle", "end" or a card's number
        long long first, last;  // the first and last card expected in view (-1: not fixed)
    } cases[] = {
        {0, "top", -1, -1},     {1, "end", 0, 0},           {3, "middle", 0, 2},
        {1000, "top", 0, -1},   {1000, "middle", -1, -1},   {1000, "end", -1, 999},
        {1000, "400", 400, -1}, {100000, "end", -1, 99999}, {100000, "56789", 56789, -1},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.cards) + " cards, " + c.where;
        show(loose_files(c.cards));
        const std::string where = c.where;
        if (where == "top") list->scroll_to(0);
        else if (where == "middle") list->scroll_to(0.5);
        else if (where == "end") list->scroll_to(1);
        else view->scroll_to_card("file_" + where);
        app->update();

        const std::vector<std::string> shown = view->shown_cards();
        if (c.cards == 0) {
            EXPECT_TRUE(shown.empty()) << what;
            continue;
        }
        ASSERT_FALSE(shown.empty()) << what;
        const long long first = std::stoll(shown.front().substr(5)), last = std::stoll(shown.back().substr(5));
        if (c.first >= 0) {
            EXPECT_EQ(first, c.first) << what;
        }
        if (c.last >= 0) {
            EXPECT_EQ(last, c.last) << what;
        }
        if (where == "middle" && c.cards > 3) {
            EXPECT_GE(first, static_cast<long long>(c.cards / 2) - 1) << what;
            EXPECT_LE(first, static_cast<long long>(c.cards / 2)) << what;
        }
        EXPECT_EQ(last - first + 1, static_cast<long long>(shown.size())) << what << ": one after the other";
        const int view_top = list->root_y(), view_bottom = view_top + list->height();
        int prev_bottom = -1;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto w = view->shown_card(shown[i]);
            ASSERT_TRUE(w) << what;
            EXPECT_EQ(w->lbl_name()->text(), "📄 f" + shown[i].substr(5) + ".bin") << what;
            EXPECT_TRUE(w->is_mapped()) << what;
            EXPECT_LT(w->root_y(), view_bottom) << what;
            EXPECT_GT(w->root_y() + w->height(), view_top) << what;
            if (prev_bottom >= 0) {
                EXPECT_GT(w->root_y(), prev_bottom) << what;
            }
            prev_bottom = w->root_y() + w->height();
        }
        // No card missing at either end: the space beyond the first and the last is less than the
        // gap between two cards.
        const auto first_w = view->shown_card(shown.front()), last_w = view->shown_card(shown.back());
        if (first > 0) {
            EXPECT_LE(first_w->root_y() - view_top, 12) << what;
        }
        if (last + 1 < static_cast<long long>(c.cards)) {
            EXPECT_LE(view_bottom - (last_w->root_y() + last_w->height()), 12) << what;
        }
    }
}

TEST_F(Cards, ACardScrolledOutAndBackKeepsItsUnfoldedState) {
    GroupedTasks groups;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        groups.add({"dir_" + n, n}, task(n + "a", "active", "0", "0", "/data/" + n + "/a.bin"));
        groups.add({"dir_" + n, n}, task(n + "b", "active", "0", "0", "/data/" + n + "/b.bin"));
    }
    show(groups);
    click(*card("dir_1")->btn_expand());
    show(groups);
    ASSERT_EQ(gids_shown("dir_1"), (std::vector<std::string>{"1a", "1b"}));

    list->scroll_to(1);
    app->update();
    EXPECT_FALSE(view->shown_card("dir_1"));
    show(groups);  // a tick while it is out of view
    click(*card("dir_39")->btn_expand());
    show(groups);
    list->scroll_to(0);
    app->update();
    ASSERT_TRUE(view->shown_card("dir_1"));
    EXPECT_EQ(card("dir_1")->btn_expand()->text(), "▼ Fold");
    EXPECT_EQ(gids_shown("dir_1"), (std::vector<std::string>{"1a", "1b"}));
    EXPECT_EQ(card("dir_0")->btn_expand()->text(), "▶ Detail");
    EXPECT_TRUE(view->shown_task_rows("dir_0").empty());
    EXPECT_TRUE(view->is_expanded("dir_39"));
}

// With 10,000 tasks (loose files, or one unfolded folder) the list holds the widgets of one
// screen, wherever it is scrolled.
TEST_F(Cards, WidgetsOfOneScreenWith10000Tasks) {
    std::vector<DaemonTaskRecord> many;
    for (int i = 0; i < 10000; ++i) many.push_back(task(std::to_string(i), "active", "0", "0", "/data/big/f.bin"));
    GroupedTasks folder;
    for (const auto& t : many) folder.add({"dir_big", "big"}, t);
    view->toggle_card_expand("dir_big");

    const GroupedTasks loose = loose_files(10000);
    for (const GroupedTasks* groups : std::vector<const GroupedTasks*>{&loose, &folder}) {
        show(*groups);
        for (double at : {0.0, 0.3, 0.7, 1.0}) {
            list->scroll_to(at);
            app->update();
            show(*groups);
            // 700 pixels of cards (88 high) or task rows (30): some 25 rows, each a few windows.
            EXPECT_LE(list->shown_rows().size(), 30u) << at;
            EXPECT_LE(windows_in_list().size(), 400u) << at;
        }
    }
}

// Cards of groups that come and go reuse the widgets of those before them: the windows made for
// the first cards are all there ever are.
TEST_F(Cards, CardsThatComeAndGoReuseTheirWidgetsNames) {
    std::set<std::string> seen;
    std::size_t after_first_rounds = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string n = std::to_string(round);
        GroupedTasks groups;
        groups.add({"dir_" + n, n}, task(n + "a", round % 3 == 0 ? "paused" : "active", "0", "0", "/d/" + n + "/a"));
        groups.add({"file_" + n, n + ".bin"}, task(n + "b", "error", "0", "0", "/d/" + n + ".bin"));
        if (round % 2) view->toggle_card_expand("dir_" + n);
        show(groups);
        ASSERT_EQ(view->shown_cards(), (std::vector<std::string>{"dir_" + n, "file_" + n}));
        for (const std::string& w : windows_in_list()) seen.insert(w);
        show(GroupedTasks{});
        if (round == 2) after_first_rounds = seen.size();
    }
    EXPECT_EQ(seen.size(), after_first_rounds);
}

}  // namespace
}  // namespace brisvane
