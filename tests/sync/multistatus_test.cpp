/*
 * Tests the reader of WebDAV multistatus replies, which turns each DAV response directly under the
 * root into an entry with an optional href, a folder flag and a digest of size, date and tag.
 * Elements are matched by namespace URI, so prefixes, default namespaces and per-element
 * declarations all resolve the same way, and foreign or misplaced elements are ignored.
 * parse_multistatus reads a whole body, while MultistatusParser takes feed calls of any size and
 * returns the entries from finish. Text is decoded from the declared encoding or byte-order mark
 * and handed on as UTF-8. Any document type declaration, malformed XML or trailing content throws
 * MultistatusError.
 */
#include "sync/multistatus.h"

#include <gtest/gtest.h>

#include <string>

namespace brisvane {
namespace {

// Shaped like Apache mod_dav_fs's reply: extra prefixes, an empty 404 propstat.
const char* kApacheReply = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">
<D:response xmlns:lp1="DAV:" xmlns:g0="DAV:">
<D:href>/dav/Season%201/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat><D:prop><g0:getcontentlength/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:">
<D:href>/dav/Season%201/e01.mkv</D:href>
<D:propstat><D:prop><lp1:resourcetype/><lp1:getcontentlength>12</lp1:getcontentlength></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat>
</D:response>
</D:multistatus>
)";

// The href keeps its percent-encoding. The folder comes from the collection in the 200 propstat,
// and the empty 404 propstat adds nothing.
TEST(Multistatus, ReadsHrefsAndFoldersInDocumentOrder) {
    const auto entries = parse_multistatus(kApacheReply);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].href, "/dav/Season%201/");
    EXPECT_TRUE(entries[0].is_dir);
    EXPECT_EQ(entries[1].href, "/dav/Season%201/e01.mkv");
    EXPECT_FALSE(entries[1].is_dir);
}

// Of the five responses in the body, x:response is in another namespace and the one inside "other"
// is not a child of the root, so three entries remain. An href nested inside prop is skipped, as
// is x:collection. The first direct href wins over "/second", and its text is joined from an
// entity and CDATA and trimmed of surrounding whitespace. A collection whose prefix is declared on
// itself as DAV: counts. A response without an href still yields an entry with no href.
TEST(Multistatus, GoesByNameSpaceNotByPrefix) {
    // Default name space, a foreign "response" and "collection", an href that is not the
    // response's own child, a second href, entities and CDATA in the text.
    const char* body = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:" xmlns:x="urn:other">
  <x:response><href>/not/dav</href></x:response>
  <response>
    <propstat><prop><href>/nested</href><resourcetype><x:collection/></resourcetype></prop></propstat>
    <href>
      /a%20b/R&amp;D<![CDATA[<1>]]>.txt
    </href>
    <href>/second</href>
  </response>
  <response><href>/deep/</href><propstat><prop><resourcetype><z:collection xmlns:z="DAV:"/></resourcetype></prop></propstat></response>
  <response><propstat/></response>
  <other><response><href>/too-deep</href></response></other>
</multistatus>)";
    const auto entries = parse_multistatus(body);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].href, "/a%20b/R&D<1>.txt");
    EXPECT_FALSE(entries[0].is_dir);
    EXPECT_EQ(entries[1].href, "/deep/");
    EXPECT_TRUE(entries[1].is_dir);
    EXPECT_FALSE(entries[2].href.has_value());
}

// The single ISO-8859-1 byte for the accented letter becomes two UTF-8 bytes in the href.
TEST(Multistatus, HonoursTheDeclaredEncoding) {
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><multistatus xmlns=\"DAV:\"><response>"
        "<href>/caf\xE9/</href><propstat><prop><displayname>caf\xE9</displayname><resourcetype><collection/>"
        "</resourcetype></prop></propstat></response></multistatus>";
    const auto entries = parse_multistatus(latin1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].href, "/caf\xC3\xA9/");  // handed on as UTF-8
    EXPECT_TRUE(entries[0].is_dir);

    // UTF-16 with a byte-order mark.
    const std::string ascii = "<multistatus xmlns=\"DAV:\"><response><href>/a.txt</href></response></multistatus>";
    // FF FE marks little-endian UTF-16, so each ASCII character is followed by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : ascii) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    const auto wide = parse_multistatus(utf16);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].href, "/a.txt");

    // Without a declaration the body is UTF-8, and bytes that are not UTF-8 are refused.
    EXPECT_THROW(
        parse_multistatus("<multistatus xmlns=\"DAV:\"><response><href>/caf\xE9</href></response></multistatus>"),
        MultistatusError);
}

