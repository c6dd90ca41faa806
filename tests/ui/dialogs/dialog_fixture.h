#pragma once
// The secondary windows on the test's X display, over an application state of the test's own:
// a private working directory (the settings and history files are opened by bare name), a root
// window standing for the application's, and helpers that read rows and press buttons as the
// user does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "support/server_process.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane::testing {

// Every Label and Button text inside `widget`, in the order the widgets were made.
inline std::vector<std::string> widget_texts(const tk::Widget& widget) {
    std::vector<std::string> out;
    if (auto* label = dynamic_cast<const tk::Label*>(&widget)) out.push_back(label->text());
    if (auto* button = dynamic_cast<const tk::Button*>(&widget)) out.push_back(button->text());
    for (const auto& child : widget.children())
        for (std::string& t : widget_texts(*child)) out.push_back(std::move(t));
    return out;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tk::App::display_available()) GTEST_SKIP() << "no X display";
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        tk_ = std::make_unique<tk::App>();
        root_ = tk::Root::create(*tk_);
        root_->set_geometry("400x300+0+0");
        tk_->update();
    }
    void TearDown() override {
        root_.reset();
        tk_.reset();
        state_.reset();
        if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
    }

    // The application's state with `config` (the defaults under it) and `history`; nothing read
    // from files, the daemon client pointed at a port that refuses.
    AppState& make_state(const Json& config = Json::object(), HistoryMap history = {}) {
        Json settings = config;
        settings["language"] = "en_US";
        state_ = std::make_unique<AppState>(ConfigRecord::from_json(settings), std::move(history),
                                            refused_.url() + "/jsonrpc");
        return *state_;
    }

    // The lookup of the language in `lang_` at each call, as the application's is.
    TextLookup lookup() {
        return TextLookup([this](std::string_view key, std::span<const TrArg> args) { return tr(lang_, key, args); });
    }

    static std::string read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static Json read_json(const std::string& name) { return Json::parse(read_file(name)); }

    static std::vector<std::string> texts(const tk::Widget& widget) { return widget_texts(widget); }
    // The first Button inside `widget` whose text starts with `prefix`.
    static std::shared_ptr<tk::Button> button(tk::Widget& widget, const std::string& prefix) {
        if (auto* b = dynamic_cast<tk::Button*>(&widget); b && b->text().rfind(prefix, 0) == 0)
            return std::static_pointer_cast<tk::Button>(b->shared_from_this());
        for (const auto& child : widget.children()) {
            if (auto b = std::dynamic_pointer_cast<tk::Button>(child); b && b->text().rfind(prefix, 0) == 0) return b;
            if (auto b = button(*child, prefix)) return b;
        }
        return nullptr;
    }
    // A click as the user makes it: press and release over the widget (a button, a check box).
    void click(const tk::Widget& b) {
        for (const char* event : {"<ButtonPress-1>", "<ButtonRelease-1>"})
            tk_->call({"event", "generate", b.path(), event, "-x", "3", "-y", "3"});
        tk_->update();
    }
    // Types `text` at the end of `entry`, one key release per character, as the user does.
    void type(tk::Entry& entry, const std::string& text) {
        entry.focus_force();
        tk_->update();
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = 1;
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0xF0) n = 4;
            else if (c >= 0xE0) n = 3;
            else if (c >= 0xC0) n = 2;
            entry.insert(-1, text.substr(i, n));
            tk_->call({"event", "generate", entry.event_target(), "<KeyRelease>"});
            i += n;
        }
        tk_->update();
    }
    void clear_entry(tk::Entry& entry) {
        entry.focus_force();
        entry.clear();
        tk_->call({"event", "generate", entry.event_target(), "<KeyRelease>"});
        tk_->update();
    }

    TempDir dir_;
    std::filesystem::path old_cwd_;
    RefusedPort refused_;
    std::unique_ptr<tk::App> tk_;
    std::shared_ptr<tk::Root> root_;
    std::unique_ptr<AppState> state_;
    std::string lang_ = "en_US";
};

}  // namespace brisvane::testing
