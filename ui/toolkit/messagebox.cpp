#include "ui/toolkit/messagebox.h"

#include <vector>

#include "base/text.h"
#include "ui/toolkit/widget.h"

namespace brisvane::tk {

namespace {

// The window that owns a dialog opened for `owner`. A window kept on top (the history manager
// is) covers every other window of the program, and the window manager (the system, on Windows)
// keeps a dialog just above the window that owns it: so the highest such window that is shown
// owns the dialog, unless the owner's own window is kept on top. The dialog then comes up where
// it can be seen, instead of under that window while it holds every click and key.
std::string dialog_parent(const Widget& owner) {
    App& app = owner.app();
    const std::string own = app.query({"winfo", "toplevel", owner.path()});
    if (app.query({"wm", "attributes", own, "-topmost"}) == "1") return owner.path();
    const std::vector<std::string> order = app.split_list(app.query({"wm", "stackorder", "."}));  // lowest first
    for (auto it = order.rbegin(); it != order.rend() && *it != own; ++it) {
        if (app.query({"wm", "attributes", *it, "-topmost"}) == "1" && app.query({"winfo", "viewable", *it}) == "1")
            return *it;
    }
    return owner.path();
}

// Runs a dialog command (its -parent filled in) and gives its answer. A dialog whose window ends
// while it waits (the program quits through the dialog's own event loop, or the window that owns
// it is closed) gives no answer: Tk's dialog code then fails on what has gone.
std::string run_dialog(const Widget& owner, std::vector<std::string> words) {
    App& app = owner.app();
    const std::string parent = dialog_parent(owner);
    words.insert(words.begin() + 1, {"-parent", parent});
    try {
        return app.call(words);
    } catch (const TclError&) {
        if (!app.tk_window(".") || !app.tk_window(parent)) return {};
        throw;
    }
}

// The characters a line of a box shows at most. A longer line (a long name, a text from a server)
// keeps its start and its end around "…": a box with every character of it would grow past the
// screen with its buttons out of reach.
constexpr std::size_t kLineChars = 160;

std::string shown_message(const std::string& message) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = message.find('\n', start);
        out += shorten_middle(std::string_view(message).substr(start, end == std::string::npos ? end : end - start),
                              kLineChars);
        if (end == std::string::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

std::string box(const Widget& owner, const char* icon, const char* type, const std::string& title,
                const std::string& message) {
    return run_dialog(
        owner, {"tk_messageBox", "-title", title, "-message", shown_message(message), "-icon", icon, "-type", type});
}

}  // namespace

void show_info(const Widget& owner, const std::string& title, const std::string& message) {
    box(owner, "info", "ok", title, message);
}

void show_warning(const Widget& owner, const std::string& title, const std::string& message) {
    box(owner, "warning", "ok", title, message);
}

void show_error(const Widget& owner, const std::string& title, const std::string& message) {
    box(owner, "error", "ok", title, message);
}

bool ask_yes_no(const Widget& owner, const std::string& title, const std::string& message) {
    return box(owner, "question", "yesno", title, message) == "yes";
}

std::string ask_directory(const Widget& owner, const std::string& initial_dir, const std::string& title) {
    std::vector<std::string> words = {"tk_chooseDirectory"};
    if (!initial_dir.empty()) words.insert(words.end(), {"-initialdir", initial_dir});
    if (!title.empty()) words.insert(words.end(), {"-title", title});
    return run_dialog(owner, std::move(words));
}

}  // namespace brisvane::tk
