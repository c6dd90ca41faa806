/*
 * Table tests for the URL text helpers. They cover percent decoding that repairs bad UTF-8 and
 * percent encoding with a caller-chosen set of kept bytes. They also cover splitting a URL into
 * scheme, authority, path, query and fragment, loosely for any text and strictly for typed URLs,
 * plus the decoded relative path of a URL and its origin and host.
 */
#include "foundation/url_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brisvane {
namespace {

struct DecodeCase {
    const char* in;
    const char* out;
};

// Plus stays plus. An escape without two hex digits stays literal, so "%%41" keeps the first % and
// decodes %41 to A. Decoded bytes that are not valid UTF-8 become U+FFFD (EF BF BD): one for a
// truncated sequence, but one per byte for an over-long form or a surrogate.
TEST(PercentDecode, Table) {
    const DecodeCase cases[] = {
        {"a%20b", "a b"},
        {"a+b", "a+b"},
        {"%E4%B8%AD%e6%96%87", "中文"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%E4%B8", "\xEF\xBF\xBD"},                             // truncated sequence: one replacement
        {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // over-long form: one per byte
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"%E4%B8x", "\xEF\xBF\xBDx"},
        {"caf\xC3\xA9%20", "caf\xC3\xA9 "},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PercentEncode, KeptBytesStayAndTheRestBecomeUpperCaseEscapes) {
    // url_keeps_byte keeps a % that begins a valid escape ("%20", or "%4a" with lower-case hex)
    // and turns any other % into %25. Space, non-ASCII bytes and the listed punctuation and
    // control bytes become upper-case escapes.
    const DecodeCase url_cases[] = {
        {"http://h/a%20b/c;d?x=1#f", "http://h/a%20b/c;d?x=1#f"},
        {"/a b/\xC3\xA9", "/a%20b/%C3%A9"},
        {"100%/50%2/%zz/%4a", "100%25/50%252/%25zz/%4a"},
        {"\"<>\\^`{|}\x7F\t", "%22%3C%3E%5C%5E%60%7B%7C%7D%7F%09"},
        {"", ""},
    };
    for (const auto& c : url_cases) EXPECT_EQ(percent_encode(c.in, url_keeps_byte), c.out) << c.in;

    // The predicate receives the whole text and an index, so it can look at neighbouring bytes.
    // Here only digits are kept, so 'a' becomes %61, % becomes %25 and 0xFF becomes %FF.
    const auto digits_only = [](std::string_view text, std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    EXPECT_EQ(percent_encode("a1%\xFF", digits_only), "%611%25%FF");
}

TEST(RelPathFromUrl, Table) {
    // Leading slashes, query and fragment are dropped and the rest is percent-decoded. Only the
    // last segment loses its ;params ("a;v=1/b.txt;type=a" gives "a;v=1/b.txt"). Doubled slashes
    // inside the path stay. Leading whitespace and an embedded newline are removed ("a\nb" gives
    // "ab"). The scheme matches without regard to case.
    const DecodeCase cases[] = {
        {"https://dav.example.com/a%20b/c.txt", "a b/c.txt"},
        {"https://dav.example.com/a/b.txt?x=1#frag", "a/b.txt"},
        {"https://dav.example.com/a;v=1/b.txt;type=a", "a;v=1/b.txt"},
        {"https://dav.example.com//double//x", "double//x"},
        {"https://dav.example.com", ""},
        {"https://dav.example.com/", ""},
        {"HTTP://host:8080/%E6%96%87.mkv", "文.mkv"},
        {"ftp://host/a;b", "a"},
        {"custom://host/a;b", "a;b"},  // parameters are split only for schemes that use them
        {"  \thttps://host/a\nb", "ab"},
        {"/just/a/path", "just/a/path"},
        {"https://host/a+b", "a+b"},
    };
    for (const auto& c : cases) EXPECT_EQ(rel_path_from_url(c.in), c.out) << c.in;
}

TEST(SplitUrl, ComponentsOfAnyText) {
    // split_url takes the text before the first ':' as the scheme and keeps the host's case and
    // the ;params in path.
    const auto p = split_url("https://u:p@Host:8443/a%20b/c;d?q=1#frag");
    EXPECT_EQ(p.scheme, "https");
    EXPECT_EQ(p.authority, "u:p@Host:8443");
    EXPECT_EQ(p.path, "/a%20b/c;d");
    EXPECT_EQ(p.query, "q=1");
    EXPECT_EQ(p.fragment, "frag");
    EXPECT_EQ(split_url("http://h").path, "");
    EXPECT_EQ(split_url("/only/path").path, "/only/path");
    EXPECT_FALSE(split_url("/only/path").has_scheme);
    EXPECT_EQ(split_url("1x:/y").scheme, "1x");  // any text before the first ":"
}

TEST(SplitUrl, TypedUrlsAndBadHost) {
    // split_typed_url lower-cases the scheme, keeps the authority's case, refuses "1x" as a scheme
    // name and keeps the whole text as path, and throws std::invalid_argument for an unclosed IPv6
    // bracket.
    UrlParts p = split_typed_url("HTTPS://User@Host:81/x/y;p?q=1#f");
    EXPECT_EQ(p.scheme, "https");
    EXPECT_EQ(p.authority, "User@Host:81");
    // Only the last segment's ";p" is removed.
    EXPECT_EQ(path_without_params(p), "/x/y");
    EXPECT_EQ(p.query, "q=1");
    EXPECT_EQ(p.fragment, "f");
    EXPECT_FALSE(split_typed_url("1x:/y").has_scheme);  // not a scheme name
    EXPECT_EQ(split_typed_url("1x:/y").path, "1x:/y");
    EXPECT_THROW(split_typed_url("http://[::1/x"), std::invalid_argument);
    EXPECT_EQ(split_typed_url("http://[::1]:80/x").authority, "[::1]:80");
}

TEST(UrlOrigin, SchemeHostAndPortInLowerCase) {
    // The origin always carries a port, filling in 80 for http when none is given. Scheme and host
    // are lower-cased. A relative path or a drive-letter path gives no origin.
    EXPECT_EQ(url_origin("HTTP://Example.ORG/x"), "http://example.org:80");
    EXPECT_EQ(url_origin("http://example.org:80/y"), "http://example.org:80");
    EXPECT_EQ(url_origin("https://user@[::1]:9000/"), "https://[::1]:9000");
    EXPECT_EQ(url_origin("/relative"), "");
    EXPECT_EQ(url_origin("C:/evil"), "");
    // url_host drops user info and port, lower-cases the name and keeps the brackets of an IPv6
    // address.
    EXPECT_EQ(url_host("https://u:p@Host.Example:8443/x"), "host.example");
    EXPECT_EQ(url_host("http://[::1]:80/"), "[::1]");
    EXPECT_EQ(url_host("/no/authority"), "");
}

}  // namespace
}  // namespace brisvane
