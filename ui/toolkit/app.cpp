#include "ui/toolkit/app.h"

#include <tcl.h>
#include <tk.h>
#ifndef _WIN32
#include <X11/Xlib.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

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

double to_double(std::string_view text) {
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() ? v : 0.0;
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

// The closures posted from any thread. A poster only locks, appends and, when no wake-up is on
// its way yet, alerts the loop thread's notifier: nothing is allocated from Tcl on the posting
// thread (Tcl's allocator would keep a cache for every such thread for the life of the process).
// The loop thread's event source (below) turns waiting closures into an event of its own.
struct Poster::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    // A wake-up is on its way, or the loop is still working through the queue: posting needs no
    // alert. Cleared by the loop thread when it finds the queue empty.
    bool alerted = false;
    bool closed = false;
    Tcl_ThreadId thread = nullptr;
};

void Poster::operator()(std::function<void()> fn) const {
    if (!queue_) return;
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->items.push_back(std::move(fn));
    if (!queue_->alerted) {
        queue_->alerted = true;
        // Under the lock: the App closes the queue under it before its notifier can go.
        Tcl_ThreadAlert(queue_->thread);
    }
}

// ---------------------------------------------------------------- App internals

struct App::Impl {
    using Time = std::chrono::steady_clock::time_point;
    struct Timer {
        Time due;
        std::function<void()> fn;
    };
    std::map<TimerId, Timer> timers;
    std::set<std::pair<Time, TimerId>> deadlines;  // earliest first; ties in the order made
    TimerId next_timer = 1;
    SteadyClock clock;  // empty: std::chrono::steady_clock
    bool timer_event_queued = false;
#ifndef _WIN32
    int wake_fd = -1;  // a timer of the system's monotonic clock, armed for the earliest deadline
#endif

    // Posted closures: a drain event is queued, or the loop lets window events, timers and idle
    // work (redraws) run before the next slice.
    bool drain_queued = false;
    bool drain_resting = false;

    std::uint64_t next_command = 1;
    std::unordered_map<std::string, Tk_Font> tk_fonts;
    std::unordered_map<std::string, Rgb> rgbs;

    Time now() const {
        return clock ? clock() : std::chrono::steady_clock::now();
    }
};

// The event loop.
//
// One event source of our own serves the posted closures and the timers:
// - posted closures run in slices of at most kSliceClosures closures or kSliceTime, whichever
//   comes first; after a slice that left closures waiting, the loop first handles what arrived
//   meanwhile (window events, timers) and its idle work (redraws), then runs the next slice;
// - timers are kept against the steady clock. Tcl's own timers follow the wall clock (a clock set
//   back an hour holds them back an hour); here the loop's wait is bounded by the time to the
//   earliest deadline, and on systems where Tcl's wait itself ends at a wall-clock moment, a timer
//   of the system's monotonic clock wakes it.

namespace {

constexpr std::size_t kSliceClosures = 64;
constexpr std::chrono::milliseconds kSliceTime{8};

struct DrainEvent {
    Tcl_Event header;
    App* app;
};

struct TimerEvent {
    Tcl_Event header;
    App* app;
};

Tcl_Time tcl_time(std::chrono::steady_clock::duration d) {
    using namespace std::chrono;
    if (d < steady_clock::duration::zero()) d = steady_clock::duration::zero();
    const auto us = duration_cast<microseconds>(d).count() + (duration_cast<microseconds>(d) < d ? 1 : 0);
    Tcl_Time t;
    t.sec = static_cast<long>(us / 1000000);
    t.usec = static_cast<long>(us % 1000000);
    return t;
}

}  // namespace

// The event source and the events it queues; they run on the loop thread only.
struct App::Loop {
    static bool closures_waiting(App& app) {
        std::lock_guard<std::mutex> lock(app.queue_->mutex);
        return !app.queue_->items.empty();
    }
    static bool may_drain(App& app) {
        return !app.impl_->drain_queued && !app.impl_->drain_resting && closures_waiting(app);
    }

    static void setup(ClientData cd, int flags) {
        App& app = *static_cast<App*>(cd);
        if ((flags & TCL_WINDOW_EVENTS) && may_drain(app)) {
            Tcl_Time zero = {0, 0};
            Tcl_SetMaxBlockTime(&zero);
        }
        if ((flags & TCL_TIMER_EVENTS) && !app.impl_->deadlines.empty() && !app.impl_->timer_event_queued) {
            Tcl_Time wait = tcl_time(app.impl_->deadlines.begin()->first - app.impl_->now());
            Tcl_SetMaxBlockTime(&wait);
        }
    }

