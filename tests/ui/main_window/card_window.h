#pragma once
// A plain root window filled by a card list (a virtual list), for the tests of the task-group cards
// (skipped without an X display).
#include <gtest/gtest.h>

#include <memory>

#include "ui/dialogs/palette.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane::testing {

class CardWindowTest : public ::testing::Test {
protected:
    // A fixture's own SetUp calls this first and returns when IsSkipped().
    void SetUp() override {
        if (!tk::App::display_available()) GTEST_SKIP() << "no X display";
        app = std::make_unique<tk::App>();
        root = tk::Root::create(*app);
        root->set_geometry("900x700+0+0");
        list = tk::VirtualList::create(*root, {.fg_color = COLOR_BG_MAIN});
        list->pack({.fill = "both", .expand = true});
    }
    // A fixture's own TearDown ends what refers to the window first, then calls this.
    void TearDown() override {
        list.reset();
        root.reset();
        app.reset();
    }

    // A click on `w` as the pointer makes it (entering first), and its effects on the screen.
    void click(const tk::Widget& w) {
        for (const char* e : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
            app->call({"event", "generate", w.path(), e, "-x", "5", "-y", "5"});
        app->update();
    }

    std::unique_ptr<tk::App> app;
    std::shared_ptr<tk::Root> root;
    std::shared_ptr<tk::VirtualList> list;
};

}  // namespace brisvane::testing
