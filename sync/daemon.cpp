/*
 * Builds the aria2 daemon's command line from the saved settings and the run's RPC secret, and
 * starts the daemon as a hidden child process. start_aria2_daemon first ends stale daemons of the
 * same file, then builds the arguments, then tells the controller which process to expect: the
 * child's id on success, 0 on failure.
 */
#include "sync/daemon.h"

#include <cmath>
#include <exception>
#include <limits>

#include "base/logging.h"
#include "foundation/setting_values.h"
#include "sync/aria2_controller.h"

namespace brisvane {
namespace {}  // namespace

std::vector<std::string> aria2_daemon_arguments(const ConfigRecord& config, const std::string& rpc_secret) {
    // The record gives each setting within what the daemon takes (its default otherwise).
    const std::string speed = speed_mb_s_to_bytes_text(config.get(settings::global_speed_limit)).value();
    // Both counts are written as plain decimal text, as the daemon's options take them.
    const std::string concurrent = std::to_string(config.get(settings::global_max_concurrent));
    const std::string connections = std::to_string(config.get(settings::global_max_connections));
    // The split count is the per-server connection count, so each file is cut into as many pieces
    // as connections are allowed.
    return {
        "--enable-rpc=true",
        "--rpc-listen-all=false",
        "--rpc-listen-port=" + std::to_string(ARIA2_RPC_PORT),
        "--rpc-secret=" + rpc_secret,
        "--max-concurrent-downloads=" + concurrent,
        "--max-connection-per-server=" + connections,
        "--split=" + connections,
        "--max-overall-download-limit=" + speed,
        "--min-split-size=5M",
        "--auto-file-renaming=true",
        "--daemon=false",
    };
}

std::optional<platform::ChildProcess> start_aria2_daemon(const ConfigRecord& config, const std::string& aria2_path,
                                                         Aria2Controller& aria2) {
    // Runs before the start so that a leftover daemon of this file no longer holds the RPC port
    // when the new one binds it.
    kill_existing_aria2(aria2_path);
    const std::vector<std::string> args = aria2_daemon_arguments(config, aria2.secret());
    try {
        platform::ChildProcess child = platform::start_hidden_process(aria2_path, args);
        aria2.expect_daemon_process(child.id);
        log_info("Aria2c daemon process started with RPC Secret Lock. Path: " + aria2_path);
        return child;
    } catch (const std::exception& e) {
        // Id 0 leaves the controller expecting no process.
        aria2.expect_daemon_process(0);
        log_error(std::string("Failed to start Aria2c daemon: ") + e.what());
        return std::nullopt;
    }
}

void kill_existing_aria2(const std::string& aria2_path) {
    try {
        platform::kill_program_processes(aria2_path);
    } catch (...) {
        // A stale daemon that cannot be ended is not the program's concern.
    }
}

}  // namespace brisvane
