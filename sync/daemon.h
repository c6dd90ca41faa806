#pragma once
// The aria2 daemon process: its start with the run's secret and the saved limits, and the
// forced end of stale daemons.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/constants.h"
#include "foundation/settings.h"
#include "platform/process.h"
#include "sync/aria2_controller.h"

namespace brisvane {

// The daemon's RPC port on the loopback interface.
inline constexpr int ARIA2_RPC_PORT = 6800;

// The daemon's arguments after the program path, in order:
// --enable-rpc=true --rpc-listen-all=false --rpc-listen-port=6800 --rpc-secret=<secret>
// --max-concurrent-downloads=<n> --max-connection-per-server=<c> --split=<c>
// --max-overall-download-limit=<bytes/s> --min-split-size=5M --auto-file-renaming=true
// --daemon=false
// From the settings record: global_speed_limit (MB/s, 5.0 when absent), global_max_concurrent
// (5 when absent), global_max_connections (4 when absent); a stored value the daemon would not
// take reads as the default (foundation/setting_values.h).
std::vector<std::string> aria2_daemon_arguments(const ConfigRecord& config, const std::string& rpc_secret);

// Ends stale daemons, then starts `aria2_path` with the arguments above and the secret of
// `aria2`, hidden, output discarded, in the working directory, and logs "Aria2c daemon process
// started with RPC Secret Lock. Path: <aria2_path>". The stale daemons ended are those of the
// file `aria2_path` (kill_existing_aria2). When the process cannot be started, logs "Failed to start Aria2c daemon: <error>"
// and returns nothing; the program goes on without downloads. Does not wait for the daemon to
// be ready. Either way `aria2` talks from now on only to the process started here
// (Aria2Controller::expect_daemon_process; none when the start failed).
std::optional<platform::ChildProcess> start_aria2_daemon(const ConfigRecord& config, const std::string& aria2_path,
                                                         Aria2Controller& aria2);

// Force-ends the daemons that this program started, in this run or an earlier one: the
// processes of this user that run the daemon file `aria2_path` beside the program (started
// under that path, or running that very file), and waits until they are gone. Daemons that
// other programs started, from files of their own, are left alone whatever their name; one of
// them that holds the daemon's port is what the client's port check is for. Failures (none
// found, not allowed) are ignored without a log line.
void kill_existing_aria2(const std::string& aria2_path = ARIA2_PATH);

}  // namespace brisvane
