// The task-group cards on a plain root window with a scrolling card list: their looks in each
// state, their buttons, folding, and the life of cards across ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ui/dialogs/palette.h"
#include "ui/main_window/engine_widgets.h"
#include "ui/main_window/group_cards.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {
namespace {

using tk::Color;

// Each task is 1 MiB long, 1048576 bytes, with one file at `path`. By default that file is named
// x.mkv.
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

// A "dir_" key takes its title from the rest of the key ("dir_movies" gives "movies"); any other
// key is titled "x.mkv".
GroupedTasks groups_of(std::initializer_list<std::pair<std::string, std::vector<DaemonTaskRecord>>> list) {
    GroupedTasks groups;
    for (const auto& [key, tasks] : list) {
        const std::string title = key.rfind("dir_", 0) == 0 ? key.substr(4) : "x.mkv";
        for (const auto& t : tasks) groups.add({key, title}, t);
    }
    return groups;
}

// The view's actions only record their calls, so a test can check which group a button named and
// with which pause flag.
class Cards : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tk::App::display_available()) GTEST_SKIP() << "no X display";
        app = std::make_unique<tk::App>();
        root = tk::Root::create(*app);
        root->set_geometry("900x700+0+0");
        list = tk::ScrollableFrame::create(*root, {.fg_color = COLOR_BG_MAIN});
        list->pack({.fill = "both", .expand = true});
        view = std::make_unique<GroupCardsView>(
            *list, lang,
            GroupCardsView::Actions{
                .toggle_group_pause = [this](const std::string& k, bool paused) { pauses.emplace_back(k, paused); },
                .remove_group_tasks = [this](const std::string& k) { removals.push_back(k); }});
        // The update maps the window before any card is shown.
        app->update();
    }
    void TearDown() override {
        // The view goes before the list because its cards are frames inside the list.
        view.reset();
        list.reset();
        root.reset();
        app.reset();
    }
    void show(const GroupedTasks& groups) {
        view->show_groups(groups);
        // The update lays the widgets out, so positions, sizes and mapped states are current for
        // the checks.
        app->update();
    }
    // at() throws on a missing key, which fails the test rather than making an empty card.
    GroupCardRecord& card(const std::string& key) { return view->group_cards.at(key); }
    void click(const tk::Widget& w) {
        app->call({"event", "generate", w.path(), "<Enter>", "-x", "5", "-y", "5"});
        app->call({"event", "generate", w.path(), "<ButtonPress-1>", "-x", "5", "-y", "5"});
        app->call({"event", "generate", w.path(), "<ButtonRelease-1>", "-x", "5", "-y", "5"});
        app->update();
    }
    // The card frames in the list, top to bottom.
    std::vector<std::string> card_order() {
        std::vector<std::pair<int, std::string>> placed;
        // Pairs sort by screen y first; the key only breaks ties.
        for (const auto& [key, c] : view->group_cards) placed.emplace_back(c.frame->root_y(), key);
        std::sort(placed.begin(), placed.end());
        std::vector<std::string> keys;
        for (const auto& p : placed) keys.push_back(p.second);
        return keys;
    }

    // The view is given this string. TextsFollowTheLanguageAtTheNextRefresh changes it and expects
    // the next show to use the new value.
    std::string lang = "en_US";
    std::unique_ptr<tk::App> app;
    std::shared_ptr<tk::Root> root;
    std::shared_ptr<tk::ScrollableFrame> list;
    std::unique_ptr<GroupCardsView> view;
    std::vector<std::pair<std::string, bool>> pauses;
    std::vector<std::string> removals;
};

