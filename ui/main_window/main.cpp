// The program's entry: the module-wide services in their order, the single-instance guard, the
// exit action that ends the download daemon however the process ends, and the application with
// its event loop. The program takes no command-line options.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "base/logging.h"
#include "foundation/constants.h"
#include "foundation/net/telemetry.h"
#include "foundation/net/vendor_service.h"
#include "foundation/net/webdav_session.h"
#include "foundation/settings.h"
#include "foundation/single_instance.h"
#include "platform/quit_requests.h"
#include "sync/daemon.h"
#include "ui/main_window/brisvane_app.h"

namespace {

using namespace brisvane;

// ---- the exit action: the daemons of the program's own file ended as the process ends

std::atomic<bool> exit_action_registered{false};
std::atomic<bool> exit_action_done{false};

void exit_action() {
    if (!exit_action_registered || exit_action_done.exchange(true)) return;
    kill_existing_aria2();
}

void register_exit_action() {
    exit_action_registered = true;
    std::atexit(exit_action);
}

// Runs the exit action and ends the process at once: detached threads (a scan, the update
// check, an analytics post) end with it, without the static objects they use being torn down
// under them.
[[noreturn]] void end_process(int status) {
    exit_action();
    std::fflush(nullptr);
    std::_Exit(status);
}

// ---- the system's quit requests (SIGINT, SIGTERM and SIGHUP; Ctrl+C in a Windows console): held
// back in every thread and taken by one thread of their own, which asks the event loop to quit;
// should the loop not answer in time, it ends the daemons and the process itself.

constexpr auto kSignalGrace = std::chrono::seconds(5);

std::atomic<int> received_signal{0};
std::mutex loop_mutex;
tk::Poster loop_poster;              // set while the event loop can take the request
BrisvaneApp* running_app = nullptr;  // read on the event-loop thread only

void quit_for_signal() {
    if (running_app && !running_app->ended()) running_app->destroy_app();
}

// A later start asked for the window (on the channel's own thread): it is shown and brought
// forward on the event loop. Before the window exists there is nothing to do: it comes up by
// itself.
void show_for_later_start() {
    std::lock_guard lock(loop_mutex);
    if (loop_poster)
        loop_poster([] {
            if (running_app && !running_app->ended()) running_app->window().bring_forward();
        });
}

void watch_quit_signals() {
    platform::watch_quit_requests([](int sig) {
        received_signal = sig;
        {
            std::lock_guard lock(loop_mutex);
            if (loop_poster) loop_poster([] { quit_for_signal(); });
        }
        std::this_thread::sleep_for(kSignalGrace);
        end_process(platform::quit_request_status(sig));
    });
}

// Ends the process as the signal would have, once the run is over.
[[noreturn]] void end_by_signal(int sig) {
    exit_action();
    std::fflush(nullptr);
    platform::end_by_quit_request(sig);
}

void run_application(bool tray_available) {
    tk::App tk_app;
    BrisvaneApp::Options options;
    options.tray_available = tray_available;
    {
        const std::shared_ptr<BrisvaneApp> app = BrisvaneApp::create(tk_app, std::move(options));
        app->window().on_close_request([a = app.get()] { a->on_closing(); });
        {
            std::lock_guard lock(loop_mutex);
            running_app = app.get();
            loop_poster = tk_app.poster();
        }
        if (received_signal) quit_for_signal();  // arrived while the application was being made
        else tk_app.run();
        {
            std::lock_guard lock(loop_mutex);
            running_app = nullptr;
            loop_poster = tk::Poster();
        }
    }
}

}  // namespace

int main() {
    // Before any thread exists, so that every thread inherits the mask.
    platform::hold_quit_requests();

    // The shared WebDAV session and the remote configuration; the build may point the vendor
    // service and the analytics at other addresses.
    (void)WEBDAV_SESSION;
    (void)REMOTE_CONFIG;
#ifdef BRISVANE_PROGRAM_VENDOR_URL
    VendorService::Options vendor;
    vendor.base_url = BRISVANE_PROGRAM_VENDOR_URL;
    set_program_vendor_service(vendor);
#endif
#ifdef BRISVANE_PROGRAM_TELEMETRY_URL
    set_telemetry_endpoint(BRISVANE_PROGRAM_TELEMETRY_URL);
#endif
    (void)ARIA2_PATH;
    configure_logging();
    const bool tray_available = TRAY_AVAILABLE;
    (void)default_config();  // detects the system language

    if (!check_single_instance_and_focus()) return 0;
    // Held until the process ends.
    const auto later_starts = listen_for_later_starts(show_for_later_start);

    register_exit_action();
    watch_quit_signals();
    try {
        run_application(tray_available);
        tk::App::finalize();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        end_process(1);
    } catch (...) {
        std::cerr << "unknown error" << std::endl;
        end_process(1);
    }
    if (const int sig = received_signal) end_by_signal(sig);
    end_process(0);
}
