#pragma once
// The settings record and the history map, their files, and the file names.
#include <cstddef>
#include <string>

#include "foundation/history_map.h"
#include "foundation/json.h"

namespace brisvane {

// The settings record: string keys in insertion order, JSON values. Whole and fractional
// numbers stay apart (5 and 5.0 are different values and are written back as they were).
using ConfigRecord = Json;

// One connection profile: `name`, `webdav_url`, `username`, `password` (clear text in memory),
// `remote_folder`, `local_download_path`, plus whatever else the file held.
using ProfileRecord = Json;

// Opened by bare name: they lie in the working directory.
inline constexpr const char* CONFIG_FILE = "brisvane_config.json";
inline constexpr const char* HISTORY_FILE = "download_history.json";

// The 25 defaults of the settings record, in their order. Built at the first call (the start-up
// code makes that call before anything else needs it); `language` is the system language
// detected at that moment.
const ConfigRecord& default_config();

// Reads the settings file. Never fails: on any error it logs "Failed to load config: ..." and
// returns the defaults. Passwords come back as clear text and every profile is normalised.
ConfigRecord load_config();

// Writes the whole settings file from `config` (passwords stored protected). A failure is
// logged as "Failed to save config: ..." and leaves the old file whole. True when the file was
// written; otherwise `error` (when given) receives the logged line.
bool save_config(const ConfigRecord& config, std::string* error = nullptr);

// The largest history file that load_history reads: 512 MiB, over a million records of the usual
// size (a record takes 300 to 600 bytes of the file), while reading one takes about twice its
// size in memory.
inline constexpr std::size_t MAX_HISTORY_FILE_BYTES = std::size_t(512) << 20;

// Reads the history file, converts the legacy list form and prunes records older than
// `retention_days` (writing the pruned map back at once when it dropped any). -1 gives an
// empty map without reading the file. Never fails. A file whose contents cannot be read
// ("Failed to load history: ..."), or that is larger than MAX_HISTORY_FILE_BYTES (then not read
// at all), is set aside as "download_history.json.damaged-<local time>", as it was, before the
// next save can replace it.
HistoryMap load_history(double retention_days = 0);

// Writes the whole history file. A failure is logged as "Failed to save history: ..." and
// leaves the old file whole.
void save_history(const HistoryMap& history_dict);

// A record for a file finished now: `url`, `completed_time` (local "%Y-%m-%d %H:%M:%S"),
// `timestamp` (fractional seconds since the epoch), `size_bytes`, `rel_path` from the URL.
HistoryRecord make_history_record(const std::string& url, double timestamp, long long size_bytes);

}  // namespace brisvane
