#pragma once
// Whole-file reads and crash-safe whole-file writes.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brisvane {

// A file larger than a reader takes: "<path> holds <n> bytes, more than <max>".
class FileTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of `path`, in a string with at least `spare_capacity` bytes of capacity beyond
// them. Throws std::runtime_error with the system's error text, and FileTooLarge, having read
// no more than `max_bytes` of it, for a file larger than that.
std::string read_whole_file(const std::string& path, std::size_t spare_capacity = 0,
                            std::size_t max_bytes = static_cast<std::size_t>(-1));

// Whether the file at `path` holds exactly `bytes` (false when it cannot be read).
bool file_holds(const std::string& path, std::string_view bytes);

// Replaces `path` with `data` so that a crash or a full disk never leaves a half-written
// file: the bytes go to a temporary file in the same folder, ".<name>.<16 hex digits>.tmp", are
// flushed to the disk, and the temporary file is then renamed over `path` (keeping the old
// file's permissions). On any failure the temporary file is removed, `path` is left as it was,
// and std::runtime_error is thrown with the system's error text. Temporary files that an
// interrupted replacement of `path` left behind are removed first.
void write_file_replacing(const std::string& path, std::string_view data);

// The same, with the bytes handed over in pieces: `produce` calls the writer it is given with
// each piece, in order. An exception from `produce` leaves `path` as it was and is passed on.
using ChunkWriter = std::function<void(std::string_view)>;
void write_file_replacing(const std::string& path, const std::function<void(const ChunkWriter&)>& produce);

// The steps of a replacement, in order. A test that stops a save between its steps (to kill the
// process there) sets a hook that is called after each; the program sets none.
enum class ReplaceStep {
    StaleRemoved,  // leftovers of interrupted replacements removed; nothing of this one exists
    TempCreated,   // the temporary file exists, empty
    PieceWritten,  // one more piece of the data is in the temporary file (once per piece)
    Flushed,       // all of the data is flushed to the disk
    Closed,        // the temporary file is closed, with the old file's permissions
    Renamed,       // the temporary file has replaced `path`
    FolderSynced,  // the rename is on the disk: the replacement is done
};
using ReplaceStepHook = void (*)(ReplaceStep);
void set_replace_step_hook(ReplaceStepHook hook);

// Removes the temporary files that interrupted replacements of `path` (or of a file named
// "<name>.<more>" beside it) left behind: regular files named ".<name>.<...>.<16 hex digits>.tmp"
// in its folder, and nothing else.
void remove_stale_temp_files(const std::string& path);

}  // namespace brisvane
