#include "sync/logic/url_reference.h"

#include <gtest/gtest.h>

namespace brisvane::sync {
namespace {

// One table row: the reference text to resolve and the exact text the resolution must return.
struct Case {
    const char* reference;
    const char* expected;
};

// RFC 3986 section 5.4: every normal and abnormal example against its base.
TEST(UriReference, ResolvesTheStandardsExamples) {
    const char* base = "http://a/b/c/d;p?q";
    const Case cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},  // strict parser
    };
    // EXPECT_EQ rather than ASSERT_EQ, so every mismatching row is reported, not only the first
    // one.
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_uri_reference(base, c.reference), c.expected) << "reference: " << c.reference;
    }
}

// How the crawler uses resolution: the start folder against the server URL plus "/", and
// listing hrefs against the listed folder.
TEST(UriReference, ResolvesCrawlerReferences) {
    // An empty reference returns the base unchanged, an absolute path replaces the base path, and
    // a reference with its own scheme and port comes back as it was.
    const Case against_server_root[] = {
        {"", "https://host/dav/"},
        {"Movies", "https://host/dav/Movies"},
        {"Movies/Season%201/", "https://host/dav/Movies/Season%201/"},
        {"/dav/Movies/e01.mkv", "https://host/dav/Movies/e01.mkv"},
        {"http://other:8080/x", "http://other:8080/x"},
    };
    for (const auto& c : against_server_root) {
        EXPECT_EQ(resolve_uri_reference("https://host/dav/", c.reference), c.expected) << c.reference;
    }
}

TEST(UriReference, QuotesTypedPathsWithTheirDelimiters) {
    // The space, '#' and '?' become %20, %23 and %3F, while a valid escape already in the text
    // stays as it is and is not escaped a second time.
    EXPECT_EQ(quote_path_text("/Films #1/What?"), "/Films%20%231/What%3F");
    EXPECT_EQ(quote_path_text("/Already%20Quoted"), "/Already%20Quoted");
}

}  // namespace
}  // namespace brisvane::sync
