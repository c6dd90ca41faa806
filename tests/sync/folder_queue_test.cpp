/*
 * Checks three cooperating pieces of folder crawling: folder_identity, which reduces every
 * spelling of a folder URL to one key; ListingFingerprint, which summarises a folder's listing
 * without regard to where the folder lies or the order of its entries; and FolderQueue, which
 * combines the two. FolderQueue hands out folders by index with take, refuses through add any
 * folder whose identity it already holds, and through repeats_above compares a listing with those
 * of the folder's ancestors to find loops.
 */
#include "sync/logic/folder_queue.h"

#include <gtest/gtest.h>

namespace brisvane::sync {
namespace {

// The cases that hold: scheme and host case, the default port 443, user information, query and
// fragment all drop out. So do escapes of unreserved characters, hex case, doubled slashes and dot
// segments, including escaped ones. The cases that differ: path case, an escaped "/" against a
// real one, another scheme, another port or another host.
TEST(FolderIdentity, OneIdentityPerFolderWhateverTheSpelling) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://host/dav/a/", "https://host/dav/a", true},
        {"https://host/dav/a/", "https://host/dav/a/?n=1", true},
        {"https://host/dav/a/?n=1", "https://host/dav/a/?n=2#top", true},
        {"https://host/dav/a/", "https://HOST:443/dav/a/", true},
        {"https://host/dav/a/", "HTTPS://user:pw@host/dav/a/", true},
        {"https://host/dav/a/", "https://host/dav/%61/", true},
        {"https://host/dav/a%7eb/", "https://host/dav/a~b/", true},
        {"https://host/dav/caf%c3%a9/", "https://host/dav/caf%C3%A9/", true},
        {"https://host/dav/a%20b/", "https://host/dav/a b/", true},
        {"https://host/dav/a/", "https://host/dav//a//", true},
        {"https://host/dav/a/", "https://host/dav/b/../a/./", true},
        {"https://host/dav/a/", "https://host/dav/b/%2e%2E/a/", true},
        {"https://host/dav/(x)+y/", "https://host/dav/%28x%29%2By/", true},
        {"https://host/dav/a%3fb%23c/", "https://host/dav/a%3Fb%23c/", true},
        {"https://host", "https://host/", true},
        // different folders
        {"https://host/dav/a/", "https://host/dav/A/", false},
        {"https://host/dav/a%2Fb/", "https://host/dav/a/b/", false},
        {"https://host/dav/a%252Fb/", "https://host/dav/a%2Fb/", false},
        {"https://host/dav/a%25/", "https://host/dav/a%/", true},  // a lone "%" is quoted as "%25"
        {"https://host/dav/a/", "http://host/dav/a/", false},
        {"https://host/dav/a/", "https://host:8443/dav/a/", false},
        {"https://host/dav/a/", "https://other/dav/a/", false},
    };
    // Both identities go into the failure message, so a wrong case shows which key each spelling
    // produced.
    for (const auto& c : cases) {
        EXPECT_EQ(folder_identity(c.a) == folder_identity(c.b), c.same) << c.a << " -> " << folder_identity(c.a) << "\n"
                                                                        << c.b << " -> " << folder_identity(c.b);
    }
}

// Each tuple is an href, whether it is a folder, and a number that stands for the entry's size or
// date, as the comments in the test below name them.
ListingFingerprint fingerprint(std::initializer_list<std::tuple<const char*, bool, std::uint64_t>> entries) {
    ListingFingerprint f;
    for (const auto& [href, dir, props] : entries) f.add(href, dir, props);
    return f;
}

TEST(ListingFingerprint, SameEntriesWhereverTheFolderIsAndInAnyOrder) {
    const auto root = fingerprint({{"/dav/sub/", true, 7}, {"/dav/a.txt", false, 9}});
    // Only the last name counts, with or without its trailing "/", so the same entries listed at
    // another depth give an equal fingerprint.
    EXPECT_EQ(root, fingerprint({{"/dav/sub/up/a.txt", false, 9}, {"/dav/sub/up/sub", true, 7}}));
    // A full URL with a query and a relative "sub/" reduce to the same names as the paths above.
    EXPECT_EQ(root, fingerprint({{"https://host/dav/x/a.txt?v=1", false, 9}, {"sub/", true, 7}}));
    EXPECT_FALSE(root == fingerprint({{"/dav/sub/", true, 7}, {"/dav/b.txt", false, 9}}));   // a name
    EXPECT_FALSE(root == fingerprint({{"/dav/sub/", true, 7}, {"/dav/a.txt", false, 10}}));  // a size or date
    EXPECT_FALSE(root == fingerprint({{"/dav/sub/", true, 7}, {"/dav/a.txt", true, 9}}));    // a folder
    EXPECT_FALSE(root == fingerprint({{"/dav/sub/", true, 7}}));                             // one fewer
    // A repeated entry changes the fingerprint, so entries are counted rather than collapsed into
    // a set.
    EXPECT_FALSE(root == fingerprint({{"/dav/sub/", true, 7}, {"/dav/a.txt", false, 9}, {"/dav/a.txt", false, 9}}));
}

TEST(FolderQueue, ListsEachFolderOnceAndFindsARepeatAboveButNotBeside) {
    FolderQueue queue("https://host/dav/");
    // The start folder is already queued at construction; taking it leaves the queue empty.
    const std::size_t root = queue.take();
    EXPECT_TRUE(queue.empty());
    const auto top = fingerprint({{"/dav/x/", true, 1}, {"/dav/y/", true, 1}, {"/dav/f", false, 2}});
    // The root has no folder above it, so nothing can repeat and the answer is npos.
    EXPECT_EQ(queue.repeats_above(root, top), FolderQueue::npos);
    EXPECT_TRUE(queue.add("https://host/dav/x/", root));
    EXPECT_TRUE(queue.add("https://host/dav/y/", root));
    // Same identity as x once the query is dropped, so add refuses it.
    EXPECT_FALSE(queue.add("https://host/dav/x?again", root));
    EXPECT_FALSE(queue.add("https://host/dav", root));  // the start folder itself

    // Folders come out in the order they were added: x, then y.
    const std::size_t x = queue.take();
    const std::size_t y = queue.take();
    EXPECT_EQ(queue.url(x), "https://host/dav/x/");
    EXPECT_EQ(queue.url(y), "https://host/dav/y/");
    // Two sibling folders with the same entries are two folders.
    const auto twins = fingerprint({{"/dav/x/loop/", true, 1}, {"/dav/x/g", false, 3}});
    // repeats_above looks only at x's ancestors, here just the root, whose fingerprint differs; y,
    // a sibling, is never compared.
    EXPECT_EQ(queue.repeats_above(x, twins), FolderQueue::npos);
    EXPECT_EQ(queue.repeats_above(y, twins), FolderQueue::npos);
    // Below x, a folder that lists what the root lists: a loop back to the root.
    EXPECT_TRUE(queue.add("https://host/dav/x/loop/", x));
    const std::size_t loop = queue.take();
    // loop lies below x, which lies below the root; the root's fingerprint equals top, so its
    // index comes back.
    EXPECT_EQ(queue.repeats_above(loop, top), root);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace brisvane::sync
