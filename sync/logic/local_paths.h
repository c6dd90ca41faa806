#pragma once
// Placing a listed file below a profile's local folder without ever leaving it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::sync {

// How a relative path text from a server is read: on Windows "\" separates folders too and a
// colon names a drive (or a data stream), so neither may appear inside a component.
enum class PathStyle { Posix, Windows };

constexpr PathStyle native_path_style() {
#ifdef _WIN32
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

// UTF-8 text to a path and back (Windows paths are UTF-16 inside).
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Why a relative path text cannot be placed below the local folder.
enum class PathRefusal {
    None,
    Outside,           // it would lead outside the folder, or does not name a file
    ReservedName,      // a device name that Windows reserves (CON, NUL, COM1, LPT1.txt, CONIN$ ...)
    ControlCharacter,  // a byte below 0x20 (NUL included)
};

// The reason in words, for log lines ("outside the local folder" ...).
const char* refusal_text(PathRefusal refusal);

struct CheckedPath {
    PathRefusal refusal = PathRefusal::None;
    std::vector<std::string> components;  // when refusal is None
};

// The lexically normalised components of `relative` (empty and "." components dropped, ".."
// taking back the previous one), or the reason it cannot be used. Outside: an absolute path,
// a ".." above the start, a drive name ("C:" in front, in any style), in the Windows style a
// colon or a name ending in a dot or blank (Windows would drop them), or a last component
// that is not a file name. Names that Windows cannot hold are refused in every style, so that
// a tree is placed alike on every system: device names (also with an extension, in any
// component) and control characters. No file system access: symbolic links are not followed.
CheckedPath check_relative_path(std::string_view relative, PathStyle style);

struct FilePlacement {
    PathRefusal refusal = PathRefusal::None;  // the rest is empty unless this is None
    std::string file_name;                    // last component
    std::filesystem::path target_dir;         // local folder joined with the folder components
    std::filesystem::path local_file;         // target_dir joined with file_name

    explicit operator bool() const { return refusal == PathRefusal::None; }
};

// Where a file with the relative path `relative` goes below `local_dir`, or why it cannot go
// there.
FilePlacement place_below(const std::filesystem::path& local_dir, std::string_view relative,
                          PathStyle style = native_path_style());

}  // namespace brisvane::sync
