#include "sync/logic/local_paths.h"

namespace brisvane::sync {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

namespace {

bool is_drive_name(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::optional<std::vector<std::string>> contained_components(std::string_view relative, PathStyle style) {
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    auto is_sep = [style](char c) { return c == '/' || (style == PathStyle::Windows && c == '\\'); };
    if (relative.empty() || is_sep(relative.front())) return std::nullopt;
    std::vector<std::string> out;
    std::size_t pos = 0;
    bool first = true;
    while (pos <= relative.size()) {
        std::size_t end = pos;
        while (end < relative.size() && !is_sep(relative[end])) ++end;
        const std::string_view comp = relative.substr(pos, end - pos);
        if (first && is_drive_name(comp)) return std::nullopt;
        if (style == PathStyle::Windows && comp.find(':') != std::string_view::npos) return std::nullopt;
        // Windows drops trailing dots and blanks of a name, so ".. " or "..." would act as "..".
        if (style == PathStyle::Windows && comp != "." && comp != ".." && !comp.empty() &&
            (comp.back() == '.' || comp.back() == ' '))
            return std::nullopt;
        first = false;
        if (comp == "..") {
            if (out.empty()) return std::nullopt;
            out.pop_back();
        } else if (!comp.empty() && comp != ".") {
            out.emplace_back(comp);
        }
        if (end == relative.size()) break;
        pos = end + 1;
    }
    if (out.empty()) return std::nullopt;
    // The last component of the text itself must name the file: "a/.." or "a/" name folders.
    std::size_t tail = relative.size();
    while (tail > 0 && !is_sep(relative[tail - 1])) --tail;
    const std::string_view last = relative.substr(tail);
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return out;
}

std::optional<FilePlacement> place_below(const std::filesystem::path& local_dir, std::string_view relative,
                                         PathStyle style) {
    auto comps = contained_components(relative, style);
    if (!comps) return std::nullopt;
    FilePlacement placement;
    placement.file_name = comps->back();
    placement.target_dir = local_dir;
    for (std::size_t i = 0; i + 1 < comps->size(); ++i) placement.target_dir /= path_from_utf8((*comps)[i]);
    placement.local_file = placement.target_dir / path_from_utf8(placement.file_name);
    return placement;
}

}  // namespace brisvane::sync
