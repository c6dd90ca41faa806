#pragma once
// The base of every widget of the layer, windows and frames included.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/toolkit/app.h"
#include "ui/toolkit/color.h"
#include "ui/toolkit/font.h"

namespace brisvane::tk {

// One event as Tk reports it.
struct Event {
    std::string widget;  // %W
    int x = 0, y = 0;    // %x %y
    int x_root = 0, y_root = 0;
    int delta = 0;       // %D (mouse wheel)
    int button = 0;      // %b
    int state = 0;       // %s
    std::string keysym;  // %K
    std::string text;    // %A (UTF-8)
    std::string detail;  // %d
};
using EventHandler = std::function<void(const Event&)>;

// Spacing in logical units: one value for both sides or a (before, after) pair.
struct Pad {
    int before = 0, after = 0;
    Pad() = default;
    Pad(int both) : before(both), after(both) {}
    Pad(int b, int a) : before(b), after(a) {}
};

struct PackOptions {
    std::string side{};  // "top" (default), "bottom", "left", "right"
    std::string fill{};  // "", "x", "y", "both"
    bool expand = false;
    Pad padx{}, pady{};
    int ipadx = 0, ipady = 0;
    std::string anchor{};
};

struct GridOptions {
    int row = 0, column = 0;
    int rowspan = 1, columnspan = 1;
    std::string sticky{};
    Pad padx{}, pady{};
};

class Widget : public std::enable_shared_from_this<Widget> {
public:
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    App& app() const { return *app_; }
    // The widget's outer Tk window.
    const std::string& path() const { return path_; }
    // The Tk window that holds the widget's children.
    virtual const std::string& container() const { return path_; }
    // The Tk window that user bindings and the keyboard focus go to.
    virtual const std::string& event_target() const { return path_; }
    Widget* parent() const { return parent_; }
    bool exists() const;
    void destroy();
    std::vector<std::shared_ptr<Widget>> children() const;
    void destroy_children();

    // Geometry (Tk's packer and grid; sizes in logical units). The layer remembers how it placed
    // the widget: packing it again as it stands, or forgetting it while it is not packed, sends
    // nothing to Tk (a widget placed by direct Tk calls goes past this).
    void pack(const PackOptions& options = {});
    void pack_forget();
    bool is_packed() const;
    void grid(const GridOptions& options);
    void grid_forget();
    void pack_propagate(bool on);
    void grid_columnconfigure(int column, int weight);
    void grid_rowconfigure(int row, int weight);

    // Binds a Tk event sequence ("<Button-1>", "<Return>", ...). With add=false the program's
    // earlier bindings of that sequence are replaced; the widget's own handlers always stay.
    void bind(const std::string& sequence, EventHandler handler, bool add = false);
    void unbind(const std::string& sequence);

    void focus_set();
    void focus_force();
    void set_cursor(const std::string& cursor);  // "" is Tk's default

    int root_x() const;
    int root_y() const;
    int width() const;   // pixels
    int height() const;  // pixels
    int req_width() const;
    int req_height() const;
    bool is_mapped() const;

    // The colour the widget shows behind its children (its own colour, or its parent's when
    // transparent).
    virtual Color body_color() const;
    // The colour this widget shows behind `child` (body_color(), unless the widget paints parts
    // of its area in other colours).
    virtual Color child_body_color(const Widget& child) const;
    // Recolours the widget for the current appearance mode (and its parent's colour).
    virtual void refresh_colors() {}

    // Internal: called when Tk destroys the outer window, and by the App at its end.
    void on_destroyed();
    // Internal: true once build() has registered the widget with its App.
    bool attached() const { return attached_; }
    void dispatch_event(const std::vector<std::string>& args);
    void dispatch_shared(int id, const std::vector<std::string>& args);

protected:
    Widget(App& app, Widget* parent, std::string path);
    Widget(Widget& parent, std::string_view prefix);

