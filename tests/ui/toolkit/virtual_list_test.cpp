// The virtual list: widgets only for the rows in view, kept by key across refreshes and taken
// over by rows of their kind, scrolling by code, wheel and bar over content far taller than an X
// window can be, and bands behind rows.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display.h"
#include "tk_fixture.h"

namespace brisvane::tk::testing {
namespace {

class VirtualLists : public TkTest {
protected:
    // A list filling the root window, `height` high, showing `rows`.
    std::shared_ptr<VirtualList> make_list(const std::shared_ptr<VirtualListModel>& rows, int height,
                                           const Color& color = "#FFFFFF") {
        auto list = VirtualList::create(*root, {.height = height, .fg_color = color});
        list->pack({.fill = "both", .expand = true});
        root->set_geometry("500x" + std::to_string(height) + "+0+0");
        app->update();
        list->set_model(rows);
        app->update();
        return list;
    }
};

// Rows 30 units high showing "row <n>", `version` appended when set; every 10th row is blank
// space of 12 units. Rows 20..39 lie in a band.
class Rows : public VirtualListModel {
public:
    explicit Rows(std::size_t n) : count(n) {}
    std::size_t row_count() const override { return count; }
    ListRowPlace row_place(std::size_t row) const override {
        if (row % 10 == 9) return {.height = 12, .has_widget = false};
        return {.height = 30, .padx = {5, 5}, .pady = 2};
    }
    std::string row_key(std::size_t row) const override { return std::to_string(row); }
    std::shared_ptr<Widget> show_row(std::size_t row, VirtualList& list,
                                     const std::shared_ptr<Widget>& current) override {
        const std::string text = "row " + std::to_string(row) + version;
        if (auto label = std::dynamic_pointer_cast<Label>(current)) {
            ++updated;
            label->set_text(text);
            return label;
        }
        ++made;
        return Label::create(list, {.text = text, .anchor = "w"});
    }
    std::vector<ListBand> bands() const override {
        if (count < 40) return {};
        return {{.first = 20, .end = 40, .padx = {10, 10}, .corner_radius = 6, .color = "#102030"}};
    }

    std::size_t count;
    std::string version;
    int made = 0, updated = 0;
};

std::string label_text(App& app, const Widget& w) {
    return app.call({w.path(), "itemcget", "bv_text", "-text"});
}

TEST_F(VirtualLists, MakesOnlyTheRowsInViewOfAHundredThousand) {
    auto rows = std::make_shared<Rows>(100000);
    auto list = make_list(rows, 300);

    // 300 px of 30 px rows: about ten rows, not a hundred thousand.
    auto shown = list->shown_rows();
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), 12u);
    EXPECT_EQ(shown.front().first, 0u);
    EXPECT_EQ(label_text(*app, *shown.front().second), "row 0");
    EXPECT_EQ(rows->made, static_cast<int>(shown.size()));
    // Nine 30-unit rows and one 12-unit gap in every ten rows.
    EXPECT_EQ(list->row_top(10), 9 * 30 + 12);
    EXPECT_EQ(list->row_top(100000), 10000LL * (9 * 30 + 12));
    // Each row widget sits in its slot, less its spacing.
    EXPECT_EQ(shown.front().second->height(), 26);

    // To the very end (2.8 million pixels): the last rows show, the first are gone.
    list->scroll_to(1.0);
    app->update();
    shown = list->shown_rows();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().first, 99998u);  // 99999 is blank space
    EXPECT_EQ(label_text(*app, *shown.back().second), "row 99998");
    EXPECT_LE(shown.size(), 12u);
    EXPECT_LE(app->split_list(app->call({list->container(), "find", "withtag", "all"})).size(), 40u);

    // A row scrolled to lands at the top of the view.
    list->scroll_to_row(50000);
    app->update();
    shown = list->shown_rows();
    EXPECT_EQ(shown.front().first, 50000u);
    EXPECT_EQ(shown.front().second->root_y() - list->root_y(), 2 + 3);  // its pady, and the frame's inset

    // The wheel over a row moves the view and brings new rows.
    const auto before = shown.front().first;
    generate(shown[2].second->path(), "<Button-5>");
    generate(list->shown_rows()[2].second->path(), "<Button-5>");
    EXPECT_GT(list->shown_rows().front().first, before);
    list->scroll(-1000000000);
    EXPECT_EQ(list->shown_rows().front().first, 0u);
}

