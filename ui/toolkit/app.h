#pragma once
// The Tcl interpreter with Tk and its event loop. One App per process at a time, on the thread
// that makes it (the event-loop thread); only that thread may call into Tcl/Tk. Every call goes
// through Tcl's object interface, one object per word: no text is ever parsed as a script.
//
// A call from any other thread (call, exec, query, create_command, after, run, update, a widget
// made or changed, ...) is a programming error: debug builds stop on an assertion; release builds
// log "Tk <operation> called off the event-loop thread; not run" and make no Tcl call (call and
// query give "", after gives 0, a widget made there never exists). Only post() and poster() serve
// other threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ui/toolkit/color.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/render.h"

namespace brisvane::tk {

class Widget;

// An error reported by Tcl/Tk; what() is Tcl's result text.
class TclError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One word of a Tcl command.
class Arg {
public:
    enum class Kind { Text, Int, Real };
    Arg(std::string_view text) : kind_(Kind::Text), text_(text) {}
    Arg(const char* text) : kind_(Kind::Text), text_(text) {}
    Arg(const std::string& text) : kind_(Kind::Text), text_(text) {}
    Arg(int value) : kind_(Kind::Int), int_(value) {}
    Arg(long value) : kind_(Kind::Int), int_(value) {}
    Arg(double value) : kind_(Kind::Real), real_(value) {}
    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    long integer() const { return int_; }
    double real() const { return real_; }

private:
    Kind kind_;
    std::string_view text_;
    long int_ = 0;
    double real_ = 0;
};

// Converts Tcl's internal text (non-BMP characters as surrogate pairs, NUL as C0 80) to standard
// UTF-8. Lone surrogates become U+FFFD.
std::string normalize_utf8(std::string_view tcl_text);

// Doubles every "%" so that a text survives Tk's substitution in a bind script.
std::string escape_percent(std::string_view text);

// Called inside a catch (...) around a callback from the event loop: logs the exception being
// handled as "Error in <what>: <message>" ("Error in <what>" when it is no std::exception).
void log_callback_error(const char* what);

// The decimal integer at the start of a Tcl result (a size, an item id, an index); 0 when there
// is none or it does not fit an int.
int to_int(std::string_view text);
// The number at the start of a Tcl result (a fraction of a scrolled view); 0 when there is none.
double to_double(std::string_view text);

// Thread-safe handle for posting closures to an App's event loop; posting after the App is gone
// drops the closure.
class Poster {
public:
    Poster() = default;
    void operator()(std::function<void()> fn) const;
    explicit operator bool() const { return static_cast<bool>(queue_); }
    struct Queue;

private:
    friend class App;
    explicit Poster(std::shared_ptr<Queue> q) : queue_(std::move(q)) {}
    std::shared_ptr<Queue> queue_;
};

// Calls into Tcl/Tk made through an App, counted since it was made.
struct TkCalls {
    std::uint64_t changes = 0;  // commands run (call, exec), items, photos and commands made or deleted
    std::uint64_t queries = 0;  // reads (query, split_list, window and colour look-ups)
    std::uint64_t total() const { return changes + queries; }
};

// What the widget classes keep in their App.
struct WidgetRegistry {
    // Scrollable frames by outer path, for the shared mouse-wheel binding.
    std::unordered_map<std::string, std::weak_ptr<Widget>> scroll_targets;
    bool wheel_bound = false;
    // Shared bindings of the widget classes: Tk window -> widget, and "tag|sequence|fields" -> id.
    std::unordered_map<std::string, Widget*> paths;
    std::unordered_map<std::string, int> shared_bindings;
    std::string dispatch_command;
};

class App {
public:
    // Creates the interpreter and Tk's main window "." (Tk shows it at its first idle turn; a Root
    // made on it gives it the layer's colour). Throws TclError when Tk cannot start (no display).
    App();
    // Quit order: stop the loop, destroy every widget, delete the interpreter.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The App of this process, or nullptr.
    static App* current();
    // True on the event-loop thread; elsewhere reports the call to `what` as described above and
    // gives false.
    bool on_loop_thread(const char* what) const;
    // Ends Tcl for the process (after the last App is gone); no App can be made afterwards.
    static void finalize();
    // True when a display can be opened (tests skip without one).
    static bool display_available();

