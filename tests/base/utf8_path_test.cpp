// UTF-8 file names to paths and back: the system's code page (Windows) must never come in.
#include "base/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace brisvane {
namespace {

namespace fs = std::filesystem;

std::string text(const char8_t* u8) {
    return reinterpret_cast<const char*>(u8);
}

TEST(Utf8Path, NamesSurviveTheWayToTheFileSystemAndBack) {
    // Latin letters (Á is C3 81: 0x81 has no character in Windows' Western code page), CJK,
    // an emoji beyond the Basic Multilingual Plane, and a name with blanks.
    const char8_t* const names[] = {u8"Jürgen", u8"Álvaro", u8"日本語.txt", u8"clip 🎬.mkv", u8"café crème"};
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("bv-utf8-path-" + std::to_string(random()));
    fs::create_directories(dir);
    for (const char8_t* name : names) {
        const std::string utf8 = text(name);
        EXPECT_EQ(path_from_utf8(utf8), fs::path(name)) << utf8;
        EXPECT_EQ(path_to_utf8(fs::path(name)), utf8);
        std::ofstream(dir / path_from_utf8(utf8)) << "x";
    }
    std::size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = path_to_utf8(entry.path().filename());
        EXPECT_TRUE(std::find_if(std::begin(names), std::end(names),
                                 [&](const char8_t* n) { return text(n) == name; }) != std::end(names))
            << name;
        ++seen;
    }
    EXPECT_EQ(seen, std::size(names));
    fs::remove_all(dir);
}

TEST(Utf8Path, FileNameIsTheLastComponent) {
    const struct {
        const char8_t* path;
        const char8_t* name;
    } cases[] = {
        {u8"/opt/Jürgen/aria2c.exe", u8"aria2c.exe"},
        {u8"日本/語.txt", u8"語.txt"},
        {u8"aria2c.exe", u8"aria2c.exe"},
        {u8"Ünicöde/", u8""},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name_utf8(text(c.path)), text(c.name)) << text(c.path);
}

}  // namespace
}  // namespace brisvane
