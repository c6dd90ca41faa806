#include "ui/main_window/tray_feature.h"

#include <exception>
#include <memory>
#include <thread>

#include "base/logging.h"
#include "foundation/display_helpers.h"

namespace brisvane {

namespace {

// What the tray's thread reaches of the application: the event loop, the window (held weakly:
// work that arrives after the window's end does nothing) and the icon.
struct TrayLink {
    tk::Poster poster;
    std::weak_ptr<tk::Widget> window;
    std::weak_ptr<platform::TrayIcon> icon;

    // Runs `fn` with the application on the event-loop thread at its next turn, unless the window
    // has ended by then.
    template <typename F>
    void post(F fn) const {
        poster([window = window, fn = std::move(fn)] {
            auto held = window.lock();
            auto* app = static_cast<BrisvaneApp*>(held.get());
            if (app && app->exists() && !app->ended()) fn(*app);
        });
    }
};

// Tray thread: the default item.
void show_window_from_tray(const TrayLink& link) {
    link.post([](BrisvaneApp& app) { TrayFeature::_deiconify_window(app); });
}

// Tray thread: the icon leaves the tray before the quit is handed on; a failing stop hands
// nothing on and the program runs on.
void quit_app_from_tray(const TrayLink& link) {
    if (auto icon = link.icon.lock()) icon->stop();
    link.post([](BrisvaneApp& app) { app.destroy_app(); });
}

}  // namespace

TrayFeature::TrayFeature(IconMaker make_icon) : make_icon_(std::move(make_icon)) {
    if (!make_icon_)
        make_icon_ = [](const std::string& name, const RgbaImage& picture, const std::string& title,
                        std::vector<platform::TrayMenuItem> items) -> std::shared_ptr<platform::TrayIcon> {
            return platform::make_tray_icon(name, picture, title, std::move(items));
        };
}

void TrayFeature::start(BrisvaneApp& app) {
    if (app.options().tray_available) setup_tray_icon(app);
}

void TrayFeature::setup_tray_icon(BrisvaneApp& app) {
    auto link = std::make_shared<TrayLink>();
    link->poster = app.app().poster();
    link->window = app.weak_from_this();

    std::vector<platform::TrayMenuItem> menu;
    menu.push_back({app.tr("show_window"), [link] { show_window_from_tray(*link); }, true});
    menu.push_back({app.tr("quit_app"), [link] { quit_app_from_tray(*link); }, false});
    std::shared_ptr<platform::TrayIcon> icon =
        make_icon_("Brisvane", create_tray_icon_image(), std::string("Brisvane ") + APP_VERSION, std::move(menu));
    link->icon = icon;
    app.tray_icon = icon;

    // The TrayLoopThread holds the icon for as long as its loop runs.
    std::thread([icon, link] {
        try {
            icon->run();
        } catch (const std::exception& e) {
            log_error(std::string("Tray icon failed: ") + e.what());
        }
        // Stopped by the quit, the icon's loop ends with the window; ended while the window lives,
        // the icon failed.
        link->post([icon](BrisvaneApp& app) {
            if (app.tray_icon != icon) return;
            app.tray_icon.reset();
            if (app.state() == "withdrawn") _deiconify_window(app);
        });
    }).detach();
}

void TrayFeature::_deiconify_window(BrisvaneApp& app) {
    app.bring_forward();  // a message box that waits for its answer stays above the window
}

}  // namespace brisvane
