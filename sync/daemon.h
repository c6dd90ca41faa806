#pragma once
// The aria2 daemon process: its start with the run's secret and the saved limits, and the
// forced end of stale daemons.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings.h"
#include "platform/process.h"
#include "sync/aria2_controller.h"

namespace brisvane {

// The daemon's image name beside the program (the resource path of this name is ARIA2_PATH).
inline constexpr std::string_view ARIA2_IMAGE_NAME = "aria2c.exe";
// The daemon's RPC port on the loopback interface.
inline constexpr int ARIA2_RPC_PORT = 6800;

// The daemon's arguments after the program path, in order:
// --enable-rpc=true --rpc-listen-all=false --rpc-listen-port=6800 --rpc-secret=<secret>
// --max-concurrent-downloads=<n> --max-connection-per-server=<c> --split=<c>
// --max-overall-download-limit=<bytes/s> --min-split-size=5M --auto-file-renaming=true
// --daemon=false
// From the settings record: global_speed_limit (MB/s, 5.0 when absent), global_max_concurrent
// (5 when absent), global_max_connections (4 when absent). A value of the wrong type counts as
// absent and is logged as a warning.
std::vector<std::string> aria2_daemon_arguments(const ConfigRecord& config, const std::string& rpc_secret);

// Ends stale daemons, then starts `aria2_path` with the arguments above and the secret of
// `aria2`, hidden, output discarded, in the working directory, and logs "Aria2c daemon process
// started with RPC Secret Lock. Path: <aria2_path>". The stale daemons ended are the processes
// whose image name is the file name of `aria2_path` ("aria2c.exe" for the program's own
// daemon). When the process cannot be started, logs "Failed to start Aria2c daemon: <error>"
// and returns nothing; the program goes on without downloads. Does not wait for the daemon to
// be ready. Either way `aria2` talks from now on only to the process started here
// (Aria2Controller::expect_daemon_process; none when the start failed).
std::optional<platform::ChildProcess> start_aria2_daemon(const ConfigRecord& config, const std::string& aria2_path,
                                                         Aria2Controller& aria2);

// Force-ends every process of this user with the given image name and waits until they are
// gone. Failures (none found, not allowed) are ignored without a log line.
void kill_existing_aria2(std::string_view image_name = ARIA2_IMAGE_NAME);

}  // namespace brisvane
