/*
 * Gives every widget of the layer its Tk identity and its lifecycle, and routes Tk events back to
 * its C++ handlers. A constructor picks the Tk path, an own bind tag "bvt<id>" and a command name
 * "::bv::w<id>". attach() then registers the widget with the App and with its parent, and watches
 * its window, so that Tk's DestroyNotify runs on_destroyed() and tears everything down once.
 * Events reach handlers in one of two ways: through the widget's own Tcl command (handler_command,
 * widget_trampoline, dispatch_event), or through a binding shared by all widgets of a kind, whose
 * single dispatcher command finds the widget by its path in the registry (dispatch_shared). Pack
 * and grid calls go through manage(), which skips a repeat of the last placement.
 */
#include "ui/toolkit/widget.h"

#include <tcl.h>
#include <tk.h>

#include "base/logging.h"

namespace brisvane::tk {

namespace {

// The Tcl command made by handler_command(). `cd` is the heap weak_ptr it was made with, freed by
// delete_weak when the command is deleted. Exceptions are logged rather than passed into Tcl, and
// the command always returns TCL_OK with an empty result.
int widget_trampoline(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // A handler may destroy its own widget: hold it until the handler returns.
    std::shared_ptr<Widget> self = static_cast<std::weak_ptr<Widget>*>(cd)->lock();
    // The widget is already gone: the call does nothing.
    if (!self) return TCL_OK;
    try {
        std::vector<std::string> args;
        // objv[0] is the command's own name, so `args` starts with the handler index.
        args.reserve(objc - 1);
        for (int i = 1; i < objc; ++i) {
            int len = 0;
            const char* s = Tcl_GetStringFromObj(objv[i], &len);
            args.push_back(normalize_utf8(std::string_view(s, static_cast<std::size_t>(len))));
        }
        self->dispatch_event(args);
    } catch (...) {
        log_callback_error("widget handler");
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// Tcl's delete hook for the widget command: frees the weak_ptr given at creation.
void delete_weak(ClientData cd) {
    delete static_cast<std::weak_ptr<Widget>*>(cd);
}

// Installed by attach() with the raw Widget pointer. Only DestroyNotify matters; on_destroyed()
// ignores a second call.
void structure_handler(ClientData cd, XEvent* ev) {
    if (ev->type == DestroyNotify) static_cast<Widget*>(cd)->on_destroyed();
}

// Tk's "before after" pad form in pixels; for example Pad(2, 6) gives "px(2) px(6)".
std::string pad_text(App& app, const Pad& p) {
    return std::to_string(app.px(p.before)) + " " + std::to_string(app.px(p.after));
}

}  // namespace

// The root widget: its path is given rather than built from a parent.
Widget::Widget(App& app, Widget* parent, std::string path) : app_(&app), parent_(parent), path_(std::move(path)) {
    // Made off the event-loop thread (reported there), the widget never exists.
    destroyed_ = !app.on_loop_thread("widget creation");
    role_ = "root";
    std::string id = app.next_name("");
    own_tag_ = "bvt" + id;
    command_ = "::bv::w" + id;
}

// The path is the parent's container plus prefix and id. For example, container ".c", prefix "btn"
// and id "7" give ".c.btn7"; container "." gives ".btn7", not "..btn7".
Widget::Widget(Widget& parent, std::string_view prefix) : app_(parent.app_), parent_(&parent), role_(prefix) {
    destroyed_ = !app_->on_loop_thread("widget creation");
    std::string id = app_->next_name("");
    const std::string& c = parent.container();
    path_ = (c == "." ? std::string() : c) + "." + std::string(prefix) + id;
    own_tag_ = "bvt" + id;
    command_ = "::bv::w" + id;
}

Widget::~Widget() = default;

void Widget::attach() {
    if (destroyed_) return;
    app_->adopt(shared_from_this());
    attached_ = true;
    if (parent_) {
        auto& kids = parent_->children_;
        // Children destroyed one by one leave expired entries: drop them now and then.
        if (kids.size() >= 32 && (kids.size() & (kids.size() - 1)) == 0)
            std::erase_if(kids, [](const std::weak_ptr<Widget>& w) { return w.expired(); });
        kids.push_back(weak_from_this());
    }
    // With no Tk window found, no destroy watch is installed.
    auto tkwin = static_cast<Tk_Window>(app_->tk_window(path_));
    if (tkwin) {
        app_->count_call(true);
        Tk_CreateEventHandler(tkwin, StructureNotifyMask, structure_handler, this);
    }
    // The raw pointer the shared dispatcher looks up by path; on_destroyed() removes it.
    app_->registry().paths[path_] = this;
}

// Order matters. Deleting the Tcl command frees its weak_ptr, and erasing the registry paths stops
// the dispatcher from finding the widget, both before the subclass's on_destroy hook runs. Its
// handlers are dropped after that hook, and the App lets go last.
void Widget::on_destroyed() {
    if (destroyed_) return;
    destroyed_ = true;
    if (command_made_ && app_->interp()) {
        app_->count_call(true);
        Tcl_DeleteCommand(static_cast<Tcl_Interp*>(app_->interp()), command_.c_str());
    }
    app_->registry().scroll_targets.erase(path_);
    app_->registry().paths.erase(path_);
    for (const auto& p : extra_paths_) app_->registry().paths.erase(p);
    try {
        on_destroy();
    } catch (...) {
        log_callback_error("widget destroy handler");
    }
    // No event reaches the widget any more: its handlers go now, so that a handler holding its own
    // widget (or the window around it) cannot keep it alive. A handler that is running holds a copy.
    drop_callbacks();
    handlers_.clear();
    shared_handlers_.clear();
    app_->release(this);  // may end this object: nothing after this line
}

bool Widget::exists() const {
    return !destroyed_;
}

// Only asks Tk. The cleanup follows when Tk reports DestroyNotify to structure_handler.
void Widget::destroy() {
    if (destroyed_) return;
    app_->exec({"destroy", path_});
}

// Skips entries that have expired or whose widget is already destroyed.
std::vector<std::shared_ptr<Widget>> Widget::children() const {
    std::vector<std::shared_ptr<Widget>> out;
    for (const auto& w : children_) {
        if (auto s = w.lock(); s && s->exists()) out.push_back(s);
    }
    return out;
}

void Widget::destroy_children() {
    // Newest first: Tk keeps the users of a shared image newest first, so this order frees
    // each image use without walking the whole list.
    auto kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) (*it)->destroy();
    children_.clear();
}

void Widget::pack(const PackOptions& o) {
    if (destroyed_) return;
    std::vector<std::string> w = {"pack", path_};
    if (!o.side.empty()) w.insert(w.end(), {"-side", o.side});
    if (!o.fill.empty()) w.insert(w.end(), {"-fill", o.fill});
    if (o.expand) w.insert(w.end(), {"-expand", "1"});
    w.insert(w.end(), {"-padx", pad_text(*app_, o.padx), "-pady", pad_text(*app_, o.pady)});
    if (o.ipadx) w.insert(w.end(), {"-ipadx", std::to_string(app_->px(o.ipadx))});
    if (o.ipady) w.insert(w.end(), {"-ipady", std::to_string(app_->px(o.ipady))});
    if (!o.anchor.empty()) w.insert(w.end(), {"-anchor", o.anchor});
    manage(w);
}

// The key is the manager plus the options, joined by the unit separator 0x1f and without the path.
// For example, {"pack", ".a", "-side", "top"} gives "pack\x1f-side\x1ftop". Sending the same
// placement again is a no-op.
void Widget::manage(const std::vector<std::string>& words) {
    // Kept as one text (the manager and the options, without the path): a list of cards holds
    // thousands of these.
    std::string key = words[0];
    for (std::size_t i = 2; i < words.size(); ++i) (key += '\x1f') += words[i];
    if (key == managed_) return;
    app_->call(words);
    managed_ = std::move(key);
}

// Forgets only when managed_ is exactly this manager's entry: the name followed by the separator
// or by the end. An empty managed_ never matches.
void Widget::unmanage(const char* manager) {
    const std::string_view m(manager);
    if (destroyed_ || managed_.compare(0, m.size(), m) != 0 ||
        (managed_.size() > m.size() && managed_[m.size()] != '\x1f'))
        return;
    app_->exec({manager, "forget", path_});
    managed_.clear();
}

void Widget::pack_forget() {
    unmanage("pack");
}

// Asks Tk directly, so it also sees placements made past manage().
bool Widget::is_packed() const {
    if (destroyed_) return false;
    return app_->query({"winfo", "manager", path_}) == "pack";
}

void Widget::grid(const GridOptions& o) {
    if (destroyed_) return;
    std::vector<std::string> w = {"grid",        path_,
                                  "-row",        std::to_string(o.row),
                                  "-column",     std::to_string(o.column),
                                  "-rowspan",    std::to_string(o.rowspan),
                                  "-columnspan", std::to_string(o.columnspan),
                                  "-padx",       pad_text(*app_, o.padx),
                                  "-pady",       pad_text(*app_, o.pady)};
    if (!o.sticky.empty()) w.insert(w.end(), {"-sticky", o.sticky});
    manage(w);
}

void Widget::grid_forget() {
    unmanage("grid");
}

// propagate_ starts empty, so the first call always reaches Tk.
void Widget::pack_propagate(bool on) {
    if (destroyed_ || propagate_ == on) return;
    propagate_ = on;
    app_->exec({"pack", "propagate", container(), on ? 1 : 0});
}

void Widget::grid_columnconfigure(int column, int weight) {
    if (!destroyed_) app_->exec({"grid", "columnconfigure", container(), column, "-weight", weight});
}

void Widget::grid_rowconfigure(int row, int weight) {
    if (!destroyed_) app_->exec({"grid", "rowconfigure", container(), row, "-weight", weight});
}

// Indexes are never reused: cleared handlers stay as empty slots, which dispatch_event skips.
int Widget::add_handler(std::function<void(const std::vector<std::string>&)> fn) {
    handlers_.push_back(std::move(fn));
    return static_cast<int>(handlers_.size()) - 1;
}

void Widget::replace_handler(int index, std::function<void(const std::vector<std::string>&)> fn) {
    handlers_.at(static_cast<std::size_t>(index)) = std::move(fn);
}

// Makes the Tcl command on first use; it holds only a weak_ptr to the widget. The returned
// "::bv::w<id> <index>" is built even when the command could not be made.
std::string Widget::handler_command(int index) const {
    if (!command_made_ && !destroyed_ && app_->on_loop_thread("widget command")) {
        // The widget's own Tcl command, made when first needed.
        auto* interp = static_cast<Tcl_Interp*>(app_->interp());
        app_->count_call(true);
        Tcl_CreateObjCommand(interp, command_.c_str(), widget_trampoline,
                             new std::weak_ptr<Widget>(std::const_pointer_cast<Widget>(shared_from_this())),
                             delete_weak);
        command_made_ = true;
    }
    return command_ + " " + std::to_string(index);
}

// The % fields follow in the order parse_event reads them: %x at args[1] through %d at args[11],
// after the index at args[0].
std::string Widget::bind_script(int handler) const {
    return handler_command(handler) + " %x %y %X %Y %D %b %s %K %A %W %d";
}

Event Widget::parse_event(const std::vector<std::string>& a) {
    Event e;
    auto at = [&](std::size_t i) -> const std::string& {
        static const std::string empty;
        return i < a.size() ? a[i] : empty;
    };
    e.x = to_int(at(1)), e.y = to_int(at(2)), e.x_root = to_int(at(3)), e.y_root = to_int(at(4));
    e.delta = to_int(at(5)), e.button = to_int(at(6)), e.state = to_int(at(7));
    e.keysym = at(8) == "??" ? "" : at(8);
    e.text = at(9) == "??" ? "" : at(9);
    e.widget = at(10);
    e.detail = at(11) == "??" ? "" : at(11);
    return e;
}

// args[0] is the handler index; out-of-range indexes and cleared slots are ignored.
void Widget::dispatch_event(const std::vector<std::string>& args) {
    if (args.empty()) return;
    int index = to_int(args[0]);
    if (index < 0 || index >= static_cast<int>(handlers_.size()) || !handlers_[index]) return;
    auto fn = handlers_[index];  // the handler may rebind and so replace its own slot
    fn(args);
}

// The tag depends only on the role and the target's last path component. For example, role "entry"
// and target ".f.entry3.e" give "Bv_entry.e", so every widget of one kind shares the tag for the
// same inner window.
std::string Widget::tag_for(const std::string& target) const {
    if (target == path_) return "Bv_" + role_;
    return "Bv_" + role_ + target.substr(target.rfind('.'));
}

// Runs once per target. An inner window is also entered in the registry, so that the dispatcher
// can find this widget from its %W. The tag goes second in the bind tags, so ".w Entry . all"
// becomes ".w", tag, "Entry", ...; with fewer than two tags it goes last.
void Widget::add_own_tag(const std::string& target) {
    for (const auto& t : tagged_)
        if (t == target) return;
    tagged_.push_back(target);
    const std::string tag = tag_for(target);
    if (target != path_ && app_->registry().paths.emplace(target, this).second) extra_paths_.push_back(target);
    auto tags = app_->split_list(app_->query({"bindtags", target}));
    for (const auto& t : tags)
        if (t == tag) return;
    std::string list;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i == 1) list += tag + " ";
        list += "{" + tags[i] + "} ";
    }
    if (tags.size() < 2) list += tag;
    app_->exec({"bindtags", target, list});
}