    static void check(ClientData cd, int flags) {
        App& app = *static_cast<App*>(cd);
        if ((flags & TCL_WINDOW_EVENTS) && may_drain(app)) {
            auto* ev = static_cast<DrainEvent*>(static_cast<void*>(ckalloc(sizeof(DrainEvent))));
            ev->header.proc = drain;
            ev->header.nextPtr = nullptr;
            ev->app = &app;
            Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
            app.impl_->drain_queued = true;
        }
        Impl& impl = *app.impl_;
        if ((flags & TCL_TIMER_EVENTS) && !impl.timer_event_queued && !impl.deadlines.empty() &&
            impl.deadlines.begin()->first <= impl.now()) {
            auto* ev = static_cast<TimerEvent*>(static_cast<void*>(ckalloc(sizeof(TimerEvent))));
            ev->header.proc = fire_timers;
            ev->header.nextPtr = nullptr;
            ev->app = &app;
            Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
            impl.timer_event_queued = true;
        }
    }

    // One slice of the posted closures, in the order posted.
    static int drain(Tcl_Event* event, int flags) {
        if (!(flags & TCL_WINDOW_EVENTS)) return 0;
        App* app = reinterpret_cast<DrainEvent*>(event)->app;
        if (app != g_current) return 1;  // queued by an App that has gone
        app->impl_->drain_queued = false;
        const std::shared_ptr<Poster::Queue> queue = app->queue_;  // a closure may end the App
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t n = 0;; ++n) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(queue->mutex);
                if (queue->closed) return 1;
                if (queue->items.empty()) {
                    queue->alerted = false;  // the next post wakes the loop again
                    return 1;
                }
                if (n == kSliceClosures || std::chrono::steady_clock::now() - start >= kSliceTime) break;
                fn = std::move(queue->items.front());
                queue->items.pop_front();
            }
            try {
                fn();
            } catch (...) {
                log_callback_error("posted call");
            }
            if (app != g_current) return 1;
        }
        // Closures are left: what came in meanwhile and the idle work go first.
        app->impl_->drain_resting = true;
        Tcl_DoWhenIdle(end_rest, app);
        return 1;
    }

    static void end_rest(ClientData cd) {
        App* app = static_cast<App*>(cd);
        if (app == g_current) app->impl_->drain_resting = false;
    }

    // Every timer due now, earliest first; a timer made or cancelled by one of them is respected.
    static int fire_timers(Tcl_Event* event, int flags) {
        if (!(flags & TCL_TIMER_EVENTS)) return 0;
        App* app = reinterpret_cast<TimerEvent*>(event)->app;
        if (app != g_current) return 1;
        Impl& impl = *app->impl_;
        impl.timer_event_queued = false;
        const auto now = impl.now();
        const TimerId last = impl.next_timer;  // timers made from here on wait for the next turn
        while (!impl.deadlines.empty() && impl.deadlines.begin()->first <= now) {
            auto first = impl.deadlines.begin();
            const TimerId id = first->second;
            if (id >= last) break;
            impl.deadlines.erase(first);
            auto it = impl.timers.find(id);
            std::function<void()> fn = std::move(it->second.fn);
            impl.timers.erase(it);
            try {
                fn();
            } catch (...) {
                log_callback_error("timer callback");
            }
            if (app != g_current) return 1;
        }
        arm_wake(*app);
        return 1;
    }

#ifndef _WIN32
    static void wake_fd_readable(ClientData cd, int) {
        App& app = *static_cast<App*>(cd);
        std::uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(app.impl_->wake_fd, &expirations, sizeof expirations);
    }
#endif

    // Arms the system's monotonic timer for the earliest deadline, or disarms it.
    static void arm_wake([[maybe_unused]] App& app) {
#ifndef _WIN32
        Impl& impl = *app.impl_;
        if (impl.wake_fd < 0) return;
        itimerspec spec{};
        if (!impl.deadlines.empty()) {
            using namespace std::chrono;
            auto left = duration_cast<nanoseconds>(impl.deadlines.begin()->first - impl.now()).count();
            if (left < 1) left = 1;  // zero would disarm it
            spec.it_value.tv_sec = static_cast<time_t>(left / 1000000000);
            spec.it_value.tv_nsec = static_cast<long>(left % 1000000000);
        }
        ::timerfd_settime(impl.wake_fd, 0, &spec, nullptr);
#endif
    }

    static void start(App& app) {
        Tcl_CreateEventSource(setup, check, &app);
#ifndef _WIN32
        app.impl_->wake_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (app.impl_->wake_fd >= 0) Tcl_CreateFileHandler(app.impl_->wake_fd, TCL_READABLE, wake_fd_readable, &app);
#endif
    }

    static void stop(App& app) {
        Tcl_DeleteEventSource(setup, check, &app);
        Tcl_CancelIdleCall(end_rest, &app);
#ifndef _WIN32
        if (app.impl_->wake_fd >= 0) {
            Tcl_DeleteFileHandler(app.impl_->wake_fd);
            ::close(app.impl_->wake_fd);
            app.impl_->wake_fd = -1;
        }
#endif
        app.impl_->timers.clear();
        app.impl_->deadlines.clear();
    }
};