// The states the engine hands the window, in the window's colours (the cards' own looks on real
// widgets: Cards.LooksOfTheThreeStates).
TEST(Palette, PairsAndTheColoursOfTheEnginesStates) {
    // for_mode(false) gives the light colour and for_mode(true) the dark one.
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
        // The light colour is printed on failure to tell the rows apart.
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
    // The steps run in order on the same card, so each one also checks the change from the step
    // before.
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
        // The key is the same every time, so one card is refreshed rather than remade.
        show(groups_of({{"dir_movies", s.tasks}}));
        GroupCardRecord& c = card("dir_movies");
        EXPECT_EQ(c.lbl_name->text(), "📁 movies (2 files)") << s.what;
        EXPECT_EQ(c.frame->options().fg_color, Color(s.background)) << s.what;
        EXPECT_EQ(c.frame->options().border_color, Color(s.border)) << s.what;
        EXPECT_EQ(c.info->text(), s.info) << s.what;
        EXPECT_EQ(c.info->options().text_color, s.info_color) << s.what;
        EXPECT_EQ(c.btn_pause->text(), s.button) << s.what;
        EXPECT_EQ(c.btn_pause->options().fg_color, s.button_color) << s.what;
        EXPECT_EQ(c.is_paused, s.is_paused) << s.what;
        // Worked example: two tasks of 1048576 bytes make 2.0 MB, and 524288 completed is 0.5 MB,
        // so 0.5 / 2.0 = 0.25. A speed of 1048576 reads 1.0 MB/s. In the last step, 1 byte per
        // second shows as 0.0 MB/s.
        EXPECT_DOUBLE_EQ(c.bar->get(), s.progress) << s.what;
    }
}

TEST_F(Cards, FileCardHasNoDetailButtonAndNeverShowsRows) {
    show(groups_of({{"file_g1", {task("g1", "active")}}, {"dir_movies", {task("a", "active")}}}));
    GroupCardRecord& file = card("file_g1");
    EXPECT_EQ(file.lbl_name->text(), "📄 x.mkv");
    // A file card has no detail button at all; the pointer is null.
    EXPECT_FALSE(file.btn_expand);
    // The key is forced into the unfolded set to show that a file card still shows no rows.
    view->expanded_card_groups.insert("file_g1");
    show(groups_of({{"file_g1", {task("g1", "active")}}}));
    EXPECT_FALSE(file.sub_container->is_mapped());
    EXPECT_TRUE(file.sub_widgets.empty());

    // A folder card's buttons stand, from the right edge: pause, delete, detail.
    show(groups_of({{"dir_movies", {task("a", "active")}}}));
    GroupCardRecord& dir = card("dir_movies");
    ASSERT_TRUE(dir.btn_expand);
    EXPECT_EQ(dir.btn_expand->text(), "▶ Detail");
    const auto children = dir.btn_pause->parent()->children();
    std::shared_ptr<tk::Widget> trash;
    for (const auto& w : children)
        if (auto b = std::dynamic_pointer_cast<tk::Button>(w); b && b->text() == "🗑") trash = b;
    ASSERT_TRUE(trash);
    // Screen x grows to the right, so the order is name, detail, trash, pause.
    EXPECT_GT(dir.btn_pause->root_x(), trash->root_x());
    EXPECT_GT(trash->root_x(), dir.btn_expand->root_x());
    EXPECT_GT(dir.btn_expand->root_x(), dir.lbl_name->root_x());
}

// A name wider than the card is cut where the buttons of its row (or a task row's status)
// begin; they stay whole, on the card.
TEST_F(Cards, LongNamesAreCutAndTheButtonsAndTaskStatusStayOnTheCard) {
    std::string name;
    // Eight words of 40 letters plus spaces make 328 characters, far wider than the 900-pixel
    // window.
    for (int i = 0; i < 8; ++i) name += std::string(40, 'n') + " ";
    const std::string dir_key = "dir_" + name;
    GroupedTasks groups;
    groups.add({"file_g1", name + ".mkv"}, task("g1", "active"));
    // The folder card's single task has the long name as both its folder and its file name, so its
    // detail row is long too.
    groups.add({dir_key, name}, task("a", "active", "0", "0", "/data/" + name + "/" + name + ".mkv"));
    // The folder is unfolded before the first show, so its row exists at once.
    view->expanded_card_groups.insert(dir_key);
    show(groups);
    // Everything in `row` but `name_label` stands whole, inside the card, right of the name.
    const auto check_row = [](const std::string& what, const tk::Widget& card, const tk::Widget& row,
                              const std::shared_ptr<tk::Widget>& name_label) {
        const int card_right = card.root_x() + card.width();
        int others_left = card_right;
        for (const auto& w : row.children()) {
            if (w == name_label) continue;
            EXPECT_TRUE(w->is_mapped()) << what;
            // A width below the requested width would mean the widget was squeezed; it must stay
            // whole.
            EXPECT_GE(w->width(), w->req_width()) << what;
            EXPECT_LE(w->root_x() + w->width(), card_right) << what;
            others_left = std::min(others_left, w->root_x());
        }
        // The name must end where the first other widget begins.
        EXPECT_LE(name_label->root_x() + name_label->width(), others_left) << what;
    };
    for (const auto& [key, c] : view->group_cards) check_row(key, *c.frame, *c.btn_pause->parent(), c.lbl_name);
    const TaskRowRecord& row = card(dir_key).sub_widgets.at("a");
    std::shared_ptr<tk::Widget> file_name;
    // The file-name label is whichever child of the task row is not the status label.
    for (const auto& w : row.row->children())
        if (w != row.lbl_s) file_name = w;
    ASSERT_TRUE(file_name);
    check_row("task row", *card(dir_key).frame, *row.row, file_name);
}

