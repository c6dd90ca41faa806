#include "sync/logic/local_paths.h"

#include <gtest/gtest.h>

namespace brisvane::sync {
namespace {

using Comps = std::vector<std::string>;

struct Case {
    const char* relative;
    PathStyle style;
    std::optional<Comps> expected;
};

TEST(Containment, KeepsEveryFileBelowTheLocalFolder) {
    const auto P = PathStyle::Posix;
    const auto W = PathStyle::Windows;
    const Case cases[] = {
        {"e01.mkv", P, Comps{"e01.mkv"}},
        {"Season 1/e01.mkv", P, Comps{"Season 1", "e01.mkv"}},
        {"a//./b/c.txt", P, Comps{"a", "b", "c.txt"}},
        {"a/../b.txt", P, Comps{"b.txt"}},
        {"../b.txt", P, std::nullopt},
        {"a/../../b.txt", P, std::nullopt},
        {"..", P, std::nullopt},
        {"a/..", P, std::nullopt},
        {"a/.", P, std::nullopt},
        {"folder/", P, std::nullopt},
        {"", P, std::nullopt},
        {"/etc/passwd", P, std::nullopt},
        {"C:/Windows/evil.dll", P, std::nullopt},
        {"c:evil.txt", P, std::nullopt},
        {"sub/C:x.txt", P, Comps{"sub", "C:x.txt"}},
        {"back\\slash.txt", P, Comps{"back\\slash.txt"}},
        {"..\\..\\evil.txt", P, Comps{"..\\..\\evil.txt"}},
        // Windows reading
        {"Season 1/e01.mkv", W, Comps{"Season 1", "e01.mkv"}},
        {"..\\..\\evil.txt", W, std::nullopt},
        {"a\\..\\b.txt", W, Comps{"b.txt"}},
        {"\\\\server\\share\\x", W, std::nullopt},
        {"C:/Windows/evil.dll", W, std::nullopt},
        {"C:evil.txt", W, std::nullopt},
        {"sub/C:x.txt", W, std::nullopt},
        {"file.txt:stream", W, std::nullopt},
        {"a/.. /.. /evil.txt", W, std::nullopt},
        {".../evil.txt", W, std::nullopt},
        {"name./x.txt", W, std::nullopt},
        {"a/.. /.. /evil.txt", P, Comps{"a", ".. ", ".. ", "evil.txt"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contained_components(c.relative, c.style), c.expected)
            << "'" << c.relative << "' style " << static_cast<int>(c.style);
    }
    // A NUL inside the text (the table above stops at it) never passes.
    EXPECT_EQ(contained_components(std::string_view("ok.txt\0../x", 11), P), std::nullopt);
}

TEST(Containment, PlacesTheFileInItsFolder) {
    const std::filesystem::path base = "/data/local";
    const auto top = place_below(base, "x.bin", PathStyle::Posix);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->target_dir, base);
    EXPECT_EQ(top->local_file, base / "x.bin");

    const auto nested = place_below(base, "Season 1/\xC3\xA9t\xC3\xA9.mkv", PathStyle::Posix);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->file_name, "\xC3\xA9t\xC3\xA9.mkv");
    EXPECT_EQ(nested->target_dir, base / "Season 1");
    EXPECT_EQ(nested->local_file, base / "Season 1" / path_from_utf8("\xC3\xA9t\xC3\xA9.mkv"));
    EXPECT_EQ(path_to_utf8(nested->local_file.filename()), "\xC3\xA9t\xC3\xA9.mkv");
    EXPECT_FALSE(place_below(base, "../local2/x", PathStyle::Posix));
}

}  // namespace
}  // namespace brisvane::sync