TEST_F(VirtualLists, RefreshKeepsRowsByKeyAndTheViewWithinTheNewEnd) {
    auto rows = std::make_shared<Rows>(1000);
    auto list = make_list(rows, 300);
    list->scroll_to_row(500);
    app->update();
    const auto before = list->shown_rows();
    const int made = rows->made;

    // Same keys: the same widgets, updated in place; the view stays at row 500.
    rows->version = " (2)";
    list->refresh();
    app->update();
    const auto after = list->shown_rows();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].second, before[i].second);
        EXPECT_EQ(label_text(*app, *after[i].second), "row " + std::to_string(after[i].first) + " (2)");
    }
    EXPECT_EQ(rows->made, made);

    // The list shrinks under the view: the view moves up to the new end; rows past it are gone.
    rows->count = 30;
    list->refresh();
    app->update();
    const auto shrunk = list->shown_rows();
    ASSERT_FALSE(shrunk.empty());
    EXPECT_EQ(shrunk.back().first, 28u);
    for (const auto& b : before) EXPECT_FALSE(b.second->exists());
    EXPECT_EQ(app->split_list(app->call({"winfo", "children", list->container()})).size(), shrunk.size() + 1);

    // Fewer rows than the view holds: nothing scrolls.
    rows->count = 3;
    list->refresh();
    app->update();
    list->scroll(500);
    EXPECT_DOUBLE_EQ(list->view().first, 0.0);
    EXPECT_EQ(list->shown_rows().size(), 3u);

    // An empty model shows nothing.
    rows->count = 0;
    list->refresh();
    app->update();
    EXPECT_TRUE(list->shown_rows().empty());
}