void Widget::bind_own(const std::string& target, const std::string& sequence, EventHandler handler) {
    bind_own_raw(target, sequence, "%x %y %X %Y %D %b %s %K %A %W %d",
                 [handler = std::move(handler)](const std::vector<std::string>& a) { handler(parse_event(a)); });
}

namespace {
// One dispatcher command per App, cached in the registry. It takes args[0] as %W and args[1] as
// the binding id, and keeps the widget alive while its handler runs.
std::string ensure_dispatcher(App& app) {
    if (!app.registry().dispatch_command.empty()) return app.registry().dispatch_command;
    App* a = &app;
    app.registry().dispatch_command = app.create_command([a](const std::vector<std::string>& args) -> std::string {
        if (args.size() < 2) return {};
        auto it = a->registry().paths.find(args[0]);
        if (it == a->registry().paths.end()) return {};
        std::shared_ptr<Widget> keep = a->find_widget(it->second);  // alive while it handles
        if (!keep) return {};
        // The handler receives the id at [0], followed by the bound fields.
        keep->dispatch_shared(to_int(args[1]), std::vector<std::string>(args.begin() + 1, args.end()));
        return {};
    });
    return app.registry().dispatch_command;
}
}  // namespace

// The Tk binding is made only the first time its tag, sequence and fields meet. It uses "+", so it
// adds to other bindings on that tag. Ids are 1, 2, ... in order of first use.
void Widget::bind_own_raw(const std::string& target, const std::string& sequence, const std::string& fields,
                          std::function<void(const std::vector<std::string>&)> fn) {
    if (destroyed_) return;
    add_own_tag(target);
    // One Tk binding per kind of widget, sequence and fields; each widget keeps its handler.
    const std::string tag = tag_for(target);
    const std::string key = tag + "|" + sequence + "|" + fields;
    auto found = app_->registry().shared_bindings.find(key);
    int id;
    if (found == app_->registry().shared_bindings.end()) {
        id = static_cast<int>(app_->registry().shared_bindings.size()) + 1;
        app_->registry().shared_bindings.emplace(key, id);
        app_->exec(
            {"bind", tag, sequence, "+" + ensure_dispatcher(*app_) + " %W " + std::to_string(id) + " " + fields});
    } else {
        id = found->second;
    }
    // Binding the same key twice on one widget chains the handlers: the earlier one runs first.
    auto& slot = shared_handlers_[id];
    if (!slot) {
        slot = std::move(fn);
    } else {
        auto first = std::move(slot);
        slot = [first = std::move(first), second = std::move(fn)](const std::vector<std::string>& a) {
            first(a);
            second(a);
        };
    }
}

