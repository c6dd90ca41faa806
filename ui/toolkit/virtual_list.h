#pragma once
// A vertically scrolling list that makes widgets only for the rows in view, so that a list of
// any length costs about what one screen of it costs. The rows come from a model; each row has
// a fixed height, and groups of rows may have a rounded background ("band") behind them, as a
// frame around those rows would show.
//
//   class Files : public tk::VirtualListModel { ... };
//   auto list = tk::VirtualList::create(window, {.fg_color = card});
//   list->pack({.fill = "both", .expand = true});
//   list->set_model(files);  // later, after the files changed: list->refresh()
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/toolkit/scrollable_frame.h"
#include "ui/toolkit/shape.h"

namespace brisvane::tk {

class VirtualList;

// Where one row sits (logical units): a slot `height` high across the list; the row's widget
// fills the slot less `padx` at the sides and `pady` above and below. A row without a widget is
// blank space.
struct ListRowPlace {
    int height = 0;
    Pad padx{}, pady{};
    bool has_widget = true;
};

// A background behind the rows [first, end), inset by `padx` from the list's sides. Bands listed
// later are painted over earlier ones: list an outer band before the bands inside it.
struct ListBand {
    std::size_t first = 0, end = 0;
    Pad padx{};
    int corner_radius = 0;
    Color color{};
};

class VirtualListModel {
public:
    virtual ~VirtualListModel() = default;
    virtual std::size_t row_count() const = 0;
    // Read for every row at each refresh: keep it cheap.
    virtual ListRowPlace row_place(std::size_t row) const = 0;
    // Read for the rows in view. A row in view before and after a refresh under the same key
    // keeps its widget, which show_row then brings up to date.
    virtual std::string row_key(std::size_t row) const = 0;
    // The widget of `row`: made with `list` as its parent when `current` is null; otherwise
    // `current` (the widget the row had under the same key) brought up to date, or a new widget
    // that replaces it.
    virtual std::shared_ptr<Widget> show_row(std::size_t row, VirtualList& list,
                                             const std::shared_ptr<Widget>& current) = 0;
    virtual std::vector<ListBand> bands() const { return {}; }
    // Asked before each layout of the rows in view (scrolling, resizing, refresh): a model whose
    // rows no longer hold (the data behind them changed) makes them anew and returns true; the
    // list then reads the rows, places and bands again.
    virtual bool renew() { return false; }
};

class VirtualList : public ScrollableFrame {
public:
    // The frame's options; the list always scrolls vertically.
    static std::shared_ptr<VirtualList> create(Widget& parent, ScrollableFrameOptions options = {});

    // Shows `model`'s rows from the top.
    void set_model(std::shared_ptr<VirtualListModel> model);
    // Reads the model again (rows, places, bands) and updates the rows in view; the view keeps
    // its position in pixels, within the new end.
    void refresh();

    std::size_t row_count() const { return tops_.empty() ? 0 : tops_.size() - 1; }
    // The rows that have widgets now (those in view), in row order.
    std::vector<std::pair<std::size_t, std::shared_ptr<Widget>>> shown_rows() const;
    // Pixels from the top of the content to the top of `row` (the content's height for
    // row_count()).
    long long row_top(std::size_t row) const;
    // Scrolls so that `row` starts at the top of the view (as far as the content allows).
    void scroll_to_row(std::size_t row);

    // Rows are made as the canvas's own children, so that it can show them.
    const std::string& container() const override { return canvas(); }
    // A row inside a band sits on the band's colour.
    Color child_body_color(const Widget& child) const override;
    void refresh_colors() override;

protected:
    friend struct Maker<VirtualList>;
    VirtualList(Widget& parent, ScrollableFrameOptions options);
    void build();
    void on_destroy() override;
    void update_region() override;
    void canvas_resized(int width, int height) override;
    void view_moved() override;

private:
    struct Shown {
        std::size_t row = 0;
        std::shared_ptr<Widget> widget;
        int item = 0;
        int x = 0, w = 0, h = 0;
        long long y = 0;
    };
    // Reads the model's rows, places and bands.
    void reload();
    // Makes, updates and drops the row widgets for the view as it stands.
    void layout();
    void draw_bands(long long view_top, long long view_bottom);
    long long view_top() const;
    const ListBand* band_of(std::size_t row) const;

    std::shared_ptr<VirtualListModel> model_;
    std::vector<long long> tops_;  // pixels; tops_[i] is row i's top, the last entry the total
    std::vector<ListBand> bands_;
    std::vector<Shape> band_shapes_;
    std::unordered_map<std::string, Shown> shown_;
    std::unordered_map<const Widget*, std::size_t> row_of_;
    std::size_t building_row_ = 0;
    bool building_ = false;
    bool in_layout_ = false;
    int view_w_ = 0, view_h_ = 0;
};

}  // namespace brisvane::tk
