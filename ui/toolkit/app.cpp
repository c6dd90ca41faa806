#include "ui/toolkit/app.h"

#include <tcl.h>
#include <tk.h>
#ifndef _WIN32
#include <X11/Xlib.h>
#endif

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/logging.h"
#include "base/text.h"
#include "ui/toolkit/widget.h"

namespace brisvane::tk {

namespace {
App* g_current = nullptr;
bool g_finalized = false;

Tcl_Interp* I(void* p) {
    return static_cast<Tcl_Interp*>(p);
}

Tcl_Obj* make_obj(const Arg& a) {
    switch (a.kind()) {
        case Arg::Kind::Int: return Tcl_NewLongObj(a.integer());
        case Arg::Kind::Real: return Tcl_NewDoubleObj(a.real());
        default: return Tcl_NewStringObj(a.text().data(), static_cast<int>(a.text().size()));
    }
}

std::string obj_text(Tcl_Obj* obj) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(obj, &len);
    return normalize_utf8(std::string_view(s, static_cast<std::size_t>(len)));
}

// Runs `words` as one command at global level; the result stays in the interpreter.
int eval_words(Tcl_Interp* interp, std::initializer_list<Arg> words) {
    Tcl_Obj* stack[24];
    std::vector<Tcl_Obj*> heap;
    Tcl_Obj** objv = stack;
    if (words.size() > 24) {
        heap.resize(words.size());
        objv = heap.data();
    }
    int n = 0;
    for (const Arg& a : words) {
        objv[n] = make_obj(a);
        Tcl_IncrRefCount(objv[n]);
        ++n;
    }
    int rc = Tcl_EvalObjv(interp, n, objv, TCL_EVAL_GLOBAL);
    for (int i = 0; i < n; ++i) Tcl_DecrRefCount(objv[i]);
    return rc;
}

// The interpreter's result as text, then cleared; throws TclError when `rc` is an error.
std::string take_result(Tcl_Interp* interp, int rc) {
    std::string result = obj_text(Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    if (rc != TCL_OK) throw TclError(result);
    return result;
}

}  // namespace

// ---------------------------------------------------------------- text helpers

std::string normalize_utf8(std::string_view in) {
    // Fast path: no C0 80 and no ED (surrogate) lead bytes.
    bool plain = true;
    for (unsigned char c : in) {
        if (c == 0xED || c == 0xC0) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(in);
    std::string out;
    out.reserve(in.size());
    auto cp_at = [&](std::size_t i, unsigned& cp) -> bool {
        if (i + 2 >= in.size()) return false;
        unsigned char a = in[i], b = in[i + 1], c = in[i + 2];
        if (a != 0xED || (b & 0xC0) != 0x80 || (c & 0xC0) != 0x80) return false;
        cp = ((a & 0x0F) << 12) | ((b & 0x3F) << 6) | (c & 0x3F);
        return cp >= 0xD800 && cp <= 0xDFFF;
    };
    for (std::size_t i = 0; i < in.size();) {
        unsigned char c = in[i];
        if (c == 0xC0 && i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0x80) {
            out += '\0';
            i += 2;
            continue;
        }
        unsigned hi = 0;
        if (c == 0xED && cp_at(i, hi)) {
            unsigned lo = 0;
            if (hi <= 0xDBFF && cp_at(i + 3, lo) && lo >= 0xDC00) {
                utf8_append(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
                i += 6;
            } else {
                utf8_append(out, 0xFFFD);
                i += 3;
            }
            continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

std::string escape_percent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

int to_int(std::string_view text) {
    int v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() ? v : 0;
}

void log_callback_error(const char* what) {
    try {
        throw;
    } catch (const std::exception& e) {
        log_error(std::string("Error in ") + what + ": " + e.what());
    } catch (...) {
        log_error(std::string("Error in ") + what);
    }
}

// ---------------------------------------------------------------- posting

struct Poster::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool pending = false;
    bool closed = false;
    Tcl_ThreadId thread = nullptr;
};

namespace {
struct PostEvent {
    Tcl_Event header;
    std::shared_ptr<Poster::Queue>* queue;
};

int post_event_proc(Tcl_Event* ev, int flags) {
    if (!(flags & TCL_WINDOW_EVENTS)) return 0;
    auto* pe = reinterpret_cast<PostEvent*>(ev);
    std::shared_ptr<Poster::Queue> q = *pe->queue;
    delete pe->queue;
    pe->queue = nullptr;
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        batch.swap(q->items);
        q->pending = false;
        if (q->closed) return 1;
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (...) {
            log_callback_error("posted call");
        }
    }
    return 1;
}
}  // namespace

void Poster::operator()(std::function<void()> fn) const {
    if (!queue_) return;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->items.push_back(std::move(fn));
    if (!queue_->pending) {
        queue_->pending = true;
        auto* ev = static_cast<PostEvent*>(static_cast<void*>(ckalloc(sizeof(PostEvent))));
        ev->header.proc = post_event_proc;
        ev->header.nextPtr = nullptr;
        ev->queue = new std::shared_ptr<Poster::Queue>(queue_);
        Tcl_ThreadQueueEvent(queue_->thread, &ev->header, TCL_QUEUE_TAIL);
        Tcl_ThreadAlert(queue_->thread);
    }
}

// ---------------------------------------------------------------- App internals

struct App::Impl {
    struct Timer {
        Tcl_TimerToken token = nullptr;
        std::function<void()> fn;
    };
    std::map<TimerId, Timer> timers;
    TimerId next_timer = 1;
    std::uint64_t next_command = 1;
    std::unordered_map<std::string, Tk_Font> tk_fonts;
    std::unordered_map<std::string, Rgb> rgbs;
};

namespace {
struct TimerData {
    App* app;
    App::TimerId id;
};

struct CommandData {
    std::shared_ptr<App::CommandFn> fn;
};

int command_trampoline(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // Keep the closure alive even if the command deletes itself while it runs.
    std::shared_ptr<App::CommandFn> fn = static_cast<CommandData*>(cd)->fn;
    try {
        std::vector<std::string> args;
        args.reserve(objc > 1 ? objc - 1 : 0);
        for (int i = 1; i < objc; ++i) args.push_back(obj_text(objv[i]));
        std::string result = (*fn)(args);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(result.data(), static_cast<int>(result.size())));
    } catch (...) {
        log_callback_error("Tk callback");
    }
    return TCL_OK;
}

void command_deleted(ClientData cd) {
    delete static_cast<CommandData*>(cd);
}

int bgerror_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    std::string msg = objc > 1 ? obj_text(objv[1]) : std::string("unknown error");
    log_error("Tk background error: " + msg);
    Tcl_ResetResult(interp);
    return TCL_OK;
}
}  // namespace

namespace {
// A program that ships Tcl's and Tk's script libraries does so beside itself, in lib/tcl8.6 and
// lib/tk8.6 (a static Tcl would otherwise look only in folders relative to where it was built).
// Set before Tcl_Init and Tk_Init, they win over every other place; without them the system's
// libraries serve.
void use_script_libraries_beside_executable(Tcl_Interp* interp) {
    const char* exe = Tcl_GetNameOfExecutable();
    if (!exe || !*exe) return;
    std::error_code ec;
    const std::filesystem::path lib =
        std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(exe))).parent_path() / "lib";
    if (!std::filesystem::is_regular_file(lib / "tcl8.6" / "init.tcl", ec)) return;
    for (const auto& [variable, folder] : {std::pair{"tcl_library", "tcl8.6"}, std::pair{"tk_library", "tk8.6"}}) {
        const std::u8string path = (lib / folder).generic_u8string();
        Tcl_SetVar(interp, variable, reinterpret_cast<const char*>(path.c_str()), TCL_GLOBAL_ONLY);
    }
}
}  // namespace

