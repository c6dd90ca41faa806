#pragma once
// File names travel through the program as UTF-8 text. A std::filesystem::path made from a
// plain std::string, or read back with string(), would use the system's code page on Windows
// (not UTF-8): every conversion between the two goes through these.
#include <filesystem>
#include <string>
#include <string_view>

namespace brisvane {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The last component of the UTF-8 path `path` ("aria2c.exe" of "C:\Brisvane\aria2c.exe").
std::string file_name_utf8(std::string_view path);

}  // namespace brisvane
