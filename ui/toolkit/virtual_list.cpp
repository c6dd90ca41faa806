/*
 * Shows a long model-driven list by creating widgets only for the rows in view. reload() sums the
 * row heights into tops_ and sets the canvas scroll region. layout(), run on scroll, resize and
 * refresh, finds the visible rows, gives each its old widget by key or a spare widget of its kind,
 * and places them as canvas window items. Rows that leave the view hand their widgets to per-kind
 * pools. draw_bands() then paints coloured rounded Shapes behind ranges of rows, reusing Shapes by
 * key and keeping nested bands stacked above the bands around them.
 */
#include "ui/toolkit/virtual_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace brisvane::tk {

namespace {

// Pixel offsets are long long because a long list's total height can pass INT_MAX. This saturates
// them for Tk calls that take an int.
int clamp_int(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

std::shared_ptr<VirtualList> VirtualList::create(Widget& parent, ScrollableFrameOptions options) {
    // Rows stack vertically, so any orientation passed in is replaced.
    options.orientation = "vertical";
    return Maker<VirtualList>::make(parent, std::move(options));
}

VirtualList::VirtualList(Widget& parent, ScrollableFrameOptions options)
    : ScrollableFrame(parent, std::move(options)) {}

void VirtualList::build() {
    ScrollableFrame::build();
    // The rows are the canvas's own window items; the frame that the base class scrolls stays
    // empty and unshown.
    remove_frame_item();
    // The options' size serves until canvas_resized() reports the real one.
    view_w_ = app().px(options().width);
    view_h_ = app().px(options().height);
    update_region();
}

void VirtualList::on_destroy() {
    // The row widgets went with the canvas.
    shown_.clear();
    spare_rows_.clear();
    row_of_.clear();
    model_.reset();
}

void VirtualList::set_model(std::shared_ptr<VirtualListModel> model) {
    if (!exists()) return;
    for (auto& [key, row] : shown_) {
        // With its kind cleared, release() destroys the widget instead of pooling it.
        row.kind.clear();  // destroyed, not kept: the next model's kinds are its own
        release(row);
    }
    shown_.clear();
    for (auto& [kind, pool] : spare_rows_)
        for (auto& widget : pool) widget->destroy();
    spare_rows_.clear();
    row_of_.clear();
    model_ = std::move(model);
    // The new model starts at its top. Without a live canvas the model is not taken at all.
    app().exec({canvas(), "yview", "moveto", 0});
    refresh();
}

void VirtualList::refresh() {
    if (!exists()) return;
    reload();
    layout();
}

void VirtualList::reload() {
    // tops_[i] is row i's top and tops_[n] the total height. Heights 20, 0 and 30 give 0, 20, 20,
    // 50, and negative heights count as 0.
    tops_.assign(1, 0);
    bands_.clear();
    ranged_bands_ = false;
    if (model_) {
        const std::size_t n = model_->row_count();
        tops_.reserve(n + 1);
        for (std::size_t i = 0; i < n; ++i)
            tops_.push_back(tops_.back() + std::max(0, app().px(model_->row_place(i).height)));
        std::vector<ListBand> none;
        // An empty probe: a model that answers true serves its bands per range from then on;
        // otherwise the whole band list is fetched once here.
        ranged_bands_ = model_->bands_over(0, 0, none);
        if (!ranged_bands_) bands_ = model_->bands();
    }
    update_region();
}

long long VirtualList::row_top(std::size_t row) const {
    if (tops_.empty()) return 0;
    // Rows past the end map to the total height.
    return tops_[std::min(row, tops_.size() - 1)];
}

std::vector<std::pair<std::size_t, std::shared_ptr<Widget>>> VirtualList::shown_rows() const {
    std::vector<std::pair<std::size_t, std::shared_ptr<Widget>>> out;
    out.reserve(shown_.size());
    for (const auto& [key, row] : shown_) out.emplace_back(row.row, row.widget);
    // shown_ is keyed by row key in no order, so the rows are sorted by index.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::size_t VirtualList::spare_widgets() const {
    std::size_t n = 0;
    for (const auto& [kind, pool] : spare_rows_) n += pool.size();
    return n;
}

void VirtualList::scroll_to_row(std::size_t row) {
    if (!exists()) return;
    // One scroll unit is one pixel.
    scroll(clamp_int(row_top(row) - view_top()));
}

long long VirtualList::view_top() const {
    // "canvasy 0" is the canvas coordinate at the window's top edge, the first pixel in view.
    const std::string y = app().query({canvas(), "canvasy", 0});
    try {
        return std::llround(std::stod(y));
    } catch (...) {
        return 0;  // Tk gave no number (the canvas is going): the top of the list
    }
}

void VirtualList::update_region() {
    if (!exists()) return;
    const long long total = tops_.empty() ? 0 : tops_.back();
    // The width is at least 1. Configure runs only when the region's text changes.
    std::string region = "0 0 " + std::to_string(std::max(view_w_, 1)) + " " + std::to_string(total);
    if (region == region_) return;
    app().exec({canvas(), "configure", "-scrollregion", region});
    region_ = std::move(region);
}

void VirtualList::canvas_resized(int width, int height) {
    view_w_ = width;
    view_h_ = height;
    update_region();
    // A new width changes every row's width, so the rows are placed again.
    layout();
}

void VirtualList::view_moved() {
    layout();
}

std::vector<ListBand> VirtualList::bands_over(std::size_t first, std::size_t end) const {
    std::vector<ListBand> out;
    if (!model_ || first >= end) return out;
    if (ranged_bands_) {
        model_->bands_over(first, end, out);
        return out;
    }
    for (const ListBand& band : bands_)
        if (band.first < end && first < band.end) out.push_back(band);
    return out;
}

Color VirtualList::child_body_color(const Widget& child) const {
    std::size_t row = 0;
    // While the model builds a row's widget in show_row(), building_row_ stands in for rows not
    // yet in row_of_.
    if (auto it = row_of_.find(&child); it != row_of_.end()) row = it->second;
    else if (building_) row = building_row_;
    else return body_color();
    // The innermost band behind the row (listed after the bands around it).
    const std::vector<ListBand> bands = bands_over(row, row + 1);
    for (auto it = bands.rbegin(); it != bands.rend(); ++it) {
        // A ranged model may hand back bands that do not hold this row, so each is checked.
        if (it->first > row || row >= it->end) continue;
        return it->color.is_set() && !it->color.is_transparent() ? it->color : body_color();
    }
    return body_color();
}

void VirtualList::refresh_colors() {
    ScrollableFrame::refresh_colors();
    if (!exists() || tops_.empty()) return;
    const long long top = view_top();
    // The bands carry resolved colours, so they are drawn again for the current view.
    draw_bands(top, top + std::max(view_h_, 1));
}

void VirtualList::release(Shown& shown) {
    row_of_.erase(shown.widget.get());
    // Deleting the window item unmaps the widget.
    if (shown.item) app().exec({canvas(), "delete", shown.item});
    shown.item = 0;
    // After this, shown.widget is empty in either case: destroyed or moved into its kind's pool.
    if (shown.kind.empty() || !shown.widget->exists()) {
        shown.widget->destroy();
        return;
    }
    // Without its window item the widget is unmapped: out of sight until a row takes it.
    spare_rows_[shown.kind].push_back(std::move(shown.widget));
}

std::vector<VirtualList::Wanted> VirtualList::rows_in_view(long long top, long long bottom) const {
    std::vector<Wanted> wanted;
    const std::size_t n = row_count();
    if (!model_ || n == 0) return wanted;
    std::unordered_map<std::string, std::size_t> keys;
    // upper_bound finds the first top beyond the view's top, and one before it is the row holding
    // that pixel. With tops 0, 20, 20, 50 and top 20 it gives index 3, so row 2.
    std::size_t i = static_cast<std::size_t>(std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin());
    i = i > 0 ? i - 1 : 0;
    for (; i < n && tops_[i] < bottom; ++i) {
        // Skips rows that end at or above the view's top, such as zero-height rows.
        if (tops_[i + 1] <= top) continue;
        const ListRowPlace place = model_->row_place(i);
        if (!place.has_widget) continue;
        std::string key = model_->row_key(i);
        // A repeated key gets the row's index appended, so each shown row still has a key of its
        // own.
        if (keys.count(key)) key += "\x1f" + std::to_string(i);  // the model named two rows alike
        keys.emplace(key, wanted.size());
        wanted.push_back({i, std::move(key), model_->row_kind(i), place});
    }
    return wanted;
}

void VirtualList::layout() {
    if (!exists() || in_layout_) return;
    // Tk calls and show_row() can scroll or resize the canvas and so call layout() again. The flag
    // blocks that, and Reset clears it even when an exception leaves.
    in_layout_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_layout_};

    // A model that reports a change gets its heights and bands read again before the view is
    // measured.
    if (model_ && model_->renew()) reload();
    const long long top = view_top();
    const long long bottom = top + std::max(view_h_, 1);
    std::vector<Wanted> wanted = rows_in_view(top, bottom);

    // Rows that left the view (or the model) leave their widgets, for the rows that come.
    std::unordered_set<std::string_view> staying;
    for (const Wanted& want : wanted) staying.insert(want.key);
    // Releasing first fills the pools that show_wanted() then draws from.
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (staying.count(std::string_view(it->first))) {
            ++it;
            continue;
        }
        release(it->second);
        it = shown_.erase(it);
    }