App* App::current() {
    return g_current;
}

bool App::on_loop_thread(const char* what) const {
    if (std::this_thread::get_id() == loop_thread_) return true;
    log_error(std::string("Tk ") + what + " called off the event-loop thread; not run");
    assert(!"a Tcl/Tk call off the event-loop thread");
    return false;
}

bool App::display_available() {
#ifdef _WIN32
    return true;  // Windows always has its desktop
#else
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XCloseDisplay(dpy);
    return true;
#endif
}

void App::finalize() {
    if (g_current || g_finalized) return;
    g_finalized = true;
    Tcl_Finalize();
}

App::App() : impl_(std::make_unique<Impl>()), loop_thread_(std::this_thread::get_id()) {
    if (g_current) throw TclError("an App already exists in this process");
    if (g_finalized) throw TclError("Tcl was finalized");
    static bool found = false;
    if (!found) {
        Tcl_FindExecutable(nullptr);
        found = true;
    }
    // Without this a start under LANG=C could not name non-ASCII folders.
    Tcl_SetSystemEncoding(nullptr, "utf-8");
    Tcl_Interp* interp = Tcl_CreateInterp();
    interp_ = interp;
    use_script_libraries_beside_executable(interp);
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
        std::string msg = Tcl_GetStringResult(interp);
        Tcl_DeleteInterp(interp);
        interp_ = nullptr;
        throw TclError("Tk could not start: " + msg);
    }
    g_current = this;
    Tcl_CreateNamespace(interp, "::bv", nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::bv::bgerror", bgerror_command, nullptr, nullptr);
    exec({"interp", "bgerror", "", "::bv::bgerror"});
    queue_ = std::make_shared<Poster::Queue>();
    queue_->thread = Tcl_GetCurrentThread();
}

