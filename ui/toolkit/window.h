#pragma once
// The windows: the root window and top-level windows.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/toolkit/widget.h"

namespace brisvane::tk {

// What the root window and the top-level windows share: the window manager's side of a window.
// Setters do nothing once the window is gone; getters then give "" or false. A setter given the
// value it set last sends nothing, except those whose value the user can change (geometry and the
// withdrawn / iconic / normal state), which are always sent.
class Window : public Widget {
public:
    void set_title(const std::string& title);
    std::string title() const;
    void set_geometry(const std::string& geometry);  // "880x650", "+10+20", "880x650+10+20"
    std::string geometry() const;
    void set_minsize(int width, int height);  // logical units
    void set_resizable(bool width, bool height);
    void set_topmost(bool on);
    bool topmost() const;
    void set_overrideredirect(bool on);
    void withdraw();
    void deiconify();
    void iconify();
    // "normal", "iconic" or "withdrawn" (the window manager's word for it).
    void set_state(const std::string& state);
    std::string state() const;
    // Raises the window above its siblings (Tk's raise).
    void lift();
    // Brings the window to the user: shows it when it is hidden (withdrawn) or minimised, raises
    // it and gives it the focus. A dialog that waits for an answer (it holds the program's input)
    // is then raised above it and keeps the focus: it never ends up behind its owner.
    void bring_forward();
    // Runs `fn` on the window manager's close request instead of destroying the window.
    void on_close_request(std::function<void()> fn);
    // Loads a Windows icon file (.ico) as the window's icon; throws std::runtime_error on failure.
    void set_icon_file(const std::string& path);

    void set_fg_color(const Color& color);
    const Color& fg_color() const { return fg_color_; }
    Color body_color() const override { return fg_color_; }
    void refresh_colors() override;

protected:
    // `fg_color` unset or transparent: the layer's window colour.
    Window(App& app, Widget* parent, std::string path, const Color& fg_color);
    Window(Widget& master, std::string_view prefix, const Color& fg_color);

private:
    Color fg_color_;
    int close_handler_ = -1;
    std::vector<std::string> icon_photos_;
    // What the setters sent last (unset: Tk's defaults, whatever they are).
    std::optional<std::string> title_;
    std::optional<std::pair<int, int>> minsize_;
    std::optional<std::pair<bool, bool>> resizable_;
    std::optional<bool> topmost_, overrideredirect_;
};

// Tk's main window ".", one per App. The program's application window derives from it:
//
//   class MainWindow : public tk::Root {
//   public:
//       static std::shared_ptr<MainWindow> create(tk::App& app, Settings s) {
//           return tk::Root::create<MainWindow>(app, std::move(s));
//       }
//   protected:
//       friend struct tk::Maker<MainWindow>;
//       MainWindow(tk::App& app, Settings s) : tk::Root(app, palette_bg), settings_(std::move(s)) {}
//       void build() {
//           tk::Root::build();  // the window is registered: shared_from_this() works from here on
//           ... widgets, handlers, timers ...
//       }
//   };
//
// The App holds the window while its Tk window exists and destroys it at its own end.
class Root : public Window {
public:
    static std::shared_ptr<Root> create(App& app, Color fg_color = {});
    // A window of a class derived from Root: W(app, args...), then W's build().
    template <typename W, typename... A>
    static std::shared_ptr<W> create(App& app, A&&... args) {
        static_assert(std::is_base_of_v<Root, W>, "create<W>: W must derive from tk::Root");
        return Maker<W>::make(app, std::forward<A>(args)...);
    }

protected:
    friend struct Maker<Root>;
    Root(App& app, Color fg_color = {});
    // Registers "." with the App and colours it; throws std::logic_error when the App has a root
    // window already.
    void build();
};

struct ToplevelOptions {
    Color fg_color{};  // default: the layer's window colour
};

// A top-level window owned by `master` (its Tk window is a child of the master's): it ends with
// its master, by destroy() or by the user's close (unless on_close_request() is set). Secondary
// windows of the program derive from it as MainWindow does from Root above, with
// tk::Toplevel::create<W>(master, args...), W's constructor taking (tk::Widget& master, ...).
class Toplevel : public Window {
public:
    static std::shared_ptr<Toplevel> create(Widget& master, ToplevelOptions options = {});
    template <typename W, typename... A>
    static std::shared_ptr<W> create(Widget& master, A&&... args) {
        static_assert(std::is_base_of_v<Toplevel, W>, "create<W>: W must derive from tk::Toplevel");
        return Maker<W>::make(master, std::forward<A>(args)...);
    }

protected:
    friend struct Maker<Toplevel>;
    Toplevel(Widget& master, ToplevelOptions options = {});
    // Makes the Tk window and registers it with the App.
    void build();
};

}  // namespace brisvane::tk
