#pragma once
// The application on the test's X display, in a private working directory and home, with the
// vendor service and the analytics on loopback servers of the test's own, a daemon path that
// names no program (its start fails and is logged; no process is started or ended) and a daemon
// client pointed at a refused port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json.h"
#include "foundation/net/telemetry.h"
#include "foundation/net/vendor_service.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/mini_http_server.h"
#include "support/server_process.h"
#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/language_theme.h"
#include "ui/main_window/log_panel.h"
#include "ui/main_window/menu_about.h"
#include "ui/main_window/profile_editor.h"
#include "ui/main_window/speed_panel.h"
#include "ui/main_window/sync_view.h"
#include "ui/main_window/tray_panel.h"
#include "ui/toolkit/display.h"

namespace brisvane::testing {

class AppTest : public ::testing::Test {
protected:
    struct Box {
        std::string title, message;
    };

    // The X server refuses connections for a moment while it resets after its last client left
    // (the previous test program): wait for it when a display is named at all.
    static bool display_ready() {
        const char* named = std::getenv("DISPLAY");
        if (!named || !*named) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!tk::App::display_available()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void SetUp() override {
        if (!display_ready()) GTEST_SKIP() << "no X display";
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "LC_ALL"}) {
            const char* v = std::getenv(name);
            saved_env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        set_env("HOME", (dir_.path() / "home").string());
        set_env("XDG_CONFIG_HOME", (dir_.path() / "config").string());
        set_env("XDG_DATA_HOME", (dir_.path() / "data").string());

        vendor_ = std::make_unique<MiniHttpServer>([this](const HttpRequest&) {
            std::lock_guard lock(reply_mutex_);
            return vendor_reply_;
        });
        VendorService::Options vendor;
        vendor.base_url = vendor_->url("");
        if (vendor.base_url.ends_with('/')) vendor.base_url.pop_back();
        vendor.open_url = [this](const std::string& url) { opened_urls.push_back(url); };
        set_program_vendor_service(vendor);
        REMOTE_CONFIG.reset();
        telemetry_ = std::make_unique<MiniHttpServer>([](const HttpRequest&) { return HttpReply{204, ""}; });
        set_telemetry_endpoint(telemetry_->url("/mp/collect"));

        tk_ = std::make_unique<tk::App>();
        options_.tray_available = false;
    }

    void TearDown() override {
        app_.reset();  // the window goes with it
        tk_.reset();
        if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
        for (const auto& [name, value] : saved_env_) {
            if (value) set_env(name, *value);
            else unset_env(name);
        }
        program_telemetry_sender()->wait_idle(std::chrono::seconds(10));
    }

    void set_vendor_reply(int status, std::string body) {
        std::lock_guard lock(reply_mutex_);
        vendor_reply_ = HttpReply{status, std::move(body)};
    }
    std::size_t vendor_requests() const { return vendor_->requests().size(); }

    void write_settings(const Json& settings) {
        std::ofstream("brisvane_config.json", std::ios::binary) << settings.dump(4);  // as the program writes it
    }
    Json saved_settings() {
        std::ifstream in("brisvane_config.json");
        return Json::parse(in);
    }

    // Makes the application; `settings` (when given) is the settings file it finds. Unless
    // `until_mapped` is false, the event loop then runs until the window is on the screen.
    BrisvaneApp& start(std::optional<Json> settings = Json{{"first_time_terms_accepted", true}, {"language", "en_US"}},
                       bool until_mapped = true) {
        if (settings) write_settings(*settings);
        BrisvaneApp::Options options = std::move(options_);
        options.aria2_path = (dir_.path() / "no-such-daemon").string();
        options.rpc_url = refused_.url() + "/jsonrpc";
        app_ = BrisvaneApp::create(*tk_, std::move(options));
        if (until_mapped) pump_until([this] { return app_->window().is_mapped(); }, std::chrono::seconds(5));
        return *app_;
    }

    // Runs the event loop until `condition` holds (false after `limit`).
    bool pump_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            tk_->update();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }
    void pump_for(std::chrono::milliseconds time) {
        pump_until([] { return false; }, time);
    }

    // Answers every message box that opens from now on with its only button, recording it.
    void answer_boxes() {
        tk_->after(20, [this] {
            if (const auto box = tk::testing::open_message_box(*tk_)) {
                boxes.push_back({box->title, box->message});
                tk::testing::press_message_box_button(*tk_, "ok");
            }
            answer_boxes();
        });
    }

    std::string log_view_text() { return app_->log_panel().test_widgets().txt_log_view->get("1.0", "end-1c"); }

    TempDir dir_;
    std::filesystem::path old_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    RefusedPort refused_;
    std::mutex reply_mutex_;
    HttpReply vendor_reply_{200, R"({"latest_version": "1.2.2"})"};
    std::unique_ptr<MiniHttpServer> vendor_, telemetry_;
    std::unique_ptr<tk::App> tk_;
    BrisvaneApp::Options options_;
    std::shared_ptr<BrisvaneApp> app_;
    std::vector<Box> boxes;
    std::vector<std::string> opened_urls;
};

}  // namespace brisvane::testing