App::~App() {
    quit_ = true;
    {
        std::deque<std::function<void()>> dropped;
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->closed = true;
        dropped.swap(queue_->items);
    }
    for (auto& [id, t] : impl_->timers) Tcl_DeleteTimerHandler(t.token);
    impl_->timers.clear();
    for (auto& [id, d] : timer_data_) delete static_cast<TimerData*>(d);
    timer_data_.clear();
    Tcl_Interp* interp = I(interp_);
    if (interp) {
        if (Tk_MainWindow(interp)) {
            Tcl_Obj* words[2] = {Tcl_NewStringObj("destroy", -1), Tcl_NewStringObj(".", -1)};
            for (auto* w : words) Tcl_IncrRefCount(w);
            Tcl_EvalObjv(interp, 2, words, TCL_EVAL_GLOBAL);
            for (auto* w : words) Tcl_DecrRefCount(w);
        }
        for (auto& [name, f] : impl_->tk_fonts) Tk_FreeFont(f);
        impl_->tk_fonts.clear();
        // Widgets whose windows Tk did not report as destroyed end here the same way.
        auto rest = std::move(widgets_);
        for (auto& [p, w] : rest) w->on_destroyed();
        rest.clear();
        Tcl_DeleteInterp(interp);
        // Let Tk finish tearing down its windows.
        while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS)) {}
    }
    interp_ = nullptr;
    g_current = nullptr;
}

std::string App::call(std::initializer_list<Arg> words) {
    if (!on_loop_thread("call")) return {};
    ++tk_calls_.changes;
    Tcl_Interp* interp = I(interp_);
    return take_result(interp, eval_words(interp, words));
}

std::string App::query(std::initializer_list<Arg> words) {
    if (!on_loop_thread("query")) return {};
    ++tk_calls_.queries;
    Tcl_Interp* interp = I(interp_);
    return take_result(interp, eval_words(interp, words));
}

void App::exec(std::initializer_list<Arg> words) {
    if (!on_loop_thread("exec")) return;
    ++tk_calls_.changes;
    Tcl_Interp* interp = I(interp_);
    const int rc = eval_words(interp, words);
    if (rc != TCL_OK) take_result(interp, rc);  // throws
    Tcl_ResetResult(interp);
}

std::string App::call(const std::vector<std::string>& words) {
    if (!on_loop_thread("call")) return {};
    ++tk_calls_.changes;
    Tcl_Interp* interp = I(interp_);
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const auto& w : words) {
        Tcl_Obj* o = Tcl_NewStringObj(w.data(), static_cast<int>(w.size()));
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    int rc = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
    for (auto* o : objv) Tcl_DecrRefCount(o);
    return take_result(interp, rc);
}

std::vector<std::string> App::split_list(std::string_view list) {
    if (!on_loop_thread("split_list")) return {};
    ++tk_calls_.queries;
    Tcl_Obj* obj = Tcl_NewStringObj(list.data(), static_cast<int>(list.size()));
    Tcl_IncrRefCount(obj);
    int n = 0;
    Tcl_Obj** elems = nullptr;
    std::vector<std::string> out;
    if (Tcl_ListObjGetElements(I(interp_), obj, &n, &elems) == TCL_OK) {
        for (int i = 0; i < n; ++i) out.push_back(obj_text(elems[i]));
    }
    Tcl_ResetResult(I(interp_));
    Tcl_DecrRefCount(obj);
    return out;
}