TEST_F(VirtualLists, RowsInABandSitOnItsColourInBothModes) {
    auto rows = std::make_shared<Rows>(60);
    auto list = make_list(rows, 900, Color("#FFFFFF", "#2B2B2B"));
    std::map<std::size_t, std::shared_ptr<Widget>> by_row;
    for (const auto& [row, w] : list->shown_rows()) by_row[row] = w;
    ASSERT_TRUE(by_row.count(5) && by_row.count(25));
    // A transparent label shows what lies behind it: the list, or the band.
    EXPECT_EQ(app->call({by_row[5]->path(), "cget", "-background"}), "#FFFFFF");
    EXPECT_EQ(app->call({by_row[25]->path(), "cget", "-background"}), "#102030");
    // On screen the band fills the spacing above row 25 from 10 px in; the list's colour
    // shows at its sides and above the band.
    const int x = list->root_x() + 3, y = list->root_y() + 3 + static_cast<int>(list->row_top(25));
    EXPECT_EQ(screen_pixel(x + 50, y), (Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(screen_pixel(x + 5, y), (Rgb{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(screen_pixel(x + 50, y - static_cast<int>(list->row_top(25) - list->row_top(19))),
              (Rgb{0xFF, 0xFF, 0xFF}));
    app->set_appearance_mode("Dark");
    app->update();
    EXPECT_EQ(app->call({by_row[5]->path(), "cget", "-background"}), "#2B2B2B");
    EXPECT_EQ(app->call({by_row[25]->path(), "cget", "-background"}), "#102030");
}

// Rows of one kind, with a band from the model around every ten rows (a red border two units
// wide, 10 units in from the sides) and one inside it behind its rows 3 to 6 (20 units in).
class BandedRows : public Rows {
public:
    using Rows::Rows;
    static constexpr const char* kOuter = "#304050";
    static constexpr const char* kInner = "#A0B0C0";
    std::string row_kind(std::size_t) const override { return "label"; }
    std::vector<ListBand> bands() const override {
        ADD_FAILURE() << "bands() read though the model gives the bands of a range";
        return {};
    }
    bool bands_over(std::size_t first, std::size_t end, std::vector<ListBand>& out) const override {
        for (std::size_t g = first / 10; g * 10 < end && g * 10 < count; ++g) {
            out.push_back({.first = g * 10,
                           .end = g * 10 + 10,
                           .padx = {10, 10},
                           .corner_radius = 6,
                           .color = kOuter,
                           .border_width = 2,
                           .border_color = "#FF0000"});
            out.push_back(
                {.first = g * 10 + 3, .end = g * 10 + 7, .padx = {20, 20}, .corner_radius = 4, .color = kInner});
        }
        return true;
    }
};

TEST_F(VirtualLists, RowsOfAKindTakeOverTheWidgetsOfRowsThatLeft) {
    auto rows = std::make_shared<BandedRows>(100000);
    auto list = make_list(rows, 300);
    std::set<std::string> windows;
    const auto note = [&] {
        for (const auto& [row, w] : list->shown_rows()) {
            windows.insert(w->path());
            EXPECT_EQ(label_text(*app, *w), "row " + std::to_string(row)) << "brought up to date";
        }
    };
    note();
    for (int step = 0; step < 40; ++step) {
        list->scroll(step % 3 == 2 ? -500 : 700);
        app->update();
        note();
    }
    list->scroll_to(1.0);
    app->update();
    note();
    // A screen's worth of widgets (and one row more), made once, shown for rows all over the list.
    EXPECT_LE(windows.size(), list->shown_rows().size() + 2);
    EXPECT_EQ(rows->made, static_cast<int>(windows.size()));
    // Those not in view are kept out of sight.
    EXPECT_EQ(list->shown_rows().size() + list->spare_widgets(), windows.size());
    for (const auto& w : list->children()) {
        bool shown = false;
        for (const auto& [row, s] : list->shown_rows()) shown = shown || s == w;
        if (!shown) {
            EXPECT_FALSE(w->is_mapped()) << w->path();
        }
    }

    // A new model starts afresh.
    list->set_model(std::make_shared<Rows>(5));
    app->update();
    EXPECT_EQ(list->spare_widgets(), 0u);
    EXPECT_EQ(list->children().size(), 5u);
}

// Bands come and go as the list scrolls, their shapes taken over by others: a band inside another
// always shows above it, its border along its edge.
TEST_F(VirtualLists, BandsOfARangeNestAndShowTheirBordersWhereverTheListScrolls) {
    auto rows = std::make_shared<BandedRows>(100000);
    auto list = make_list(rows, 600);
    list->scroll_to_row(50000);
    app->update();
    // The first group of ten rows that lies wholly in view (there is one in 600 pixels): its
    // pixels.
    int checked = 0;
    const auto check = [&](const std::string& what) {
        const long long view_top = std::stoll(app->call({list->canvas(), "canvasy", "0"}));
        std::size_t g = 0;
        while (list->row_top(g * 10) < view_top) ++g;
        ASSERT_LE(list->row_top(g * 10 + 10), view_top + 600) << what;
        ++checked;
        const int x0 = list->root_x() + 3;
        const auto y = [&](std::size_t row) {
            // The row's spacing above its widget: only the bands show there.
            return list->root_y() + 3 + static_cast<int>(list->row_top(g * 10 + row) - view_top) + 1;
        };
        EXPECT_EQ(screen_pixel(x0 + 60, y(4)), (Rgb{0xA0, 0xB0, 0xC0})) << what << ": inner band";
        EXPECT_EQ(screen_pixel(x0 + 15, y(4)), (Rgb{0x30, 0x40, 0x50})) << what << ": outer band beside it";
        EXPECT_EQ(screen_pixel(x0 + 60, y(1)), (Rgb{0x30, 0x40, 0x50})) << what << ": outer band";
        EXPECT_EQ(screen_pixel(x0 + 10, y(5)), (Rgb{0xFF, 0x00, 0x00})) << what << ": border";
        EXPECT_EQ(screen_pixel(x0 + 5, y(5)), (Rgb{0xFF, 0xFF, 0xFF})) << what << ": the list beside it";
    };
    check("at row 50000");
    for (int step = 0; step < 30; ++step) {
        list->scroll(step < 15 ? 173 : -251);
        app->update();
        check("step " + std::to_string(step));
    }
    EXPECT_EQ(checked, 31);
    // Nothing changed, nothing sent.
    const std::uint64_t before = app->tk_calls().changes;
    list->refresh();
    list->refresh();
    EXPECT_EQ(app->tk_calls().changes, before);
}

}  // namespace
}  // namespace brisvane::tk::testing
