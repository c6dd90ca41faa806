#pragma once
// Tk menus: a window's menu bar and its drop-down menus (cascades).
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/widget.h"

namespace brisvane::tk {

class Window;

class Menu : public Widget {
public:
    void add_command(const std::string& label, std::function<void()> fn);
    void add_separator();
    // A drop-down menu (no tear-off entry) shown under `label`.
    std::shared_ptr<Menu> add_cascade(const std::string& label);
    int entry_count() const;
    std::string entry_label(int index) const;
    // Runs entry `index` as a click does.
    void invoke(int index);
    void refresh_colors() override;

protected:
    friend struct Maker<Menu>;
    Menu(Widget& parent, std::string_view prefix);
    void build();
};

class MenuBar : public Menu {
public:
    // Makes a menu bar and installs it as `window`'s menu, destroying the bar that was there.
    static std::shared_ptr<MenuBar> create(Window& window);

private:
    friend struct Maker<MenuBar>;
    explicit MenuBar(Window& window);
    void build();
    Window* window_;
};

}  // namespace brisvane::tk
