#include "ui/main_window/tray_panel.h"

#include <exception>
#include <memory>
#include <thread>

#include "base/logging.h"
#include "foundation/display_helpers.h"

namespace brisvane {

namespace {

// What the tray's thread reaches of the application: the event loop and the application (held
// weakly: work that arrives after its end, or after its window's, does nothing).
struct TrayLink {
    tk::Poster poster;
    std::weak_ptr<BrisvaneApp> app;
    std::weak_ptr<platform::TrayIcon> icon;

    // Runs `fn` with the application on the event-loop thread at its next turn, unless the window
    // has ended by then.
    template <typename F>
    void post(F fn) const {
        poster([app = app, fn = std::move(fn)] {
            auto held = app.lock();
            if (held && held->window().exists() && !held->ended()) fn(*held);
        });
    }
};

// Tray thread: the default item.
void show_window_from_tray(const TrayLink& link) {
    link.post([](BrisvaneApp& app) { TrayPanel::_deiconify_window(app.window()); });
}

// Tray thread: the icon leaves the tray before the quit is handed on; a failing stop hands
// nothing on and the program runs on.
void quit_app_from_tray(const TrayLink& link) {
    if (auto icon = link.icon.lock()) icon->stop();
    link.post([](BrisvaneApp& app) { app.destroy_app(); });
}

}  // namespace

void TrayPanel::setup_tray_icon(BrisvaneApp& app, const TrayIconMaker& make_icon) {
    auto link = std::make_shared<TrayLink>();
    link->poster = app.app().poster();
    link->app = app.weak_from_this();

    std::vector<platform::TrayMenuItem> menu;
    menu.push_back({app.tr("show_window"), [link] { show_window_from_tray(*link); }, true});
    menu.push_back({app.tr("quit_app"), [link] { quit_app_from_tray(*link); }, false});
    std::shared_ptr<platform::TrayIcon> icon =
        make_icon
            ? make_icon("Brisvane", create_tray_icon_image(), std::string("Brisvane ") + APP_VERSION, std::move(menu))
            : platform::make_tray_icon("Brisvane", create_tray_icon_image(), std::string("Brisvane ") + APP_VERSION,
                                       std::move(menu));
    link->icon = icon;
    tray_icon_ = icon;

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
            TrayPanel& tray = app.tray();
            if (tray.tray_icon_ != icon) return;
            tray.tray_icon_.reset();
            if (app.window().state() == "withdrawn") _deiconify_window(app.window());
        });
    }).detach();
}

void TrayPanel::stop_quietly() {
    if (!tray_icon_) return;
    try {
        tray_icon_->stop();
    } catch (const std::exception& e) {
        // The program quits (or its window has gone) either way; an icon that does not stop
        // leaves with the process.
        log_debug(std::string("Tray icon did not stop: ") + e.what());
    } catch (...) {
        log_debug("Tray icon did not stop");
    }
}

void TrayPanel::_deiconify_window(tk::Window& window) {
    window.bring_forward();  // a message box that waits for its answer stays above the window
}

void BrisvaneApp::setup_tray_icon() {
    tray_->setup_tray_icon(*this, options_.make_tray_icon);
}

const std::shared_ptr<platform::TrayIcon>& BrisvaneApp::tray_icon() const {
    return tray_->tray_icon();
}

}  // namespace brisvane
