#pragma once
// Placing a listed file below a profile's local folder without ever leaving it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_path.h"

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

// Why a relative path text cannot be placed below the local folder.
enum class PathRefusal {
    None,
    Outside,           // it would lead outside the folder, or does not name a file
    ReservedName,      // a device name that Windows reserves (CON, NUL, COM1, LPT1.txt, CONIN$ ...)
    ControlCharacter,  // a byte below 0x20 (NUL included)
    NameTooLong,       // a name longer than the local file system holds
    PathTooLong,       // a whole path longer than the local file system holds
};

// The lengths the local file system holds, in the units of path_units: on POSIX systems bytes,
// 255 per name (NAME_MAX) and 4095 per path (PATH_MAX less its NUL); on Windows UTF-16 code
// units, 255 per name, 259 per path (MAX_PATH less its NUL) and 247 per folder (a folder must
// leave room for an 8.3 name). A folder's limit leaves room for a file in it.
struct PathLimits {
    std::size_t name;
    std::size_t path;
    std::size_t folder;
};

constexpr PathLimits path_limits(PathStyle style) {
    return style == PathStyle::Windows ? PathLimits{255, 259, 247} : PathLimits{255, 4095, 4093};
}

// The length of UTF-8 text as the style counts it: bytes, or UTF-16 code units on Windows.
std::size_t path_units(std::string_view utf8, PathStyle style);
// "bytes" or "characters", for log lines.
const char* path_units_name(PathStyle style);
// The length of a local folder's absolute path as check_path_length takes it: trailing
// separators are not counted, as a path joined below the folder does not repeat them.
std::size_t folder_path_units(std::string_view absolute_utf8, PathStyle style);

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
// component) and control characters. A name longer than the style's limit is refused too.
// No file system access: symbolic links are not followed.
CheckedPath check_relative_path(std::string_view relative, PathStyle style);

// PathTooLong when `components` below a local folder whose absolute path is `local_dir_units`
// long (no trailing separator) would make a path longer than the style's limits: as a folder
// (`is_folder`), or as a file together with the folder it is put in; else None.
PathRefusal check_path_length(std::size_t local_dir_units, const std::vector<std::string>& components, bool is_folder,
                              PathStyle style);

// The file is complete on disk: it exists, is not empty and has no control file beside it (the
// daemon keeps the file's path plus ".aria2" while a download is unfinished).
// A failed size query throws std::filesystem::filesystem_error.
bool complete_on_disk(const std::filesystem::path& file);

struct FilePlacement {
    PathRefusal refusal = PathRefusal::None;  // the rest is empty unless this is None
    std::string file_name;                    // last component
    std::filesystem::path target_dir;         // local folder joined with the folder components
    std::filesystem::path local_file;         // target_dir joined with file_name

    explicit operator bool() const { return refusal == PathRefusal::None; }
};

// Where a file with the relative path `relative` goes below `local_dir`, or why it cannot go
// there; `local_dir_units` as for check_path_length.
FilePlacement place_below(const std::filesystem::path& local_dir, std::size_t local_dir_units,
                          std::string_view relative, PathStyle style = native_path_style());

}  // namespace brisvane::sync
