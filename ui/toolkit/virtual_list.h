#pragma once
// A vertically scrolling list that makes widgets only for the rows in view, so that a list of
// any length costs about what one screen of it costs. The rows come from a model; each row has
// a fixed height, and groups of rows may have a rounded background ("band") behind them, as a
// frame around those rows would show.
//
// Rows of one kind may share widgets: a row that leaves the view leaves its widget to the next
// row of its kind that comes into view, so that once a screen is filled, scrolling and
// refreshing make no new widgets (Tk keeps every window name it has seen, for good).
//
//   class Files : public tk::VirtualListModel { ... };
//   auto list = tk::VirtualList::create(window, {.fg_color = card});
//   list->pack({.fill = "both", .expand = true});
//   list->set_model(files);  // later, after the files changed: list->refresh()
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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

// A background behind the rows [first, end), inset by `padx` from the list's sides, with a
// border of `border_width` (logical units) in `border_color` when both are given. Bands nest:
// each lies wholly inside or wholly outside any other. They are listed in the order of their
// first rows, an outer band before the bands inside it, which are painted over it.
struct ListBand {
    std::size_t first = 0, end = 0;
    Pad padx{};
    int corner_radius = 0;
    Color color{};
    int border_width = 0;
    Color border_color{};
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
    // Read for the rows in view. Rows of the same kind (not empty) take each other's widgets: a
    // widget whose row left the view is kept, out of sight, for the next row of its kind that
    // needs one. The widgets of rows of the empty kind (the default) are destroyed with their
    // rows. A widget taken from another row keeps the colours it had: rows of one kind lie on
    // the same colour, or set their own.
    virtual std::string row_kind(std::size_t) const { return {}; }
    // The widget of `row`: made with `list` as its parent when `current` is null; otherwise
    // `current` (the widget the row had under the same key, or one of its kind that another row
    // left) brought up to date, or a new widget that replaces it.
    virtual std::shared_ptr<Widget> show_row(std::size_t row, VirtualList& list,
                                             const std::shared_ptr<Widget>& current) = 0;
    // All the bands, read at each refresh (a list with a few bands).
    virtual std::vector<ListBand> bands() const { return {}; }
    // A model with many bands gives instead, at each layout, those that reach into the rows
    // [first, end), listed as bands() would list them, in `out`, and returns true; bands() is
    // then never read.
    virtual bool bands_over(std::size_t, std::size_t, std::vector<ListBand>&) const { return false; }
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
    // its position in pixels, within the new end. Rows, places and bands as they were send
    // nothing to Tk (what the model's show_row sends aside).
    void refresh();

    std::size_t row_count() const { return tops_.empty() ? 0 : tops_.size() - 1; }
    // The rows that have widgets now (those in view), in row order.
    std::vector<std::pair<std::size_t, std::shared_ptr<Widget>>> shown_rows() const;
    // The widgets kept for rows to come (those that rows out of view left), of every kind.
    std::size_t spare_widgets() const;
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
        std::string kind;
        int item = 0;
        int x = 0, w = 0, h = 0;
        long long y = 0;
    };
    // A band's shape, with the order in which its canvas items were made (the first and the last
    // of them; 0: none): a shape lies above another when all its items were made after theirs.
    struct BandShape {
        Shape shape;
        std::uint64_t first_made = 0, last_made = 0;
    };
    // A band drawn: its rows and how deep it lies among the bands around it.
    using BandKey = std::tuple<std::size_t, std::size_t, std::size_t>;

    // A row in view that has a widget.
    struct Wanted {
        std::size_t row = 0;
        std::string key, kind;
        ListRowPlace place;
    };

    // Reads the model's rows, places and bands.
    void reload();
    // Makes, updates and drops the row widgets for the view as it stands.
    void layout();
    // The rows in [top, bottom) that have widgets, their keys made unique.
    std::vector<Wanted> rows_in_view(long long top, long long bottom) const;
    // Shows `want` with the widget its row had, or one a row of its kind left, or a new one; into
    // `next` by its key.
    void show_wanted(Wanted& want, std::unordered_map<std::string, Shown>& next);
    // A widget whose row left the view: kept out of sight for its kind, or destroyed.
    void release(Shown& shown);
    void draw_bands(long long view_top, long long view_bottom);
    // The bands that reach into the rows [first, end), in the model's order.
    std::vector<ListBand> bands_over(std::size_t first, std::size_t end) const;
    long long view_top() const;

    std::shared_ptr<VirtualListModel> model_;
    std::vector<long long> tops_;               // pixels; tops_[i] is row i's top, the last entry the total
    bool ranged_bands_ = false;                 // the model gives the bands of a range (bands_over)
    std::vector<ListBand> bands_;               // otherwise all of them
    std::map<BandKey, BandShape> band_shapes_;  // the bands drawn now
    std::vector<BandShape> spare_shapes_;       // hidden, for bands to come
    std::uint64_t shapes_made_ = 0;
    std::unordered_map<std::string, Shown> shown_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<Widget>>> spare_rows_;  // by kind
    std::unordered_map<const Widget*, std::size_t> row_of_;
    std::size_t building_row_ = 0;
    bool building_ = false;
    bool in_layout_ = false;
    int view_w_ = 0, view_h_ = 0;
    std::string region_;  // the scroll region set last
};

}  // namespace brisvane::tk
