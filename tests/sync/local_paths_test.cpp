/*
 * Tests the rules that decide whether a server-relative path may be written below a local folder.
 * check_relative_path splits and resolves the text, then refuses escapes, absolute or drive forms,
 * reserved device names, control characters and over-long names. check_path_length and
 * folder_path_units measure whole paths against the local limits. place_below joins all of this
 * into the final folder and file path. Lengths count bytes under PathStyle::Posix and UTF-16 units
 * under PathStyle::Windows, and each case table runs in a loop that puts the input into the
 * failure message.
 */
#include "sync/logic/local_paths.h"

#include <gtest/gtest.h>

namespace brisvane::sync {
namespace {

using Comps = std::vector<std::string>;

// Reduces a CheckedPath to its components, or nullopt for any refusal whatever its kind, so the
// containment table only has to state the outcome.
std::optional<Comps> contained_components(std::string_view relative, PathStyle style) {
    CheckedPath checked = check_relative_path(relative, style);
    if (checked.refusal != PathRefusal::None) return std::nullopt;
    return std::move(checked.components);
}

// An expected value of nullopt means the path must be refused.
struct ContainmentCase {
    const char* relative;
    PathStyle style;
    std::optional<Comps> expected;
};

TEST(Containment, KeepsEveryFileBelowTheLocalFolder) {
    const auto P = PathStyle::Posix;
    const auto W = PathStyle::Windows;
    // The same text can differ by style: under Posix a backslash is an ordinary name character, so
    // "..\\..\\evil.txt" is one harmless component, while under Windows it climbs out and is
    // refused. "a/../b.txt" resolves to "b.txt", but "a/..", a trailing "." or "/" and the empty
    // path leave no file name and are refused. Components ending in a space or dot and names
    // holding a colon pass under Posix but are refused under Windows.
    const ContainmentCase cases[] = {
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
        // The style is cast to int because the enum class has no stream output.
        EXPECT_EQ(contained_components(c.relative, c.style), c.expected)
            << "'" << c.relative << "' style " << static_cast<int>(c.style);
    }
    // A NUL inside the text (the table above stops at it) never passes.
    EXPECT_EQ(contained_components(std::string_view("ok.txt\0../x", 11), P), std::nullopt);
}

// Every case is checked under both styles with the same expected refusal, so a folder synced on
// Posix stays usable on Windows. Device names match in any letter case, before any extension, in
// any component, and even when a later ".." would remove them, as in "a/CON/../b.txt". "COM10",
// "CONIN" and "COM1x.txt" are ordinary names. Bytes below 0x20 are refused, but 0x7f is not.
TEST(Containment, RefusesNamesWindowsCannotHoldOnEveryPlatform) {
    const auto R = PathRefusal::ReservedName;
    const auto C = PathRefusal::ControlCharacter;
    const auto ok = PathRefusal::None;
    const struct {
        const char* relative;
        PathRefusal refusal;
    } cases[] = {
        // device names, in any case, with any extension, in any component
        {"CON", R},
        {"con", R},
        {"PRN.log", R},
        {"sub/PRN.log", R},
        {"aux.txt", R},
        {"Nul.tar.gz", R},
        {"COM1", R},
        {"com9.bin", R},
        {"COM0", R},
        {"LPT1.txt", R},
        {"lpt5", R},
        {"LPT\xC2\xB9", R},
        {"COM\xC2\xB2.txt", R},
        {"CONIN$", R},
        {"conout$.log", R},
        {"CON .txt", R},
        {"AUX:x", R},
        {"PRN/x.txt", R},
        {"a/Aux/b.txt", R},
        // control characters anywhere
        {"tab\there.txt", C},
        {"sub\x01/x.txt", C},
        {"line\nbreak", C},
        {"esc\x1b[0m", C},
        {"a\x1f/b", C},
        // names every system holds
        {"CONSOLE.txt", ok},
        {"COM10", ok},
        {"LPT", ok},
        {"NULL.txt", ok},
        {"xCON", ok},
        {"con-fig.txt", ok},
        {"COM1x.txt", ok},
        {"aux_", ok},
        {"del\x7f.txt", ok},
        {"CONIN", ok},
        {"a/CON/../b.txt", R},
        {"my.con", ok},
        {"COM\xC2\xB9x", ok},
    };
    for (const auto& c : cases) {
        for (const auto style : {PathStyle::Posix, PathStyle::Windows}) {
            const PathRefusal got = check_relative_path(c.relative, style).refusal;
            // refusal_text adds the readable name of the refusal actually returned.
            EXPECT_EQ(got, c.refusal) << "'" << c.relative << "' style " << static_cast<int>(style) << ": "
                                      << refusal_text(got);
        }
    }
}

// Repeats piece n times, giving an empty string for n of zero.
std::string times(std::size_t n, std::string_view piece) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The per-component limit is 255 in both styles, counted differently: 85 three-byte characters are
// 255 bytes, and 86 are 258, which is too many for Posix. Under Windows, 127 four-byte characters
// of two units each, plus "a", make 255 units, and 128 of them make 256.
TEST(PathLimits, NamesAsLongAsTheLocalFileSystemHolds) {
    const auto P = PathStyle::Posix;
    const auto W = PathStyle::Windows;
    const std::string cjk = "\xE6\x97\xA5";        // 3 bytes, 1 UTF-16 unit
    const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, 2 UTF-16 units
    // 3 + 4 + 1 bytes.
    EXPECT_EQ(path_units(cjk + emoji + "a", P), 8u);
    // 1 + 2 + 1 UTF-16 units.
    EXPECT_EQ(path_units(cjk + emoji + "a", W), 4u);
    const struct {
        std::string relative;
        PathStyle style;
        PathRefusal refusal;
    } cases[] = {
        {times(255, "n"), P, PathRefusal::None},
        {times(256, "n"), P, PathRefusal::NameTooLong},
        {"sub/" + times(256, "n") + "/f.txt", P, PathRefusal::NameTooLong},
        {times(85, cjk), P, PathRefusal::None},  // 255 bytes
        {times(86, cjk), P, PathRefusal::NameTooLong},
        {times(255, cjk), W, PathRefusal::None},  // 255 characters, 765 bytes
        {times(256, cjk), W, PathRefusal::NameTooLong},
        {times(127, emoji) + "a", W, PathRefusal::None},  // 255 UTF-16 units
        {times(128, emoji), W, PathRefusal::NameTooLong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_relative_path(c.relative, c.style).refusal, c.refusal)
            << c.relative.size() << " bytes, style " << static_cast<int>(c.style);
    }
}

// check_path_length adds a separator before each component to the local folder's length. Under
// Posix, 4000 + 1 + 94 = 4095 is the most a file path may reach, and a folder may reach only 4093,
// leaving room for "/x". Under Windows, 200 + 1 + 46 + 1 + 11 = 259 is the file limit and 200 + 1
// + 46 = 247 the folder limit. The last case is refused at 250 because its parent folder alone
// reaches 248.
TEST(PathLimits, PathsAsLongAsTheLocalFileSystemHolds) {
    const auto P = PathStyle::Posix;
    const auto W = PathStyle::Windows;
    const auto ok = PathRefusal::None;
    const auto too_long = PathRefusal::PathTooLong;
    const struct {
        std::size_t local_dir;
        std::vector<std::string> components;
        bool is_folder;
        PathStyle style;
        PathRefusal refusal;
    } cases[] = {
        // POSIX: 4095 bytes for a file, a folder leaving room for "/x"
        {4000, {times(92, "a")}, true, P, ok},  // 4093
        {4000, {times(93, "a")}, true, P, too_long},
        {4000, {times(80, "a"), times(13, "f")}, false, P, ok},  // 4095
        {4000, {times(80, "a"), times(14, "f")}, false, P, too_long},
        {4000, {times(94, "f")}, false, P, ok},
        // Windows: 259 characters for a file, 247 for a folder
        {200, {times(46, "a")}, true, W, ok},  // 247
        {200, {times(47, "a")}, true, W, too_long},
        {200, {times(46, "\xC3\xA9")}, true, W, ok},            // 92 bytes, 46 characters
        {200, {times(46, "a"), times(11, "f")}, false, W, ok},  // 259
        {200, {times(46, "a"), times(12, "f")}, false, W, too_long},
        {200, {times(47, "a"), "f"}, false, W, too_long},  // its folder could not be made
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_path_length(c.local_dir, c.components, c.is_folder, c.style), c.refusal)
            << c.local_dir << " + " << c.components.size() << " components, style " << static_cast<int>(c.style);
    }
    // The folder length is taken from the second argument, not from "/l": 4090 + 1 + 3 = 4094 for
    // the folder "abc" already passes the 4093 folder limit.
    EXPECT_EQ(place_below("/l", 4090, "abc/d.txt", P).refusal, too_long);
    // A trailing separator is not counted ("/home/me/" is 9 characters, giving 8), but a lone root
    // keeps its one.
    EXPECT_EQ(folder_path_units("/home/me/", P), 8u);
    EXPECT_EQ(folder_path_units("C:\\Users\\me\\", W), 11u);
    EXPECT_EQ(folder_path_units("/", P), 1u);
}

// A placement converts to true on success. target_dir is the folder that must exist before the
// file is written, and file_name stays UTF-8. path_from_utf8 and path_to_utf8 round-trip non-ASCII
// names. The last two checks show that placement reports the specific refusal: climbing out gives
// Outside, even toward a sibling whose name begins like the base, and reserved names are refused
// under Posix too.
TEST(Containment, PlacesTheFileInItsFolder) {
    const std::filesystem::path base = "/data/local";
    const auto top = place_below(base, 0, "x.bin", PathStyle::Posix);
    ASSERT_TRUE(top);
    EXPECT_EQ(top.target_dir, base);
    EXPECT_EQ(top.local_file, base / "x.bin");

    const auto nested = place_below(base, 0, "Season 1/\xC3\xA9t\xC3\xA9.mkv", PathStyle::Posix);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested.file_name, "\xC3\xA9t\xC3\xA9.mkv");
    EXPECT_EQ(nested.target_dir, base / "Season 1");
    EXPECT_EQ(nested.local_file, base / "Season 1" / path_from_utf8("\xC3\xA9t\xC3\xA9.mkv"));
    EXPECT_EQ(path_to_utf8(nested.local_file.filename()), "\xC3\xA9t\xC3\xA9.mkv");
    EXPECT_EQ(place_below(base, 0, "../local2/x", PathStyle::Posix).refusal, PathRefusal::Outside);
    EXPECT_EQ(place_below(base, 0, "sub/NUL.txt", PathStyle::Posix).refusal, PathRefusal::ReservedName);
}

}  // namespace
}  // namespace brisvane::sync
