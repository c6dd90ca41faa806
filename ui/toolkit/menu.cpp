/*
 * Drives Tk menu widgets by sending Tk commands against each menu's own path. A Menu builds
 * itself, adds entries, answers questions about its entries and takes its colours from the theme.
 * refresh_colors runs again at the end of build. Each command entry goes through a handler
 * registered with the app. MenuBar is a Menu that, once built, sets itself as its window's menu.
 */
#include "ui/toolkit/menu.h"

#include "ui/toolkit/theme.h"
#include "ui/toolkit/window.h"

namespace brisvane::tk {

Menu::Menu(Widget& parent, std::string_view prefix) : Widget(parent, prefix) {}

void Menu::build() {
    // With -tearoff 0 there is no tear-off entry, so the first added entry has index 0, as
    // entry_count, entry_label and invoke count.
    app().exec({"menu", path(), "-tearoff", 0, "-relief", "flat", "-borderwidth", 1, "-activeborderwidth", 0, "-font",
                app().font(Font{})});
    attach();
    refresh_colors();
}

void Menu::add_command(const std::string& label, std::function<void()> fn) {
    if (!exists()) return;
    // The callable is shared so that copies of the handler lambda all run the same function; an
    // empty function makes a click do nothing.
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    int index = add_handler([shared](const std::vector<std::string>&) {
        if (*shared) (*shared)();
    });
    // The entry runs the registered handler; the words Tk passes to it are ignored.
    app().exec({path(), "add", "command", "-label", label, "-command", handler_command(index)});
}

void Menu::add_separator() {
    if (exists()) app().exec({path(), "add", "separator"});
}

std::shared_ptr<Menu> Menu::add_cascade(const std::string& label) {
    // The drop-down is made under this menu's path and handed to the cascade entry by that path.
    auto sub = Maker<Menu>::make(*this, "m");
    app().exec({path(), "add", "cascade", "-label", label, "-menu", sub->path()});
    return sub;
}

int Menu::entry_count() const {
    std::string last = app().query({path(), "index", "end"});
    // Tk answers "none" when the menu has no entries; otherwise it gives the last index, so "2"
    // means 3 entries.
    if (last == "none") return 0;
    return to_int(last) + 1;
}

std::string Menu::entry_label(int index) const {
    return app().query({path(), "entrycget", index, "-label"});
}

void Menu::invoke(int index) {
    if (exists()) app().exec({path(), "invoke", index});
}

void Menu::refresh_colors() {
    if (!exists()) return;
    const std::string bg = app().resolve(theme::dropdown_fg());
    const std::string fg = app().resolve(theme::text());
    app().exec({path(), "configure", "-background", bg, "-foreground", fg, "-activebackground",
                app().resolve(theme::dropdown_hover()), "-activeforeground", fg});
}

std::shared_ptr<MenuBar> MenuBar::create(Window& window) {
    return Maker<MenuBar>::make(window);
}

MenuBar::MenuBar(Window& window) : Menu(window, "menubar"), window_(&window) {}

void MenuBar::build() {
    Menu::build();
    // The menu set before is read first, so it can be destroyed once this bar has taken its place.
    // An empty answer, or this bar's own path, destroys nothing, and a failing destroy is ignored.
    const std::string old = app().query({window_->path(), "cget", "-menu"});
    app().exec({window_->path(), "configure", "-menu", path()});
    if (!old.empty() && old != path()) {
        try {
            app().exec({"destroy", old});
        } catch (const TclError&) {}
    }
}

}  // namespace brisvane::tk
