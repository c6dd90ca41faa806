/*
 * Converts UTF-8 text to and from std::filesystem::path through char8_t strings, never through the
 * narrow encoding; file_name_utf8 chains both conversions around filename().
 */
#include "base/utf8_path.h"

namespace brisvane {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

std::string file_name_utf8(std::string_view path) {
    return path_to_utf8(path_from_utf8(path).filename());
}

}  // namespace brisvane