// Steps of 1, 7 and 64 bytes split tags, the declaration and names across feed calls, and the
// result must not depend on where the cuts fall.
TEST(Multistatus, StreamsInPiecesOfAnySize) {
    const std::string body = kApacheReply;
    for (std::size_t step : {1u, 7u, 64u}) {
        MultistatusParser parser;
        for (std::size_t i = 0; i < body.size(); i += step) parser.feed(std::string_view(body).substr(i, step));
        const auto entries = parser.finish();
        ASSERT_EQ(entries.size(), 2u) << step;
        EXPECT_EQ(entries[1].href, "/dav/Season%201/e01.mkv");
    }
}

// Both passes, the whole body at once and one byte at a time, must give the same digests. /a and
// /b hold the same three values in another order and with other prefixes. /c changes only the
// size. /d swaps the texts between etag and length, so each text must be tied to its property. /e
// has none of the three and gets 0. displayname does not affect the digest.
TEST(Multistatus, DigestsSizeDateAndTagWhateverTheirOrderOrPrefix) {
    const std::string body = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:">
<D:response><D:href>/a</D:href><D:propstat><D:prop>
  <D:getcontentlength>12</D:getcontentlength><D:getlastmodified>Thu, 17 Dec 2026 04:30:15 GMT</D:getlastmodified>
  <D:getetag>"e1"</D:getetag></D:prop></D:propstat></D:response>
<D:response xmlns:lp1="DAV:"><D:href>/b</D:href><D:propstat><D:prop><D:displayname>b</D:displayname>
  <lp1:getetag>"e1"</lp1:getetag><lp1:getlastmodified>Thu, 17 Dec 2026 04:30:15 GMT</lp1:getlastmodified>
  <lp1:getcontentlength>12</lp1:getcontentlength></D:prop></D:propstat></D:response>
<D:response><D:href>/c</D:href><D:propstat><D:prop>
  <D:getcontentlength>13</D:getcontentlength><D:getlastmodified>Thu, 17 Dec 2026 04:30:15 GMT</D:getlastmodified>
  <D:getetag>"e1"</D:getetag></D:prop></D:propstat></D:response>
<D:response><D:href>/d</D:href><D:propstat><D:prop>
  <D:getetag>12</D:getetag><D:getlastmodified>Thu, 17 Dec 2026 04:30:15 GMT</D:getlastmodified>
  <D:getcontentlength>"e1"</D:getcontentlength></D:prop></D:propstat></D:response>
<D:response><D:href>/e</D:href><D:propstat><D:prop><D:displayname>e</D:displayname></D:prop></D:propstat></D:response>
</D:multistatus>)";
    for (std::size_t step : {body.size(), std::size_t{1}}) {
        MultistatusParser parser;
        for (std::size_t i = 0; i < body.size(); i += step) parser.feed(std::string_view(body).substr(i, step));
        const auto entries = parser.finish();
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_NE(entries[0].props_digest, 0u);
        EXPECT_EQ(entries[0].props_digest, entries[1].props_digest) << "order and prefix do not matter";
        EXPECT_NE(entries[0].props_digest, entries[2].props_digest) << "another size";
        EXPECT_NE(entries[0].props_digest, entries[3].props_digest) << "the same texts in other properties";
        EXPECT_EQ(entries[4].props_digest, 0u);
    }
}

// The bodies cover an empty body, unclosed or non-XML text, an unclosed response, an undefined
// entity, nested entity expansion, an external entity, an external DTD with no entity, and a
// second root after the first. Each must throw rather than yield entries.
TEST(Multistatus, RefusesBadAndHostileDocuments) {
    const char* bodies[] = {
        "",
        "<html><body>Service temporarily unavailable</body>",
        "not xml at all",
        "<D:multistatus xmlns:D=\"DAV:\"><D:response></D:multistatus>",
        "<multistatus xmlns=\"DAV:\"><response><href>&undefined;</href></response></multistatus>",
        // billion laughs
        R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]>
<multistatus xmlns="DAV:"><response><href>&lol3;</href></response></multistatus>)",
        // external entity
        R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<multistatus xmlns="DAV:"><response><href>&x;</href></response></multistatus>)",
        // an external DTD alone
        R"(<?xml version="1.0"?><!DOCTYPE m SYSTEM "http://127.0.0.1:9/x.dtd"><multistatus xmlns="DAV:"/>)",
        "<multistatus xmlns=\"DAV:\"/><second/>",
    };
    for (const char* body : bodies) {
        EXPECT_THROW(parse_multistatus(body), MultistatusError) << body;
    }
    // The message is checked so that a DOCTYPE is refused for being a declaration, before the
    // non-DAV root could be the reason.
    try {
        parse_multistatus("<!DOCTYPE x><x/>");
        FAIL();
    } catch (const MultistatusError& e) {
        EXPECT_NE(std::string(e.what()).find("document type declarations are not accepted"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace brisvane