    std::unordered_map<std::string, Shown> next;
    try {
        for (Wanted& want : wanted) show_wanted(want, next);
    } catch (...) {
        // What is shown stays known, so that it goes with its rows later.
        for (auto& entry : next) shown_.insert(std::move(entry));
        throw;
    }
    shown_ = std::move(next);
    draw_bands(top, bottom);
}

void VirtualList::show_wanted(Wanted& want, std::unordered_map<std::string, Shown>& next) {
    // The row's own widget (same key), or one that a row of its kind left.
    Shown was;
    bool own = false;
    if (auto old = shown_.find(want.key); old != shown_.end()) {
        was = std::move(old->second);
        shown_.erase(old);
        own = true;
    } else if (!want.kind.empty()) {
        auto& pool = spare_rows_[want.kind];
        while (!pool.empty() && !was.widget) {
            if (pool.back()->exists()) was.widget = std::move(pool.back());
            pool.pop_back();
        }
        was.kind = want.kind;
    }
    const std::shared_ptr<Widget> current = was.widget;
    // row_of_ is set before show_row() so that child_body_color() finds the row while the model
    // fills the widget.
    if (current) row_of_[current.get()] = want.row;

    building_ = true;
    building_row_ = want.row;
    std::shared_ptr<Widget> widget;
    try {
        widget = model_->show_row(want.row, *this, current);
    } catch (...) {
        building_ = false;
        // On failure the widget returns where it came from: its own entry to shown_, a pooled one
        // to its pool.
        if (own) shown_.emplace(want.key, std::move(was));
        else if (current) spare_rows_[was.kind].push_back(current);
        throw;
    }
    building_ = false;

    Shown shown;
    shown.row = want.row;
    shown.kind = std::move(want.kind);
    const ListRowPlace& place = want.place;
    // With view width 300, padx 4 and 4, row tops 20..50 and pady 2 and 2 at a scale of 1: x 4, w
    // 292, y 22, h 26. Both sizes are at least 1.
    shown.x = app().px(place.padx.before);
    shown.w = std::max(1, view_w_ - shown.x - app().px(place.padx.after));
    shown.y = tops_[want.row] + app().px(place.pady.before);
    shown.h = std::max<long long>(
        1, tops_[want.row + 1] - tops_[want.row] - app().px(place.pady.before) - app().px(place.pady.after));
    // The same widget with a window item is only moved or resized where its geometry differs.
    if (current && widget == current && was.item) {
        if (was.x != shown.x || was.y != shown.y)
            app().exec({canvas(), "coords", was.item, shown.x, static_cast<double>(shown.y)});
        if (was.w != shown.w || was.h != shown.h)
            app().exec({canvas(), "itemconfigure", was.item, "-width", shown.w, "-height", shown.h});
        shown.item = was.item;
        was.item = 0;
    } else if (current && widget != current) {
        if (!own) was.kind.clear();  // a widget the model would not take goes
        release(was);                // the row's own: kept for its kind (or destroyed)
    }
    // A row whose widget is missing or gone is left out of the view.
    if (!widget || !widget->exists()) return;
    // A pooled widget has no window item yet, so one is created here.
    if (!shown.item) {
        shown.item = to_int(app().call({canvas(), "create", "window", shown.x, static_cast<double>(shown.y), "-anchor",
                                        "nw", "-window", widget->path(), "-width", shown.w, "-height", shown.h}));
    }
    shown.widget = std::move(widget);
    row_of_[shown.widget.get()] = want.row;
    next.emplace(std::move(want.key), std::move(shown));
}