std::string App::create_command(CommandFn fn) {
    if (!on_loop_thread("create_command")) return {};
    ++tk_calls_.changes;
    std::string name = "::bv::c" + std::to_string(impl_->next_command++);
    auto* data = new CommandData{std::make_shared<CommandFn>(std::move(fn))};
    Tcl_CreateObjCommand(I(interp_), name.c_str(), command_trampoline, data, command_deleted);
    return name;
}

void App::delete_command(const std::string& name) {
    if (!interp_ || !on_loop_thread("delete_command")) return;
    ++tk_calls_.changes;
    Tcl_DeleteCommand(I(interp_), name.c_str());
}

// ---------------------------------------------------------------- loop

namespace {
void timer_proc(ClientData cd) {
    auto* data = static_cast<TimerData*>(cd);
    App* app = data->app;
    App::TimerId id = data->id;
    delete data;
    if (app != g_current) return;
    app->post_timer_fire(id);
}
}  // namespace

App::TimerId App::after(int ms, std::function<void()> fn) {
    if (!on_loop_thread("after")) return 0;
    TimerId id = impl_->next_timer++;
    auto* data = new TimerData{this, id};
    Impl::Timer t;
    t.fn = std::move(fn);
    t.token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, data);
    timer_data_[id] = data;
    impl_->timers.emplace(id, std::move(t));
    return id;
}

void App::post_timer_fire(TimerId id) {
    timer_data_.erase(id);
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    std::function<void()> fn = std::move(it->second.fn);
    impl_->timers.erase(it);
    try {
        fn();
    } catch (...) {
        log_callback_error("timer callback");
    }
}

void App::after_cancel(TimerId id) {
    if (!on_loop_thread("after_cancel")) return;
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    Tcl_DeleteTimerHandler(it->second.token);
    impl_->timers.erase(it);
    auto d = timer_data_.find(id);
    if (d != timer_data_.end()) {
        delete static_cast<TimerData*>(d->second);
        timer_data_.erase(d);
    }
}

void App::post(std::function<void()> fn) {
    Poster(queue_).operator()(std::move(fn));
}

Poster App::poster() const {
    return Poster(queue_);
}

void App::run() {
    if (!on_loop_thread("run")) return;
    quit_ = false;
    while (!quit_ && Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

void App::quit() {
    if (!on_loop_thread("quit")) return;
    quit_ = true;
    if (queue_) Tcl_ThreadAlert(queue_->thread);
}

void App::update() {
    if (!on_loop_thread("update")) return;
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {}
}

void App::update_idletasks() {
    if (!on_loop_thread("update_idletasks")) return;
    while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {}
}

// ---------------------------------------------------------------- appearance

void App::set_appearance_mode(std::string_view mode) {
    if (!on_loop_thread("set_appearance_mode")) return;
    mode_ = parse_appearance(mode);
    // Copy: a recolour never adds or removes widgets, but stay safe.
    std::vector<std::shared_ptr<Widget>> all;
    all.reserve(widgets_.size());
    for (auto& [p, w] : widgets_) all.push_back(w);
    for (auto& w : all) {
        if (w->exists()) w->refresh_colors();
    }
}

Rgb App::rgb(const std::string& text) {
    if (!on_loop_thread("rgb")) return {};
    auto it = impl_->rgbs.find(text);
    if (it != impl_->rgbs.end()) return it->second;
    unsigned char c[3] = {0, 0, 0};
    Rgb out;
    if (parse_color(text, c)) {
        out = {c[0], c[1], c[2]};
    } else {
        ++tk_calls_.queries;
        Tcl_Interp* interp = I(interp_);
        XColor* xc = Tk_GetColor(interp, Tk_MainWindow(interp), Tk_GetUid(text.c_str()));
        if (xc) {
            out = {static_cast<std::uint8_t>(xc->red >> 8), static_cast<std::uint8_t>(xc->green >> 8),
                   static_cast<std::uint8_t>(xc->blue >> 8)};
            Tk_FreeColor(xc);
        }
        Tcl_ResetResult(interp);
    }
    impl_->rgbs.emplace(text, out);
    return out;
}

void App::set_scaling(double factor) {
    scaling_ = factor > 0 ? factor : 1.0;
}

int App::px(double logical) const {
    double v = logical * scaling_;
    return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5);
}

std::string App::mapped_family(std::string_view family) {
    if (!on_loop_thread("mapped_family")) return {};
    if (!families_loaded_) {
        families_ = split_list(query({"font", "families"}));
        families_loaded_ = true;
    }
    return map_font_family(family, families_);
}

const std::string& App::font(const Font& f) {
    static const std::string none;
    if (!on_loop_thread("font")) return none;
    std::string family = f.family.empty() ? "Segoe UI" : f.family;
    int size = f.size > 0 ? f.size : 13;
    std::string weight = f.weight == "bold" ? "bold" : "normal";
    std::string key = family + "|" + std::to_string(size) + "|" + weight;
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    std::string name = "bvfont" + std::to_string(fonts_.size() + 1);
    exec(
        {"font", "create", name, "-family", mapped_family(family), "-size", -std::max(1, px(size)), "-weight", weight});
    return fonts_.emplace(key, name).first->second;
}

int App::text_width(const std::string& font_name, std::string_view text) {
    if (!on_loop_thread("text_width")) return 0;
    if (text.empty()) return 0;
    int widest = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) widest = std::max(widest, to_int(query({"font", "measure", font_name, line})));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return widest;
}

