#include "sync/daemon.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>

#include "base/logging.h"
#include "foundation/setting_values.h"
#include "sync/aria2_controller.h"

namespace brisvane {
namespace {}  // namespace

std::vector<std::string> aria2_daemon_arguments(const ConfigRecord& config, const std::string& rpc_secret) {
    // The record gives each setting within what the daemon takes (its default otherwise).
    const std::string speed = speed_mb_s_to_bytes_text(config.get(settings::global_speed_limit)).value();
    const std::string concurrent = std::to_string(config.get(settings::global_max_concurrent));
    const std::string connections = std::to_string(config.get(settings::global_max_connections));
    return {
        "--enable-rpc=true",
        "--rpc-listen-all=false",
        "--rpc-listen-port=" + std::to_string(ARIA2_RPC_PORT),
        "--rpc-secret=" + rpc_secret,
        "--disable-ipv6=true",
        "--max-concurrent-downloads=" + concurrent,
        "--max-connection-per-server=" + connections,
        "--split=" + connections,
        "--max-overall-download-limit=" + speed,
        "--min-split-size=5M",
        "--auto-file-renaming=true",
        // Progress of a partial file is saved every second, so that a download cut short by a
        // crash or a forced end resumes where it was instead of from its first byte.
        "--auto-save-interval=1",
        // Every finished download's result is kept until the polling tick has recorded and
        // dropped it: with the default of 1,000, results of fast small files that finish between
        // two ticks were dropped unread, and those files never reached the history.
        "--max-download-result=100000",
        "--daemon=false",
    };
}

std::optional<platform::ChildProcess> start_aria2_daemon(const ConfigRecord& config, const std::string& aria2_path,
                                                         Aria2Controller& aria2) {
    kill_existing_aria2(aria2_path);
    const std::vector<std::string> args = aria2_daemon_arguments(config, aria2.secret());
    // The daemon says on its output which port it has bound; its client takes a connection for
    // the daemon's only when it reached that port after that (Aria2Controller::
    // expect_daemon_process). Its first word counts: later lines may quote what a server sent.
    auto said_port = std::make_shared<std::atomic<int>>(0);
    try {
        std::shared_ptr<platform::WatchedProcess> process =
            platform::start_watched_process(aria2_path, args, [said_port](std::string_view line) {
                if (const std::optional<int> port = daemon_listening_port(line)) {
                    int none = 0;
                    said_port->compare_exchange_strong(none, *port);
                }
            });
        const std::int64_t pid = process->id();
        aria2.expect_daemon_process(
            pid, [process] { return process->running(); },
            [said_port]() -> std::optional<int> {
                const int port = said_port->load();
                if (port == 0) return std::nullopt;
                return port;
            });
        log_info("Aria2c daemon process started with RPC Secret Lock. Path: " + aria2_path);
        return platform::ChildProcess{pid};
    } catch (const std::exception& e) {
        aria2.expect_daemon_process(0, {}, {});
        log_error(std::string("Failed to start Aria2c daemon: ") + e.what());
        return std::nullopt;
    }
}

std::optional<int> daemon_listening_port(std::string_view line) {
    constexpr std::string_view kSays = "IPv4 RPC: listening on TCP port ";
    const std::size_t at = line.rfind(kSays);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = line.substr(at + kSays.size());
    int port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port <= 0 || port > 65535) return std::nullopt;
    return port;
}

void kill_existing_aria2(const std::string& aria2_path) {
    try {
        platform::kill_program_processes(aria2_path);
    } catch (...) {
        // A stale daemon that cannot be ended is not the program's concern.
    }
}

}  // namespace brisvane
