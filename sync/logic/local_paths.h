#pragma once
// Placing a listed file below a profile's local folder without ever leaving it.
#include <filesystem>
#include <optional>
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

// The lexically normalised components of `relative` (empty and "." components dropped, ".."
// taking back the previous one), or nothing when the text would lead outside the folder it is
// taken against: an absolute path, a ".." above the start, a drive name ("C:" in front, in any
// style), in the Windows style a colon or a name ending in a dot or blank (Windows would drop
// them), a NUL byte, or a last component that is not a file name. No file system access: symbolic links are not followed.
std::optional<std::vector<std::string>> contained_components(std::string_view relative, PathStyle style);

struct FilePlacement {
    std::string file_name;             // last component
    std::filesystem::path target_dir;  // local folder joined with the folder components
    std::filesystem::path local_file;  // target_dir joined with file_name
};

// Where a file with the relative path `relative` goes below `local_dir`; nothing when it would
// not lie below it.
std::optional<FilePlacement> place_below(const std::filesystem::path& local_dir, std::string_view relative,
                                         PathStyle style = native_path_style());

}  // namespace brisvane::sync