int App::line_height(const std::string& font_name) {
    if (!on_loop_thread("line_height")) return 0;
    auto it = line_heights_.find(font_name);
    if (it != line_heights_.end()) return it->second;
    int h = to_int(query({"font", "metrics", font_name, "-linespace"}));
    line_heights_[font_name] = h;
    return h;
}

std::string App::create_photo(const RgbaImage& img) {
    if (!on_loop_thread("create_photo")) return {};
    std::string name = call({"image", "create", "photo"});
    Tcl_Interp* interp = I(interp_);
    Tk_PhotoHandle handle = Tk_FindPhoto(interp, name.c_str());
    if (!handle) throw TclError("photo image vanished: " + name);
    if (img.width > 0 && img.height > 0) {
        ++tk_calls_.changes;
        Tk_PhotoImageBlock block;
        block.pixelPtr = const_cast<unsigned char*>(img.pixels.data());
        block.width = img.width;
        block.height = img.height;
        block.pitch = img.width * 4;
        block.pixelSize = 4;
        block.offset[0] = 0, block.offset[1] = 1, block.offset[2] = 2, block.offset[3] = 3;
        if (Tk_PhotoPutBlock(interp, handle, &block, 0, 0, img.width, img.height, TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
            std::string msg = Tcl_GetStringResult(interp);
            Tcl_ResetResult(interp);
            throw TclError(msg);
        }
    }
    return name;
}

const std::string& App::photo(const std::string& key, const std::function<RgbaImage()>& render) {
    static const std::string none;
    if (!on_loop_thread("photo")) return none;
    auto it = photos_.find(key);
    if (it != photos_.end()) return it->second;
    return photos_.emplace(key, create_photo(render())).first->second;
}

// ---------------------------------------------------------------- clipboard

void App::clipboard_clear() {
    exec({"clipboard", "clear"});
}

void App::clipboard_append(std::string_view text) {
    exec({"clipboard", "append", "--", text});
}

std::string App::clipboard_get() {
    try {
        return query({"clipboard", "get"});
    } catch (const TclError&) {
        return {};
    }
}

// ---------------------------------------------------------------- widgets

void App::adopt(std::shared_ptr<Widget> widget) {
    if (!on_loop_thread("adopt")) return;
    Widget* key = widget.get();
    widgets_[key] = std::move(widget);
}

void App::release(Widget* widget) {
    if (!on_loop_thread("release")) return;
    auto it = widgets_.find(widget);
    if (it == widgets_.end()) return;
    std::shared_ptr<Widget> keep = std::move(it->second);
    widgets_.erase(it);
    // `keep` ends here; the widget object lives on while the program holds it.
}

std::shared_ptr<Widget> App::find_widget(Widget* widget) const {
    auto it = widgets_.find(widget);
    return it == widgets_.end() ? nullptr : it->second;
}

std::string App::next_name(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++counter_);
}

void* App::tk_window(const std::string& path) {
    if (!on_loop_thread("tk_window")) return nullptr;
    Tcl_Interp* interp = I(interp_);
    if (!interp) return nullptr;
    Tk_Window main = Tk_MainWindow(interp);
    if (!main) return nullptr;
    ++tk_calls_.queries;
    Tk_Window w = Tk_NameToWindow(interp, path.c_str(), main);
    if (!w) Tcl_ResetResult(interp);
    return w;
}

}  // namespace brisvane::tk