void VirtualList::draw_bands(long long top, long long bottom) {
    const std::size_t n = row_count();
    std::vector<ListBand> bands;
    if (n > 0) {
        // Rows from the one at the view's top up to the first whose top reaches the bottom. The
        // query always covers at least one row.
        std::size_t first = static_cast<std::size_t>(std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin());
        first = first > 0 ? first - 1 : 0;
        const std::size_t end =
            std::min(n, static_cast<std::size_t>(std::lower_bound(tops_.begin(), tops_.end(), bottom) - tops_.begin()));
        bands = bands_over(std::min(first, n - 1), std::max(end, std::min(first, n - 1) + 1));
    }
    std::map<BandKey, BandShape> drawn;
    // The bands around the one at hand, outermost first, with their keys.
    std::vector<std::pair<const ListBand*, BandKey>> around;
    for (const ListBand& band : bands) {
        // Bands come outer before inner, so popping the bands that do not contain this one leaves
        // the ones around it. Its depth joins first and end in its key.
        while (!around.empty() && !(around.back().first->first <= band.first && band.end <= around.back().first->end))
            around.pop_back();
        const BandKey key{band.first, band.end, around.size()};
        // The Shape blends its corners over the colour behind it: the enclosing band's, or the
        // body's.
        const Color backdrop = around.empty() ? body_color() : around.back().first->color;
        // The nearest band around it that is drawn: this one must lie above it.
        const BandShape* under = nullptr;
        for (auto it = around.rbegin(); it != around.rend() && !under; ++it) {
            if (auto found = drawn.find(it->second); found != drawn.end()) under = &found->second;
        }
        // The band is pushed before the skip below, so the bands inside keep their depth and
        // backdrop even when this one is not drawn. The search for `under` passes over it because
        // it is not in `drawn`.
        around.emplace_back(&band, key);

        const int r = app().px(band.corner_radius);
        // Only the part in view, and beyond it by room for two corners: the corners of the cut
        // ends stay out of view, and those in view keep their radius.
        const long long lo = std::max(tops_[std::min(band.first, n)], top - 2 * r - 2);
        const long long hi = std::min(tops_[std::min(band.end, n)], bottom + 2 * r + 2);
        if (hi <= lo || !band.color.is_set() || band.color.is_transparent()) continue;

        BandShape shape;
        if (auto it = band_shapes_.find(key); it != band_shapes_.end()) {
            shape = std::move(it->second);
            band_shapes_.erase(it);
        } else if (!spare_shapes_.empty()) {
            shape = std::move(spare_shapes_.back());
            spare_shapes_.pop_back();
        }
        // draw() makes new items above older ones. If this shape's items predate the latest items
        // of the band around it, they would lie beneath it, so they are removed and made again on
        // top.
        if (under && shape.first_made != 0 && shape.first_made <= under->last_made) {
            // Made before the band around it: made again, above it.
            shape.shape.remove(app(), canvas());
            shape.first_made = shape.last_made = 0;
        }
        const int x = app().px(band.padx.before);
        const int w = std::max(1, view_w_ - x - app().px(band.padx.after));
        const std::string border =
            band.border_width > 0 && band.border_color.is_set() && !band.border_color.is_transparent()
                ? app().resolve(band.border_color)
                : std::string();
        if (shape.shape.draw(app(), canvas(), x, clamp_int(lo), w, clamp_int(hi - lo), r, app().px(band.border_width),
                             app().resolve(band.color), border, app().resolve(backdrop))) {
            // shapes_made_ numbers each creation, so first_made and last_made record when this
            // shape's items were made.
            shape.last_made = ++shapes_made_;
            if (shape.first_made == 0) shape.first_made = shape.last_made;
        }
        drawn.emplace(key, std::move(shape));
    }
    // Bands out of view keep their shapes hidden, for the bands that come into it.
    for (auto& [key, shape] : band_shapes_) {
        shape.shape.hide(app(), canvas());
        spare_shapes_.push_back(std::move(shape));
    }
    band_shapes_ = std::move(drawn);
}

}  // namespace brisvane::tk
