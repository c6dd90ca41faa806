// The virtual list: widgets only for the rows in view, kept by key across refreshes, scrolling
// by code, wheel and bar over content far taller than an X window can be, and bands behind rows.
#include <map>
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

}  // namespace
}  // namespace brisvane::tk::testing