// a[1] and a[2] are %w and %h. The weak_ptr keeps the binding from holding the widget alive.
void Widget::redraw_on_resize() {
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = w.lock(); s && a.size() >= 3) s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
}

// Runs a copy, so a handler that rebinds its own slot does not destroy the function that is
// running.
void Widget::dispatch_shared(int id, const std::vector<std::string>& args) {
    auto it = shared_handlers_.find(id);
    if (it == shared_handlers_.end()) return;
    auto fn = it->second;
    fn(args);
}

// Each widget is recoloured before its children, which then read its new colours through
// child_body_color.
void Widget::refresh_tree() {
    if (destroyed_) return;
    refresh_colors();
    for (auto& c : children()) c->refresh_tree();
}

// With add=false, every handler slot that earlier user binds of this sequence used is cleared, and
// Tk's binding is replaced. With add=true, Tk appends the new script with "+". Own handlers live
// under the own tag and are untouched either way.
void Widget::bind(const std::string& sequence, EventHandler handler, bool add) {
    if (destroyed_) return;
    int index =
        add_handler([handler = std::move(handler)](const std::vector<std::string>& a) { handler(parse_event(a)); });
    auto it = user_bindings_.find(sequence);
    if (!add && it != user_bindings_.end()) {
        for (int old : user_slots_[sequence]) handlers_[old] = nullptr;
        user_slots_[sequence].clear();
    }
    user_bindings_[sequence] = index;
    user_slots_[sequence].push_back(index);
    app_->exec({"bind", event_target(), sequence, (add ? "+" : "") + bind_script(index)});
}

