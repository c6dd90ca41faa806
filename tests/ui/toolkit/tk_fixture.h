#pragma once
// A fresh interpreter with a root window per test; tests skip cleanly without a display.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/logging.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane::tk::testing {

// Collects log lines for the life of the object.
class LogCapture : public LogHandler {
public:
    void emit(const LogRecord& r) noexcept override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(r.message);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& part) {
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class TkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!App::display_available()) GTEST_SKIP() << "no X display";
        log = std::make_shared<LogCapture>();
        add_log_handler(log);
        app = std::make_unique<App>();
        root = Root::create(*app);
        root->set_geometry("900x700+0+0");
        app->update();
    }
    void TearDown() override {
        root.reset();
        app.reset();
        if (log) remove_log_handler(log);
    }

    // Sends a generated event to a Tk window and processes what follows.
    void generate(const std::string& path, const std::string& event, std::vector<std::string> options = {}) {
        std::vector<std::string> words = {"event", "generate", path, event};
        words.insert(words.end(), options.begin(), options.end());
        app->call(words);
        app->update();
    }
    void click(const Widget& w, int x = 5, int y = 5) {
        generate(w.path(), "<ButtonPress-1>", {"-x", std::to_string(x), "-y", std::to_string(y)});
        generate(w.path(), "<ButtonRelease-1>", {"-x", std::to_string(x), "-y", std::to_string(y)});
    }
    // The -fill of the first canvas item of `type` on `canvas` that is not hidden.
    std::string first_fill(const std::string& canvas, const std::string& type) {
        for (const auto& id : app->split_list(app->call({canvas, "find", "all"}))) {
            if (app->call({canvas, "type", id}) != type) continue;
            if (app->call({canvas, "itemcget", id, "-state"}) == "hidden") continue;
            return app->call({canvas, "itemcget", id, "-fill"});
        }
        return {};
    }
    // What a canvas now shows: its visible images and rectangle colours, in stacking order.
    std::string drawing_of(const std::string& canvas) {
        std::string out;
        for (const auto& id : app->split_list(app->call({canvas, "find", "all"}))) {
            if (app->call({canvas, "itemcget", id, "-state"}) == "hidden") continue;
            const std::string type = app->call({canvas, "type", id});
            if (type == "image") out += "img:" + app->call({canvas, "itemcget", id, "-image"}) + " ";
            if (type == "rectangle") out += "rect:" + app->call({canvas, "itemcget", id, "-fill"}) + " ";
        }
        return out;
    }
    std::string text_of(const std::string& canvas) { return app->call({canvas, "itemcget", "bv_text", "-text"}); }
    std::string text_fill(const std::string& canvas) { return app->call({canvas, "itemcget", "bv_text", "-fill"}); }

    std::shared_ptr<LogCapture> log;
    std::unique_ptr<App> app;
    std::shared_ptr<Root> root;
};

}  // namespace brisvane::tk::testing
