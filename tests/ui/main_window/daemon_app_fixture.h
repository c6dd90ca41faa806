#pragma once
// The application with its daemon client bound to a server of the test's own on loopback, which
// answers the daemon's list calls with the lists the test sets.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "support/aria2_fixture.h"

namespace brisvane::testing {

// Answers the daemon's list calls with the lists of the moment and every other call with "OK";
// keeps the method and parameters of each call.
class ListDaemon {
public:
    void set_active(Json tasks) {
        std::lock_guard lock(mutex_);
        active_ = std::move(tasks);
    }
    void set_stopped(Json tasks) {
        std::lock_guard lock(mutex_);
        stopped_ = std::move(tasks);
    }
    // The calls of `method` so far, each its parameter list (the token first).
    std::vector<Json> calls(const std::string& method) const {
        std::vector<Json> out;
        for (const auto& r : server_.requests()) {
            const Json body = Json::parse(r.body, nullptr, false);
            if (body.is_object() && body.value("method", "") == method) out.push_back(body["params"]);
        }
        return out;
    }
    std::string url() const { return server_.url("/jsonrpc"); }
    // When the first list call came, if one came.
    std::optional<std::chrono::steady_clock::time_point> first_list_call() const {
        std::lock_guard lock(mutex_);
        return first_list_call_;
    }

private:
    HttpReply answer(const HttpRequest& r) {
        std::lock_guard lock(mutex_);
        const Json body = Json::parse(r.body, nullptr, false);
        const std::string method = body.is_object() ? body.value("method", "") : "";
        if (method == "aria2.tellActive" && !first_list_call_) first_list_call_ = std::chrono::steady_clock::now();
        Json result = "OK";
        if (method == "aria2.tellActive") result = active_;
        else if (method == "aria2.tellStopped") result = stopped_;
        else if (method == "aria2.tellWaiting") result = Json::array();
        return {200, Json{{"id", "x"}, {"jsonrpc", "2.0"}, {"result", result}}.dump(), {}};
    }

    mutable std::mutex mutex_;
    Json active_ = Json::array(), stopped_ = Json::array();
    std::optional<std::chrono::steady_clock::time_point> first_list_call_;
    MiniHttpServer server_{[this](const HttpRequest& r) { return answer(r); }};
};

class DaemonAppTest : public AppTest {
protected:
    // The application with its daemon client pointed at `daemon`.
    BrisvaneApp& start_with_daemon(Json settings = Json{{"first_time_terms_accepted", true}, {"language", "en_US"}}) {
        settings["profiles"] = Json::array({{{"name", "P"}, {"local_download_path", "/data"}}});
        write_settings(settings);
        BrisvaneApp::Options options = std::move(options_);
        options.aria2_path = (dir_.path() / "no-such-daemon").string();
        options.rpc_url = daemon.url();
        // This process answers as the daemon (the client is bound to it where the system tells
        // who listens on a port; Wine's tables name no process, and the client would refuse it).
        options.start_daemon = [](const ConfigRecord&, Aria2Controller& client) {
            if (system_names_listener_owners()) client.expect_daemon_process(current_process_id());
            return std::optional<platform::ChildProcess>{};
        };
        app_ = BrisvaneApp::create(*tk_, std::move(options));
        pump_until([this] { return app_->window().is_mapped(); }, std::chrono::seconds(5));
        return *app_;
    }

    ListDaemon daemon;
};

}  // namespace brisvane::testing
