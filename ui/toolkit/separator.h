#pragma once
// A thin line between widgets, horizontal or vertical.
#include <memory>
#include <string>

#include "ui/toolkit/widget.h"

namespace brisvane::tk {

struct SeparatorOptions {
    std::string orientation = "horizontal";
    Color color{};  // default ("#CCCCCC", "#444444")
    int thickness = 1;
};

class Separator : public Widget {
public:
    static std::shared_ptr<Separator> create(Widget& parent, SeparatorOptions options = {});
    void refresh_colors() override;

private:
    friend struct Maker<Separator>;
    Separator(Widget& parent, SeparatorOptions options);
    void build();
    SeparatorOptions options_;
};

}  // namespace brisvane::tk
