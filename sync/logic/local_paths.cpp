#include "sync/logic/local_paths.h"

namespace brisvane::sync {

bool complete_on_disk(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    if (!fs::exists(file)) return false;
    if (fs::file_size(file) == 0) return false;
    fs::path control = file;
    control += ".aria2";
    return !fs::exists(control);
}

namespace {

bool is_drive_name(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_upper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_upper(text[i]) != upper[i]) return false;
    }
    return true;
}

// A name Windows opens as a device whatever folder it is in: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, and COM or LPT followed by one digit (0-9 or a Latin-1 superscript 1, 2 or 3).
// Windows reads the name up to its first dot or colon, with trailing blanks dropped, so
// "aux.txt", "NUL.tar.gz" and "CON .log" are devices too.
bool is_reserved_device_name(std::string_view name) {
    std::string_view stem = name.substr(0, std::min(name.find('.'), name.find(':')));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equals_upper(stem, device)) return true;
    }
    if (stem.size() < 4 || !(equals_upper(stem.substr(0, 3), "COM") || equals_upper(stem.substr(0, 3), "LPT")))
        return false;
    const std::string_view digit = stem.substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool has_control_character(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

}  // namespace

std::size_t path_units(std::string_view utf8, PathStyle style) {
    if (style == PathStyle::Posix) return utf8.size();
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++units;  // a sequence starts
        if (c >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
    }
    return units;
}

std::size_t folder_path_units(std::string_view absolute_utf8, PathStyle style) {
    while (absolute_utf8.size() > 1 &&
           (absolute_utf8.back() == '/' || (style == PathStyle::Windows && absolute_utf8.back() == '\\')))
        absolute_utf8.remove_suffix(1);
    return path_units(absolute_utf8, style);
}

const char* path_units_name(PathStyle style) {
    return style == PathStyle::Posix ? "bytes" : "characters";
}

const char* refusal_text(PathRefusal refusal) {
    switch (refusal) {
        case PathRefusal::None: return "fits";
        case PathRefusal::Outside: return "outside the local folder";
        case PathRefusal::ReservedName: return "a device name reserved on Windows";
        case PathRefusal::ControlCharacter: return "a control character in its name";
        case PathRefusal::NameTooLong: return "a name longer than the local file system holds";
        case PathRefusal::PathTooLong: return "a local path longer than the local file system holds";
    }
    return "refused";
}

CheckedPath check_relative_path(std::string_view relative, PathStyle style) {
    CheckedPath checked;
    auto refuse = [&checked](PathRefusal why) {
        checked.refusal = why;
        checked.components.clear();
        return std::move(checked);
    };
    if (has_control_character(relative)) return refuse(PathRefusal::ControlCharacter);
    auto is_sep = [style](char c) { return c == '/' || (style == PathStyle::Windows && c == '\\'); };
    if (relative.empty() || is_sep(relative.front())) return refuse(PathRefusal::Outside);
    auto& out = checked.components;
    std::size_t pos = 0;
    bool first = true;
    while (pos <= relative.size()) {
        std::size_t end = pos;
        while (end < relative.size() && !is_sep(relative[end])) ++end;
        const std::string_view comp = relative.substr(pos, end - pos);
        // Checked before the style's own rules, so that every style decides alike.
        if (is_reserved_device_name(comp)) return refuse(PathRefusal::ReservedName);
        if (first && is_drive_name(comp)) return refuse(PathRefusal::Outside);
        if (style == PathStyle::Windows && comp.find(':') != std::string_view::npos)
            return refuse(PathRefusal::Outside);
        // Windows drops trailing dots and blanks of a name, so ".. " or "..." would act as "..".
        if (style == PathStyle::Windows && comp != "." && comp != ".." && !comp.empty() &&
            (comp.back() == '.' || comp.back() == ' '))
            return refuse(PathRefusal::Outside);
        first = false;
        if (comp == "..") {
            if (out.empty()) return refuse(PathRefusal::Outside);
            out.pop_back();
        } else if (!comp.empty() && comp != ".") {
            if (path_units(comp, style) > path_limits(style).name) return refuse(PathRefusal::NameTooLong);
            out.emplace_back(comp);
        }
        if (end == relative.size()) break;
        pos = end + 1;
    }
    if (out.empty()) return refuse(PathRefusal::Outside);
    // The last component of the text itself must name the file: "a/.." or "a/" name folders.
    std::size_t tail = relative.size();
    while (tail > 0 && !is_sep(relative[tail - 1])) --tail;
    const std::string_view last = relative.substr(tail);
    if (last.empty() || last == "." || last == "..") return refuse(PathRefusal::Outside);
    return checked;
}

PathRefusal check_path_length(std::size_t local_dir_units, const std::vector<std::string>& components, bool is_folder,
                              PathStyle style) {
    const PathLimits limits = path_limits(style);
    std::size_t units = local_dir_units;
    const std::size_t folders = is_folder ? components.size() : components.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) units += 1 + path_units(components[i], style);
    if (units > limits.folder) return PathRefusal::PathTooLong;
    if (!is_folder && units + 1 + path_units(components.back(), style) > limits.path) return PathRefusal::PathTooLong;
    return PathRefusal::None;
}

FilePlacement place_below(const std::filesystem::path& local_dir, std::size_t local_dir_units,
                          std::string_view relative, PathStyle style) {
    CheckedPath checked = check_relative_path(relative, style);
    FilePlacement placement;
    placement.refusal = checked.refusal;
    if (placement.refusal == PathRefusal::None)
        placement.refusal = check_path_length(local_dir_units, checked.components, false, style);
    if (placement.refusal != PathRefusal::None) return placement;
    auto& comps = checked.components;
    placement.file_name = comps.back();
    placement.target_dir = local_dir;
    for (std::size_t i = 0; i + 1 < comps.size(); ++i) placement.target_dir /= path_from_utf8(comps[i]);
    placement.local_file = placement.target_dir / path_from_utf8(placement.file_name);
    return placement;
}

}  // namespace brisvane::sync