TEST_F(Cards, ButtonsActOnTheirOwnGroup) {
    show(groups_of({{"dir_movies", {task("a", "paused"), task("b", "paused")}}, {"file_g1", {task("g1", "active")}}}));
    // The folder card is all paused, so its button asks to resume and passes its paused state,
    // true. The active file card passes false.
    click(*card("dir_movies").btn_pause);
    click(*card("file_g1").btn_pause);
    EXPECT_EQ(pauses, (std::vector<std::pair<std::string, bool>>{{"dir_movies", true}, {"file_g1", false}}));
    // Only the file card's trash button is clicked, so only its key may appear among the removals.
    for (const auto& w : card("file_g1").btn_pause->parent()->children()) {
        if (auto b = std::dynamic_pointer_cast<tk::Button>(w); b && b->text() == "🗑") click(*b);
    }
    EXPECT_EQ(removals, std::vector<std::string>{"file_g1"});
}

TEST_F(Cards, DetailRowsAreMadeReusedAndRemovedByGid) {
    auto a = task("a", "active", "440401920", "1572864", "/data/Movies/film.mkv");
    // Worked example: 700 MiB is 734003200 bytes, and 440401920 of that is 60%. A speed of 1572864
    // bytes per second reads 1.5 MB/s.
    a.total_length = std::to_string(700LL * 1048576);
    auto no_path = task("b", "waiting");
    // A task without files is shown as "Unknown".
    no_path.files.clear();
    show(groups_of({{"dir_movies", {a, no_path}}}));
    GroupCardRecord& c = card("dir_movies");
    EXPECT_FALSE(c.sub_container->is_mapped());

    // The click only adds the key to the unfolded set; the rows appear at the next show.
    click(*c.btn_expand);
    EXPECT_TRUE(view->expanded_card_groups.count("dir_movies"));
    EXPECT_FALSE(c.sub_container->is_mapped()) << "the card changes at its next refresh";
    show(groups_of({{"dir_movies", {a, no_path}}}));
    EXPECT_TRUE(c.sub_container->is_mapped());
    EXPECT_EQ(c.btn_expand->text(), "▼ Fold");
    ASSERT_EQ(c.sub_widgets.size(), 2u);
    EXPECT_EQ(c.sub_widgets.at("a").lbl_s->text(), "[700.0 MB] [60%] 1.5 MB/s (active)");
    const auto name_of = [](const TaskRowRecord& r) {
        // A row's first child is its file-name label.
        return std::dynamic_pointer_cast<tk::Label>(r.row->children().front())->text();
    };
    EXPECT_EQ(name_of(c.sub_widgets.at("a")), "film.mkv");
    EXPECT_EQ(name_of(c.sub_widgets.at("b")), "Unknown");
    const auto row_a = c.sub_widgets.at("a").row;

    // Folded: rows hidden, kept. Meanwhile b finishes and c arrives.
    click(*c.btn_expand);
    auto c_task = task("c", "active");
    show(groups_of({{"dir_movies", {a, c_task}}}));
    EXPECT_FALSE(c.sub_container->is_mapped());
    EXPECT_EQ(c.btn_expand->text(), "▶ Detail");
    EXPECT_EQ(c.sub_widgets.size(), 2u);

    // Unfolded again: a's row reused, b's removed, c's made at the bottom.
    click(*c.btn_expand);
    // At unfolding, a's kept row is updated to 100% in place.
    a.completed_length = std::to_string(700LL * 1048576);
    show(groups_of({{"dir_movies", {a, c_task}}}));
    EXPECT_EQ(c.sub_widgets.at("a").row, row_a);
    EXPECT_EQ(c.sub_widgets.at("a").lbl_s->text(), "[700.0 MB] [100%] 1.5 MB/s (active)");
    EXPECT_FALSE(c.sub_widgets.count("b"));
    // A new row goes below the ones kept.
    EXPECT_GT(c.sub_widgets.at("c").row->root_y(), row_a->root_y());
}