    // ---- calls into Tcl ----
    // call and exec run a command that may change something; query runs one that only reads
    // (winfo, cget, get, font measure, ...). They differ only in how tk_calls() counts them.
    std::string call(std::initializer_list<Arg> words);
    std::string call(const std::vector<std::string>& words);
    void exec(std::initializer_list<Arg> words);  // result not wanted
    std::string query(std::initializer_list<Arg> words);
    // Every call into Tcl/Tk made through this App so far.
    const TkCalls& tk_calls() const { return tk_calls_; }
    // Counts a call that a widget class makes into Tcl/Tk directly.
    void count_call(bool changes) { ++(changes ? tk_calls_.changes : tk_calls_.queries); }
    // A Tcl list split into its elements (normalised UTF-8).
    std::vector<std::string> split_list(std::string_view list);

    // A Tcl command that runs `fn` with its arguments; returns its name. Exceptions are caught and
    // logged. The command lives until delete_command or the interpreter's end.
    using CommandFn = std::function<std::string(const std::vector<std::string>& args)>;
    std::string create_command(CommandFn fn);
    void delete_command(const std::string& name);

    // ---- event loop ----
    using TimerId = std::uint64_t;
    // Runs `fn` on the event-loop thread once `ms` milliseconds have passed on the steady clock
    // (setting the wall clock back or forth moves it neither way). Timers due at the same moment
    // run in the order made.
    TimerId after(int ms, std::function<void()> fn);
    void after_cancel(TimerId id);
    // Test seam: the steady clock of the timers (empty: std::chrono::steady_clock). A clock that
    // moves on its own does not wake the loop: a test moves it, then runs update().
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    void set_clock(SteadyClock clock);
    // Runs `fn` on the event-loop thread at its next turn; safe from any thread, and allocates
    // nothing from Tcl on the posting thread. Closures run in the order in which they were
    // posted, in slices between which the loop handles window events, timers and redraws.
    void post(std::function<void()> fn);
    Poster poster() const;

    // Runs the loop until quit() or until the main window is destroyed.
    void run();
    void quit();
    bool quit_requested() const { return quit_; }
    // Processes every pending event, timer and idle call without waiting (Tk's "update").
    void update();
    void update_idletasks();

    // ---- appearance ----
    void set_appearance_mode(std::string_view mode);  // "Light" or "Dark"; recolours every widget
    Appearance appearance() const { return mode_; }
    std::string appearance_mode() const { return appearance_name(mode_); }
    // The colour text for the current mode; "" for unset or transparent.
    const std::string& resolve(const Color& color) const { return color.resolve(mode_); }
    Rgb rgb(const std::string& color_text);

    // Logical units to pixels.
    void set_scaling(double factor);
    double scaling() const { return scaling_; }
    int px(double logical) const;

    // A named Tk font for `font` (families mapped to installed ones); made once and shared.
    const std::string& font(const Font& font);
    int text_width(const std::string& font_name, std::string_view text);
    // `text` when it fits `room` pixels in `font_name`; otherwise its longest start (whole
    // characters) that fits with "…" after it ("…" alone when nothing does).
    std::string fit_text(const std::string& font_name, const std::string& text, int room);
    int line_height(const std::string& font_name);
    std::string mapped_family(std::string_view family);

    // A photo image, rendered once per key and kept for the interpreter's life.
    const std::string& photo(const std::string& key, const std::function<RgbaImage()>& render);
    std::string create_photo(const RgbaImage& image);  // not cached; caller deletes it

    // ---- clipboard ----
    void clipboard_clear();
    void clipboard_append(std::string_view text);
    std::string clipboard_get();  // "" when the clipboard holds no text

    // ---- widgets (used by the widget classes) ----
    void adopt(std::shared_ptr<Widget> widget);
    void release(Widget* widget);
    std::string next_name(std::string_view prefix);
    std::size_t widget_count() const { return widgets_.size(); }
    void* interp() const { return interp_; }   // Tcl_Interp*
    void* tk_window(const std::string& path);  // Tk_Window or nullptr
    WidgetRegistry& registry() { return registry_; }
    std::shared_ptr<Widget> find_widget(Widget* widget) const;

private:
    WidgetRegistry registry_;
    struct Impl;
    friend struct Impl;
    struct Loop;
    friend struct Loop;
    void* interp_ = nullptr;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Poster::Queue> queue_;
    std::unordered_map<Widget*, std::shared_ptr<Widget>> widgets_;
    std::unordered_map<std::string, std::string> photos_;
    std::unordered_map<std::string, std::string> fonts_;
    std::unordered_map<std::string, int> line_heights_;
    std::vector<std::string> families_;
    bool families_loaded_ = false;
    Appearance mode_ = Appearance::Light;
    double scaling_ = 1.0;
    bool quit_ = false;
    std::uint64_t counter_ = 0;
    std::thread::id loop_thread_;
    TkCalls tk_calls_;
};

}  // namespace brisvane::tk