namespace {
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

#ifndef _WIN32
// Another program may destroy one of our windows (a window manager, `xdotool windowclose`). Tk
// then ends the window as if the user had closed it, but still sends requests for what it held
// (the place manager unmaps the windows it placed inside): the server answers them with errors
// about windows that no longer exist, which Tk hands to Xlib's default handler, and that one ends
// the process. Such errors mean nothing to us: a window or drawable that has gone, and a pixmap,
// graphics context or (for anti-aliased text) picture that Tk asked to make on it (the making
// failed) and later uses or frees.
int ignore_vanished_window(ClientData, XErrorEvent*) {
    return 0;
}

void survive_vanished_windows(Tcl_Interp* interp) {
    // Tk keeps a display open until the process ends; each thread with an interpreter has its own.
    static std::mutex mutex;
    static std::vector<Display*> watched;
    Tk_Window main = Tk_MainWindow(interp);
    if (!main) return;
    Display* display = Tk_Display(main);
    const std::lock_guard lock(mutex);
    if (std::find(watched.begin(), watched.end(), display) != watched.end()) return;
    watched.push_back(display);
    for (int error : {BadWindow, BadDrawable, BadPixmap, BadGC})
        Tk_CreateErrorHandler(display, error, -1, -1, ignore_vanished_window, nullptr);
    int render_major = 0, render_event = 0, render_error = 0;
    if (XQueryExtension(display, "RENDER", &render_major, &render_event, &render_error)) {
        constexpr int kRenderBadPicture = 1;  // the extension's second error
        Tk_CreateErrorHandler(display, render_error + kRenderBadPicture, -1, -1, ignore_vanished_window, nullptr);
    }
}
#endif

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
#ifndef _WIN32
    survive_vanished_windows(interp);
#endif
    Tcl_CreateNamespace(interp, "::bv", nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::bv::bgerror", bgerror_command, nullptr, nullptr);
    exec({"interp", "bgerror", "", "::bv::bgerror"});
    queue_ = std::make_shared<Poster::Queue>();
    queue_->thread = Tcl_GetCurrentThread();
    Loop::start(*this);
}

App::~App() {
    quit_ = true;
    {
        std::deque<std::function<void()>> dropped;
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->closed = true;
        dropped.swap(queue_->items);
    }
    Loop::stop(*this);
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

App::TimerId App::after(int ms, std::function<void()> fn) {
    if (!on_loop_thread("after")) return 0;
    const TimerId id = impl_->next_timer++;
    const auto due = impl_->now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    const bool earliest = impl_->deadlines.empty() || due < impl_->deadlines.begin()->first;
    impl_->timers.emplace(id, Impl::Timer{due, std::move(fn)});
    impl_->deadlines.emplace(due, id);
    if (earliest) Loop::arm_wake(*this);
    return id;
}

void App::after_cancel(TimerId id) {
    if (!on_loop_thread("after_cancel")) return;
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    impl_->deadlines.erase({it->second.due, id});
    impl_->timers.erase(it);
}

void App::set_clock(SteadyClock clock) {
    if (!on_loop_thread("set_clock")) return;
    impl_->clock = std::move(clock);
    Loop::arm_wake(*this);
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

std::string App::fit_text(const std::string& font_name, const std::string& text, int room) {
    if (room <= 0 || text_width(font_name, text) <= room) return text;
    // The byte offsets where characters start; the longest start that fits is searched by halves.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    std::size_t lo = 0, hi = starts.size();  // the first `lo` characters fit; `hi` do not
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (text_width(font_name, text.substr(0, starts[mid]) + "…") <= room) lo = mid;
        else hi = mid;
    }
    return text.substr(0, lo < starts.size() ? starts[lo] : text.size()) + "…";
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
