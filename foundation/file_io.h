#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <functional>
#include <string>
#include <string_view>

namespace brisvane {

// The bytes of `path`. Throws std::runtime_error with the system's error text.
std::string read_whole_file(const std::string& path);

// Replaces `path` with `data` so that a crash or a full disk never leaves a half-written
// file: the bytes go to a temporary file in the same folder, are flushed to the disk, and the
// temporary file is then renamed over `path` (keeping the old file's permissions). On any
// failure the temporary file is removed, `path` is left as it was, and std::runtime_error is
// thrown with the system's error text.
void write_file_replacing(const std::string& path, std::string_view data);

// The same, with the bytes handed over in pieces: `produce` calls the writer it is given with
// each piece, in order. An exception from `produce` leaves `path` as it was and is passed on.
using ChunkWriter = std::function<void(std::string_view)>;
void write_file_replacing(const std::string& path, const std::function<void(const ChunkWriter&)>& produce);

}  // namespace brisvane