// An empty script removes Tk's binding of the sequence on the event target.
void Widget::unbind(const std::string& sequence) {
    if (destroyed_) return;
    for (int old : user_slots_[sequence]) handlers_[old] = nullptr;
    user_slots_.erase(sequence);
    user_bindings_.erase(sequence);
    app_->exec({"bind", event_target(), sequence, ""});
}

void Widget::focus_set() {
    if (!destroyed_) app_->exec({"focus", event_target()});
}

void Widget::focus_force() {
    if (!destroyed_) app_->exec({"focus", "-force", event_target()});
}

// cursor_ starts empty, so setting "" before any other cursor sends nothing.
void Widget::set_cursor(const std::string& cursor) {
    if (destroyed_ || cursor == cursor_) return;
    cursor_ = cursor;
    app_->exec({path_, "configure", "-cursor", cursor});
}

// The winfo queries give 0 for a destroyed widget.
int Widget::root_x() const {
    return exists() ? to_int(app_->query({"winfo", "rootx", path_})) : 0;
}
int Widget::root_y() const {
    return exists() ? to_int(app_->query({"winfo", "rooty", path_})) : 0;
}
int Widget::width() const {
    return exists() ? to_int(app_->query({"winfo", "width", path_})) : 0;
}
int Widget::height() const {
    return exists() ? to_int(app_->query({"winfo", "height", path_})) : 0;
}
int Widget::req_width() const {
    return exists() ? to_int(app_->query({"winfo", "reqwidth", path_})) : 0;
}
int Widget::req_height() const {
    return exists() ? to_int(app_->query({"winfo", "reqheight", path_})) : 0;
}
bool Widget::is_mapped() const {
    return exists() && app_->query({"winfo", "ismapped", path_}) == "1";
}

// The parent decides what lies behind this child; a widget without a parent gets a default Color.
Color Widget::body_color() const {
    return parent_ ? parent_->child_body_color(*this) : Color();
}

Color Widget::child_body_color(const Widget&) const {
    return body_color();
}

// Black is the fallback when there is no parent or the colour resolves to empty.
std::string Widget::parent_color() const {
    if (!parent_) return "#000000";
    Color c = parent_->child_body_color(*this);
    const std::string& r = app_->resolve(c);
    return r.empty() ? std::string("#000000") : r;
}

}  // namespace brisvane::tk
