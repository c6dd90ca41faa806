/*
 * Makes a separator: a bare Tk frame of a fixed thickness in one direction, stretched by its
 * geometry manager in the other, coloured from the theme unless given a colour.
 */
#include "ui/toolkit/separator.h"

#include <algorithm>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<Separator> Separator::create(Widget& parent, SeparatorOptions options) {
    return Maker<Separator>::make(parent, std::move(options));
}

Separator::Separator(Widget& parent, SeparatorOptions o) : Widget(parent, "sep"), options_(std::move(o)) {
    // A transparent colour is replaced too, since a see-through line would not show.
    if (!options_.color.is_set() || options_.color.is_transparent()) options_.color = theme::separator();
}

void Separator::build() {
    const bool horizontal = options_.orientation != "vertical";
    // The thickness is kept at least one pixel after scaling. The other side is 1 and grows with
    // the layout.
    const int t = std::max(1, app().px(options_.thickness));
    app().exec({"frame", path(), horizontal ? "-height" : "-width", t, horizontal ? "-width" : "-height", 1,
                "-background", app().resolve(options_.color), "-highlightthickness", 0, "-borderwidth", 0});
    attach();
}

void Separator::refresh_colors() {
    if (exists()) app().exec({path(), "configure", "-background", app().resolve(options_.color)});
}

}  // namespace brisvane::tk