TEST_F(Cards, MadeForNewGroupsKeptInPlaceDestroyedWhenGone) {
    show(groups_of({{"dir_b", {task("1", "active")}}, {"file_2", {task("2", "active")}}}));
    const auto frame_b = card("dir_b").frame;
    // dir_a is given first, yet it must appear last, because the existing cards keep their places.
    show(groups_of(
        {{"dir_a", {task("3", "active")}}, {"file_2", {task("2", "active")}}, {"dir_b", {task("1", "active")}}}));
    EXPECT_EQ(card("dir_b").frame, frame_b) << "refreshed in place";
    EXPECT_EQ(card_order(), (std::vector<std::string>{"dir_b", "file_2", "dir_a"})) << "new cards after the others";

    show(groups_of({{"dir_a", {task("3", "active")}}}));
    // A group that is gone loses its frame in Tk, not only its entry in the map.
    EXPECT_FALSE(frame_b->exists());
    EXPECT_EQ(view->group_cards.size(), 1u);
    EXPECT_EQ(list->children().size(), 1u);
}

TEST_F(Cards, UnfoldedCardsComeBackUnfoldedAfterATickWithoutTheDaemon) {
    const auto groups = groups_of({{"dir_movies", {task("a", "active")}}, {"dir_music", {task("m", "active")}}});
    show(groups);
    // toggle_card_expand does what the detail button does, without a click.
    view->toggle_card_expand("dir_movies");
    show(groups);
    // An empty set of groups clears every card, but the unfolded set keeps "dir_movies".
    show(GroupedTasks{});  // the daemon did not answer
    EXPECT_TRUE(view->group_cards.empty());
    show(groups);
    EXPECT_TRUE(card("dir_movies").sub_container->is_mapped());
    // The row is made anew, since the old card and its rows are gone.
    EXPECT_EQ(card("dir_movies").sub_widgets.size(), 1u);
    EXPECT_FALSE(card("dir_music").sub_container->is_mapped());
}

TEST_F(Cards, ATickWithNothingChangedChangesNothingInTk) {
    const auto groups = groups_of(
        {{"dir_movies", {task("a", "active", "1", "2"), task("b", "paused")}}, {"file_g1", {task("g1", "error")}}});
    show(groups);
    view->toggle_card_expand("dir_movies");
    show(groups);
    // tk_calls().changes counts the changes the view makes in Tk. A show with identical groups
    // must add none.
    const std::uint64_t before = app->tk_calls().changes;
    view->show_groups(groups);
    EXPECT_EQ(app->tk_calls().changes, before);

    // Only a's completed bytes differ, 524288 instead of 1, which changes its progress text.
    auto moved = groups_of({{"dir_movies", {task("a", "active", "524288", "2"), task("b", "paused")}},
                            {"file_g1", {task("g1", "error")}}});
    view->show_groups(moved);
    EXPECT_GT(app->tk_calls().changes, before) << "a change is shown";
}

TEST_F(Cards, TextsFollowTheLanguageAtTheNextRefresh) {
    show(groups_of({{"dir_movies", {task("a", "error")}}, {"file_g1", {task("g1", "active")}}}));
    const std::string english_pause = card("dir_movies").btn_pause->text();
    // The view sees the new language only at the next show.
    lang = "ja_JP";
    show(groups_of({{"dir_movies", {task("a", "error")}}, {"file_g1", {task("g1", "active")}}}));
    EXPECT_NE(card("file_g1").btn_pause->text(), english_pause);
    // The error look keeps whatever text the button had before, so it stays English. The info
    // text, however, is translated.
    EXPECT_EQ(card("dir_movies").btn_pause->text(), english_pause) << "the error look keeps the button's text";
    EXPECT_EQ(card("dir_movies").info->text().find("Progress"), std::string::npos);
}

}  // namespace
}  // namespace brisvane
