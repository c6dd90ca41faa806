#include "ui/toolkit/virtual_list.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace brisvane::tk {

namespace {

int clamp_int(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

std::shared_ptr<VirtualList> VirtualList::create(Widget& parent, ScrollableFrameOptions options) {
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
    view_w_ = app().px(options().width);
    view_h_ = app().px(options().height);
    update_region();
}

void VirtualList::on_destroy() {
    // The row widgets went with the canvas.
    shown_.clear();
    row_of_.clear();
    model_.reset();
}

void VirtualList::set_model(std::shared_ptr<VirtualListModel> model) {
    if (!exists()) return;
    for (auto& [key, row] : shown_) row.widget->destroy();
    shown_.clear();
    row_of_.clear();
    model_ = std::move(model);
    app().exec({canvas(), "yview", "moveto", 0});
    refresh();
}

void VirtualList::refresh() {
    if (!exists()) return;
    reload();
    layout();
}

void VirtualList::reload() {
    tops_.assign(1, 0);
    bands_.clear();
    if (model_) {
        const std::size_t n = model_->row_count();
        tops_.reserve(n + 1);
        for (std::size_t i = 0; i < n; ++i)
            tops_.push_back(tops_.back() + std::max(0, app().px(model_->row_place(i).height)));
        bands_ = model_->bands();
    }
    // Fresh shapes in the order of the bands, so that inner bands lie above outer ones.
    for (Shape& shape : band_shapes_) shape.remove(app(), canvas());
    band_shapes_.assign(bands_.size(), Shape());
    update_region();
}

long long VirtualList::row_top(std::size_t row) const {
    if (tops_.empty()) return 0;
    return tops_[std::min(row, tops_.size() - 1)];
}

std::vector<std::pair<std::size_t, std::shared_ptr<Widget>>> VirtualList::shown_rows() const {
    std::vector<std::pair<std::size_t, std::shared_ptr<Widget>>> out;
    out.reserve(shown_.size());
    for (const auto& [key, row] : shown_) out.emplace_back(row.row, row.widget);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

void VirtualList::scroll_to_row(std::size_t row) {
    if (!exists()) return;
    // One scroll unit is one pixel.
    scroll(clamp_int(row_top(row) - view_top()));
}

long long VirtualList::view_top() const {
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
    app().exec({canvas(), "configure", "-scrollregion",
                "0 0 " + std::to_string(std::max(view_w_, 1)) + " " + std::to_string(total)});
}

void VirtualList::canvas_resized(int width, int height) {
    view_w_ = width;
    view_h_ = height;
    update_region();
    layout();
}

void VirtualList::view_moved() {
    layout();
}

const ListBand* VirtualList::band_of(std::size_t row) const {
    for (auto it = bands_.rbegin(); it != bands_.rend(); ++it)
        if (it->first <= row && row < it->end) return &*it;
    return nullptr;
}

Color VirtualList::child_body_color(const Widget& child) const {
    std::size_t row = 0;
    if (auto it = row_of_.find(&child); it != row_of_.end()) row = it->second;
    else if (building_) row = building_row_;
    else return body_color();
    const ListBand* band = band_of(row);
    return band && band->color.is_set() && !band->color.is_transparent() ? band->color : body_color();
}

void VirtualList::refresh_colors() {
    ScrollableFrame::refresh_colors();
    if (!exists() || tops_.empty()) return;
    const long long top = view_top();
    draw_bands(top, top + view_h_);
}

void VirtualList::layout() {
    if (!exists() || in_layout_) return;
    in_layout_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_layout_};

    if (model_ && model_->renew()) reload();
    const long long top = view_top();
    const long long bottom = top + std::max(view_h_, 1);
    std::unordered_map<std::string, Shown> next;
    const std::size_t n = row_count();
    if (model_ && n > 0) {
        std::size_t i = static_cast<std::size_t>(std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin());
        i = i > 0 ? i - 1 : 0;
        for (; i < n && tops_[i] < bottom; ++i) {
            if (tops_[i + 1] <= top) continue;
            const ListRowPlace place = model_->row_place(i);
            if (!place.has_widget) continue;
            std::string key = model_->row_key(i);
            if (next.count(key)) key += "\x1f" + std::to_string(i);  // the model named two rows alike
            std::shared_ptr<Widget> current;
            auto old = shown_.find(key);
            if (old != shown_.end()) current = old->second.widget;

            building_ = true;
            building_row_ = i;
            std::shared_ptr<Widget> widget;
            try {
                widget = model_->show_row(i, *this, current);
            } catch (...) {
                building_ = false;
                throw;
            }
            building_ = false;

            Shown shown;
            shown.row = i;
            shown.x = app().px(place.padx.before);
            shown.w = std::max(1, view_w_ - shown.x - app().px(place.padx.after));
            shown.y = tops_[i] + app().px(place.pady.before);
            shown.h = std::max<long long>(
                1, tops_[i + 1] - tops_[i] - app().px(place.pady.before) - app().px(place.pady.after));
            if (current && widget == current) {
                Shown& was = old->second;
                if (was.x != shown.x || was.y != shown.y)
                    app().exec({canvas(), "coords", was.item, shown.x, static_cast<double>(shown.y)});
                if (was.w != shown.w || was.h != shown.h)
                    app().exec({canvas(), "itemconfigure", was.item, "-width", shown.w, "-height", shown.h});
                shown.item = was.item;
                shown.widget = std::move(was.widget);
                shown_.erase(old);
            } else {
                if (current) {
                    row_of_.erase(current.get());
                    current->destroy();
                    shown_.erase(old);
                }
                if (!widget || !widget->exists()) continue;
                shown.widget = widget;
                shown.item =
                    to_int(app().call({canvas(), "create", "window", shown.x, static_cast<double>(shown.y), "-anchor",
                                       "nw", "-window", widget->path(), "-width", shown.w, "-height", shown.h}));
            }
            row_of_[shown.widget.get()] = i;
            next.emplace(std::move(key), std::move(shown));
        }
    }
    // Rows that left the view (or the model) go with their window items.
    for (auto& [key, row] : shown_) {
        row_of_.erase(row.widget.get());
        row.widget->destroy();
    }
    shown_ = std::move(next);
    draw_bands(top, bottom);
}

void VirtualList::draw_bands(long long top, long long bottom) {
    const std::size_t n = row_count();
    for (std::size_t j = 0; j < bands_.size() && j < band_shapes_.size(); ++j) {
        const ListBand& band = bands_[j];
        Shape& shape = band_shapes_[j];
        const int r = app().px(band.corner_radius);
        // Only the part in view (and just beyond, so that corners out of view stay out of it).
        const long long lo = std::max(tops_[std::min(band.first, n)], top - r - 2);
        const long long hi = std::min(tops_[std::min(band.end, n)], bottom + r + 2);
        if (hi <= lo || !band.color.is_set() || band.color.is_transparent()) {
            shape.hide(app(), canvas());
            continue;
        }
        Color backdrop = body_color();
        for (std::size_t k = j; k-- > 0;) {
            if (bands_[k].first <= band.first && band.end <= bands_[k].end) {
                backdrop = bands_[k].color;
                break;
            }
        }
        const int x = app().px(band.padx.before);
        const int w = std::max(1, view_w_ - x - app().px(band.padx.after));
        shape.draw(app(), canvas(), x, clamp_int(lo), w, clamp_int(hi - lo), r, 0, app().resolve(band.color), "",
                   app().resolve(backdrop));
    }
}

}  // namespace brisvane::tk
