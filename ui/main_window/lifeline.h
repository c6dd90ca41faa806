#pragma once
// The link between the application and the work that reaches it from other threads (log lines,
// the update check): it outlives the application for as long as a thread or a posted call holds
// it, and finds the application gone once it is.
#include <memory>
#include <mutex>
#include <string>

#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/log_panel.h"

namespace brisvane {

struct BrisvaneApp::Lifeline : std::enable_shared_from_this<BrisvaneApp::Lifeline> {
    std::mutex mutex;
    BrisvaneApp* app = nullptr;  // cleared when the application's window ends
    tk::Poster poster;

    // Runs `fn` with the application on the event-loop thread at its next turn, unless the
    // application has gone by then.
    template <typename F>
    void post(F fn) {
        poster([self = shared_from_this(), fn = std::move(fn)]() mutable {
            BrisvaneApp* target = nullptr;
            {
                std::lock_guard lock(self->mutex);
                target = self->app;
            }
            if (target) fn(*target);
        });
    }

    // Any thread: the log panel's hand-over of one line.
    void post_line(const std::string& line) {
        post([line](BrisvaneApp& app) { app.log_panel().append_line(line); });
    }

    // Any thread: the update check (see BrisvaneApp::_async_check_version_update).
    void check_version(bool force, bool is_manual);
};

}  // namespace brisvane
