/*
 * Checks how a typed remote folder becomes a start URL and how each href in a folder listing is
 * judged. build_start_url joins the server URL with the typed folder, and decoded_base_path takes
 * the unescaped path from the result. The Entries fixture turns that path into a CrawlBase with a
 * local folder and path style. classify_entry then takes the base, the URL of the folder being
 * listed, an href and its folder flag. It returns a kind, a URL to request, a relative path and a
 * local placement.
 */
#include "sync/logic/listing_entry.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/url_text.h"
#include "sync/logic/url_reference.h"

namespace brisvane::sync {
namespace {

// force appends the trailing "/", and typed characters are escaped. An escape the user already
// typed, "%20", is kept in the URL and decoded only in the base path. ".." cannot climb above
// "/dav", so "/../../admin" lands at "/dav/admin".
TEST(StartUrl, FollowsTheTrailingSlashRuleAndEscapesTypedNames) {
    struct Case {
        const char* server;
        const char* remote;
        bool force;
        const char* url;
        const char* base_path;
    };
    const Case cases[] = {
        {"https://host/dav", "/", true, "https://host/dav/", "/dav"},
        {"https://host/dav", "/Movies", true, "https://host/dav/Movies/", "/dav/Movies"},
        {"https://host/dav", "/Movies", false, "https://host/dav/Movies", "/dav/Movies"},
        {"https://host/dav", "//Movies", true, "https://host/dav/Movies/", "/dav/Movies"},
        {"https://host", "/", true, "https://host/", ""},
        {"http://h:81/dav", "/My Films #1/\xC3\xA9t\xC3\xA9", true, "http://h:81/dav/My%20Films%20%231/%C3%A9t%C3%A9/",
         "/dav/My Films #1/\xC3\xA9t\xC3\xA9"},
        {"http://h/dav", "/Already%20Escaped", false, "http://h/dav/Already%20Escaped", "/dav/Already Escaped"},
        // a colon in the first segment is part of a name, not a scheme
        {"https://host/dav", "/My Files: 2024", true, "https://host/dav/My%20Files:%202024/", "/dav/My Files: 2024"},
        {"https://host/dav", "Backup:2024", false, "https://host/dav/Backup:2024", "/dav/Backup:2024"},
        {"https://host/dav", "/http://evil.example/x", true, "https://host/dav/http://evil.example/x/",
         "/dav/http://evil.example/x"},
        // dot segments stop at the server URL's path
        {"https://host/dav", "/../../admin", true, "https://host/dav/admin/", "/dav/admin"},
        {"https://host/dav", "/a/./b/../c", false, "https://host/dav/a/c", "/dav/a/c"},
    };
    for (const auto& c : cases) {
        // Each case checks the URL and the decoded base path derived from that URL.
        const auto url = build_start_url(c.server, c.remote, c.force);
        EXPECT_EQ(url, c.url) << c.remote;
        EXPECT_EQ(decoded_base_path(url), c.base_path) << c.remote;
    }
}

// Property check: whatever the typed text, the start URL keeps the server's scheme and authority
// and never gains a query or fragment.
TEST(StartUrl, TypedFolderIsAlwaysAPathBelowTheServerUrl) {
    // Generated typed folders, colons and dots in every place: the start URL keeps the server
    // URL's scheme and authority and lies below its path.
    const char* pieces[] = {"Backup", "My Files", ":", ": 2024", "C:", "http:", "mailto:", "//", "/",        ".",
                            "..",     "%2e%2e",   "?", "#",      "@",  "%",     "%3A",     "\\", "\xC3\xA9", "+",
                            ";",      "=",        "[", "]",      "~",  " ",     "x:y",     "1"};
    const char* servers[] = {"https://host/dav", "http://u:p@h:81", "https://[::1]:8443/remote.php/webdav"};
    // A fixed seed makes every run build the same 2000 typed folders, so a failure can be
    // reproduced.
    std::mt19937 rng(2024);
    for (int i = 0; i < 2000; ++i) {
        std::string typed;
        // Each typed folder joins one to six pieces picked at random.
        for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) typed += pieces[rng() % std::size(pieces)];
        const std::string server = servers[i % std::size(servers)];
        // Servers take turns, and force alternates between even and odd rounds, so each server is
        // tried both with and without a trailing slash.
        const std::string url = build_start_url(server, typed, i % 2 == 0);
        const UrlParts got = split_url(url);
        const UrlParts want = split_url(server);
        ASSERT_EQ(got.scheme, want.scheme) << typed << " -> " << url;
        ASSERT_EQ(got.authority, want.authority) << typed << " -> " << url;
        // The path must begin with the server path plus "/", which a path that climbed to a
        // sibling such as "/davx" would not.
        ASSERT_EQ(got.path.rfind(want.path + "/", 0), 0u) << typed << " -> " << url;
        // Typed "?" and "#" must come out escaped, since neither may start a query or fragment.
        ASSERT_FALSE(got.has_query || got.has_fragment) << typed << " -> " << url;
    }
}

class Entries : public ::testing::Test {
protected:
    // Every base shares the server URL and the local folder "/local"; only the listed folder and
    // the path style change.
    CrawlBase base_for(const char* folder_url, PathStyle style = PathStyle::Posix) {
        CrawlBase b;
        b.server_url = "https://host/dav";
        b.base_path_decoded = decoded_base_path(folder_url);
        b.local_dir = "/local";
        b.style = style;
        return b;
    }
};

TEST_F(Entries, WorkedExampleOfAFileInASubFolder) {
    const auto base = base_for("https://host/dav/Movies/");
    // The href's "Season%201" is decoded once to "Season 1" for the relative path and local
    // folder; the URL to request keeps the escape.
    const auto d = classify_entry(base, "https://host/dav/Movies/Season%201/", "/dav/Movies/Season%201/e01.mkv", false);
    ASSERT_EQ(d.kind, EntryKind::File);
    EXPECT_EQ(d.url, "https://host/dav/Movies/Season%201/e01.mkv");
    EXPECT_EQ(d.rel_path, "Season 1/e01.mkv");
    EXPECT_EQ(d.placement.file_name, "e01.mkv");
    EXPECT_EQ(d.placement.target_dir, std::filesystem::path("/local/Season 1"));
}

TEST_F(Entries, ClassifiesEachKindOfHref) {
    const char* folder = "https://host/dav/Movies/";
    struct Case {
        const char* current;
        const char* href;
        bool is_dir;
        EntryKind kind;
        const char* url;
        const char* rel_path;
    };
    const Case cases[] = {
        // the listed folder itself, with or without "/" and in another spelling
        {folder, "/dav/Movies/", true, EntryKind::Self, "", ""},
        {folder, "/dav/Movies", true, EntryKind::Self, "", ""},
        {folder, "/dav/%4Dovies/", true, EntryKind::Self, "", ""},
        {folder, "https://host/dav/Movies/", true, EntryKind::Self, "", ""},
        {"https://host/dav/Movies", "/dav/Movies/", true, EntryKind::Self, "", ""},
        // sub-folders, as paths, full URLs and relative references
        {folder, "/dav/Movies/Season%201/", true, EntryKind::Folder, "https://host/dav/Movies/Season%201/", ""},
        {folder, "https://host/dav/Movies/S2/", true, EntryKind::Folder, "https://host/dav/Movies/S2/", ""},
        {folder, "S3/", true, EntryKind::Folder, "https://host/dav/Movies/S3/", ""},
        // files: escapes decoded once, "+" kept, ";" and "#" in names
        {folder, "/dav/Movies/a+b%2520c.txt", false, EntryKind::File, "https://host/dav/Movies/a+b%2520c.txt",
         "a+b%20c.txt"},
        {folder, "/dav/Movies/x;y.txt", false, EntryKind::File, "https://host/dav/Movies/x;y.txt", "x;y.txt"},
        {folder, "/dav/Movies/%23hash.txt", false, EntryKind::File, "https://host/dav/Movies/%23hash.txt", "#hash.txt"},
        {folder, "https://HOST:443/dav/Movies/full.txt", false, EntryKind::File, "https://HOST:443/dav/Movies/full.txt",
         "full.txt"},
        {folder, "rel.txt", false, EntryKind::File, "https://host/dav/Movies/rel.txt", "rel.txt"},
        {folder, "/dav/Movies/bad%ZZ%C3.txt", false, EntryKind::File, "https://host/dav/Movies/bad%25ZZ%C3.txt",
         "bad%ZZ\xEF\xBF\xBD.txt"},
        {folder, "/dav/Movies/raw space.txt", false, EntryKind::File, "https://host/dav/Movies/raw%20space.txt",
         "raw space.txt"},
        // escapes past the folder: ".." encoded so that resolution leaves it, a drive name
        {folder, "/dav/Movies/%2e%2e/%2e%2e/%2e%2e/etc/passwd", false, EntryKind::Outside, "", "../../../etc/passwd"},
        {folder, "/dav/Movies/sub/..%2F..%2F..%2Fx", false, EntryKind::Outside, "", "sub/../../../x"},
        {folder, "/dav/Movies/C:/Windows/evil.dll", false, EntryKind::Outside, "", "C:/Windows/evil.dll"},
        {folder, "/dav/Movies/%00evil", false, EntryKind::UnfitName, "https://host/dav/Movies/%00evil", ""},
        // names Windows cannot hold, for files and folders alike
        {folder, "/dav/Movies/sub/PRN.log", false, EntryKind::UnfitName, "https://host/dav/Movies/sub/PRN.log", ""},
        {folder, "/dav/Movies/CON/", true, EntryKind::UnfitName, "https://host/dav/Movies/CON/", ""},
        {folder, "/dav/Movies/a%09b/", true, EntryKind::UnfitName, "https://host/dav/Movies/a%09b/", ""},
        // folders whose files could never be placed: an alias of a folder above, the parent
        {folder, "/dav/Movies/a/%2e%2e/", true, EntryKind::Outside, "", ""},
        {folder, "/dav/", true, EntryKind::Outside, "", ""},
        // other origins: never contacted with the profile's credentials (another scheme, even
        // https down to http, another port, another host, no http at all)
        {folder, "http://host/dav/Movies/x.txt", false, EntryKind::ForeignServer, "http://host/dav/Movies/x.txt", ""},
        {folder, "http://host:443/dav/Movies/y/", true, EntryKind::ForeignServer, "http://host:443/dav/Movies/y/", ""},
        {folder, "https://host:8443/dav/Movies/p.txt", false, EntryKind::ForeignServer,
         "https://host:8443/dav/Movies/p.txt", ""},
        {folder, "https://host:8443/dav/Movies/q/", true, EntryKind::ForeignServer, "https://host:8443/dav/Movies/q/",
         ""},
        {folder, "ftp://host/dav/Movies/x.txt", false, EntryKind::ForeignServer, "ftp://host/dav/Movies/x.txt", ""},
        {folder, "https://user:pw@evil.example/dav/Movies/x", false, EntryKind::ForeignServer,
         "https://evil.example/dav/Movies/x", ""},
        // user information never stays in a URL that is requested or handed on
        {folder, "https://mallory:x@host/dav/Movies/m.txt", false, EntryKind::File, "https://host/dav/Movies/m.txt",
         "m.txt"},
        {folder, "https://evil.example/dav/Movies/x", true, EntryKind::ForeignServer,
         "https://evil.example/dav/Movies/x", ""},
        {folder, "C:/evil.txt", false, EntryKind::ForeignServer, "C:/evil.txt", ""},
        {folder, "//evil.example/x", false, EntryKind::ForeignServer, "https://evil.example/x", ""},
    };
    // Every case shares one base for "/dav/Movies/", while the listed folder passed as current can
    // differ from it.
    const auto base = base_for(folder);
    for (const auto& c : cases) {
        const auto d = classify_entry(base, c.current, c.href, c.is_dir);
        EXPECT_EQ(d.kind, c.kind) << c.href;
        // Self and Outside entries are never requested, so their URL is not checked.
        if (c.kind != EntryKind::Self && c.kind != EntryKind::Outside) {
            EXPECT_EQ(d.url, c.url) << c.href;
        }
        // A relative path is checked only for files, the kind that gets placed on disk.
        if (c.kind == EntryKind::File) {
            EXPECT_EQ(d.rel_path, c.rel_path) << c.href;
        }
    }
}

TEST_F(Entries, WindowsReadingRefusesBackslashesAndColons) {
    // With Windows paths, an escaped backslash acts as a separator, so "..%5C..%5C" climbs out and
    // is Outside. A colon, as in "file.txt:stream", is also Outside, while a backslash inside a
    // name that climbs nowhere still gives a File.
    const auto base = base_for("https://host/dav/", PathStyle::Windows);
    EXPECT_EQ(classify_entry(base, "https://host/dav/", "/dav/..%5C..%5Cevil.exe", false).kind, EntryKind::Outside);
    EXPECT_EQ(classify_entry(base, "https://host/dav/", "/dav/a/file.txt:stream", false).kind, EntryKind::Outside);
    EXPECT_EQ(classify_entry(base, "https://host/dav/", "/dav/a%5Cb.txt", false).kind, EntryKind::File);
}

TEST_F(Entries, AFolderTooDeepForTheLocalPathIsNotListed) {
    auto base = base_for("https://host/dav/", PathStyle::Windows);
    // Worked numbers: 240 + 1 + 6 ("abcdef") = 247 is accepted, and "abcdefg" makes 248, so it is
    // TooDeep. A file of 18 characters gives 240 + 1 + 18 = 259 and is accepted; one more
    // character makes 260, refused as PathTooLong.
    base.local_dir_units = 240;  // a folder may be 247 characters, a file path 259
    EXPECT_EQ(classify_entry(base, "https://host/dav/", "/dav/abcdef/", true).kind, EntryKind::Folder);
    EXPECT_EQ(classify_entry(base, "https://host/dav/", "/dav/abcdefg/", true).kind, EntryKind::TooDeep);
    EXPECT_EQ(classify_entry(base, "https://host/dav/", "/dav/abcdefghijklmn.txt", false).kind, EntryKind::File);
    const auto file = classify_entry(base, "https://host/dav/", "/dav/abcdefghijklmno.txt", false);
    EXPECT_EQ(file.kind, EntryKind::UnfitName);
    EXPECT_EQ(file.refusal, PathRefusal::PathTooLong);
}

TEST_F(Entries, HrefOutsideTheStartFolderStaysBelowTheLocalFolder) {
    // A server that lists something above the crawled folder: the text past the base length
    // is used, as the crawler always did, and whatever it is stays below the local folder.
    const auto base = base_for("https://host/dav/Movies/");
    // The href lies outside "/dav/Movies"; either result is accepted, provided a placed file stays
    // below "/local".
    const auto d = classify_entry(base, "https://host/dav/Movies/", "/other/file.txt", false);
    if (d.kind == EntryKind::File) {
        // Normalised and made relative to the local folder, a placement that escaped would start
        // with "..".
        const auto rel = d.placement.local_file.lexically_normal().lexically_relative(base.local_dir);
        EXPECT_FALSE(rel.empty());
        EXPECT_NE(*rel.begin(), "..");
    } else {
        EXPECT_EQ(d.kind, EntryKind::Outside);
    }
    // "/dav/x" lies above the listed folder, so it must be Outside.
    EXPECT_EQ(classify_entry(base, "https://host/dav/Movies/", "/dav/x", false).kind, EntryKind::Outside);
}

}  // namespace
}  // namespace brisvane::sync