    // Registers the widget with the App and watches its window; call once the Tk window exists.
    void attach();
    // Runs once when the widget's Tk window has gone (destroyed by the program, by the user's close,
    // with its parent, or at the App's end), before the layer lets go of the object. Derived classes
    // cancel their timers and drop what their handlers hold here; they must not make widgets. The
    // widget's own handlers and commands are dropped right after it.
    virtual void on_destroy() {}
    // Drops the callbacks a widget class keeps of its own (commands); called with on_destroy().
    virtual void drop_callbacks() {}
    // Registers a handler of this widget; returns a script prefix that calls it: the words
    // "::bv::w<id> <n>", to be followed by the arguments.
    int add_handler(std::function<void(const std::vector<std::string>&)> fn);
    // Puts `fn` in the place of the handler `index` gave (add_handler).
    void replace_handler(int index, std::function<void(const std::vector<std::string>&)> fn);
    std::string handler_command(int index) const;
    // Binds `sequence` on `target` under the widget's own tag (never replaced by user bindings).
    void bind_own(const std::string& target, const std::string& sequence, EventHandler handler);
    // Binds `sequence` under the own tag with a handler that gets the raw %-fields (after the
    // handler's index at args[0]).
    void bind_own_raw(const std::string& target, const std::string& sequence, const std::string& fields,
                      std::function<void(const std::vector<std::string>&)> fn);
    // Recolours this widget and everything inside it.
    void refresh_tree();
    // Draws the widget at a size in pixels (canvas-drawn widgets).
    virtual void draw(int, int) {}
    // Draws the widget again whenever Tk gives its outer window another size.
    void redraw_on_resize();
    void redraw_if_resized(int w, int h) {
        if (w != drawn_w_ || h != drawn_h_) draw(w, h);
    }
    // The size of the last drawing in pixels (-1 before the first); draw() records it.
    int drawn_width() const { return drawn_w_; }
    int drawn_height() const { return drawn_h_; }
    void set_drawn_size(int w, int h) { drawn_w_ = w, drawn_h_ = h; }
    // The widget's own bind tag on `target` (one per Tk window of the widget).
    std::string tag_for(const std::string& target) const;
    // Adds the widget's own tag to `target`'s bind tags.
    void add_own_tag(const std::string& target);
    std::string bind_script(int handler) const;
    static Event parse_event(const std::vector<std::string>& args);
    // Calls the weak-locked member function: keeps the widget alive while it runs.
    template <typename T, typename... A>
    std::function<void(A...)> weak(void (T::*fn)(A...)) {
        std::weak_ptr<Widget> w = weak_from_this();
        return [w, fn](A... a) {
            if (auto s = w.lock()) (static_cast<T*>(s.get())->*fn)(a...);
        };
    }

    std::string parent_color() const;  // resolved body colour of the parent
    // Runs a pack or grid command unless it is the one that placed the widget last.
    void manage(const std::vector<std::string>& words);
    void unmanage(const char* manager);

private:
    App* app_;
    Widget* parent_;
    std::string path_;
    std::string own_tag_;
    std::string command_;  // "::bv::w<id>"
    mutable bool command_made_ = false;
    bool destroyed_ = false;
    bool attached_ = false;
    std::vector<std::weak_ptr<Widget>> children_;
    std::vector<std::function<void(const std::vector<std::string>&)>> handlers_;
    std::unordered_map<std::string, int> user_bindings_;  // sequence -> handler of the last user bind
    std::unordered_map<std::string, std::vector<int>> user_slots_;
    std::string role_;  // the kind of widget: its own handlers are bound once per kind
    std::unordered_map<int, std::function<void(const std::vector<std::string>&)>> shared_handlers_;
    std::vector<std::string> extra_paths_;
    std::vector<std::string> tagged_;
    int drawn_w_ = -1, drawn_h_ = -1;  // size of the last drawing
    std::string cursor_;
    std::string managed_;  // the pack or grid command in force (manager and options); "" when none
    std::optional<bool> propagate_;

    friend class App;
    template <typename T>
    friend struct Maker;
};

// Builds a widget: new T(args...), then T's build() step, the place for everything that needs
// shared_from_this() (handlers, children). A class derived from a widget of the layer keeps its
// constructor non-public, declares `friend struct tk::Maker<Derived>;` and, when it has a build()
// of its own, runs its base class's build() first: that makes the Tk window and registers it with
// the App. An exception thrown by build() destroys what was made and leaves make().
template <typename T>
struct Maker {
    template <typename... A>
    static std::shared_ptr<T> make(A&&... args) {
        std::shared_ptr<T> w(new T(std::forward<A>(args)...));
        try {
            w->build();
        } catch (...) {
            if (w->attached()) w->destroy();
            throw;
        }
        if (!w->attached() && w->exists())
            throw std::logic_error("a widget's build() did not run its base class's build()");
        return w;
    }
};

}  // namespace brisvane::tk
