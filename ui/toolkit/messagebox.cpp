#include "ui/toolkit/messagebox.h"

#include <vector>

#include "ui/toolkit/widget.h"

namespace brisvane::tk {

namespace {
std::string box(const Widget& owner, const char* icon, const char* type, const std::string& title,
                const std::string& message) {
    return owner.app().call(
        {"tk_messageBox", "-parent", owner.path(), "-title", title, "-message", message, "-icon", icon, "-type", type});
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
    std::vector<std::string> words = {"tk_chooseDirectory", "-parent", owner.path()};
    if (!initial_dir.empty()) words.insert(words.end(), {"-initialdir", initial_dir});
    if (!title.empty()) words.insert(words.end(), {"-title", title});
    return owner.app().call(words);
}

}  // namespace brisvane::tk
