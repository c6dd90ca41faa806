#include "ui/toolkit/menu.h"

#include "ui/toolkit/theme.h"
#include "ui/toolkit/window.h"

namespace brisvane::tk {

Menu::Menu(Widget& parent, std::string_view prefix) : Widget(parent, prefix) {}

void Menu::build() {
    app_->exec({"menu", path_, "-tearoff", 0, "-relief", "flat", "-borderwidth", 1, "-activeborderwidth", 0, "-font",
                app_->font(Font{})});
    attach();
    refresh_colors();
}

void Menu::add_command(const std::string& label, std::function<void()> fn) {
    if (!exists()) return;
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    int index = add_handler([shared](const std::vector<std::string>&) {
        if (*shared) (*shared)();
    });
    app_->exec({path_, "add", "command", "-label", label, "-command", handler_command(index)});
}

void Menu::add_separator() {
    if (exists()) app_->exec({path_, "add", "separator"});
}

std::shared_ptr<Menu> Menu::add_cascade(const std::string& label) {
    auto sub = Maker<Menu>::make(*this, "m");
    app_->exec({path_, "add", "cascade", "-label", label, "-menu", sub->path()});
    return sub;
}

int Menu::entry_count() const {
    std::string last = app_->query({path_, "index", "end"});
    if (last == "none") return 0;
    return to_int(last) + 1;
}

std::string Menu::entry_label(int index) const {
    return app_->query({path_, "entrycget", index, "-label"});
}

void Menu::invoke(int index) {
    if (exists()) app_->exec({path_, "invoke", index});
}

void Menu::refresh_colors() {
    if (!exists()) return;
    const std::string bg = app_->resolve(theme::dropdown_fg());
    const std::string fg = app_->resolve(theme::text());
    app_->exec({path_, "configure", "-background", bg, "-foreground", fg, "-activebackground",
                app_->resolve(theme::dropdown_hover()), "-activeforeground", fg});
}

std::shared_ptr<MenuBar> MenuBar::create(Window& window) {
    return Maker<MenuBar>::make(window);
}

MenuBar::MenuBar(Window& window) : Menu(window, "menubar"), window_(&window) {}

void MenuBar::build() {
    Menu::build();
    const std::string old = app_->query({window_->path(), "cget", "-menu"});
    app_->exec({window_->path(), "configure", "-menu", path_});
    if (!old.empty() && old != path_) {
        try {
            app_->exec({"destroy", old});
        } catch (const TclError&) {}
    }
}

}  // namespace brisvane::tk
