#pragma once
// Reading a WebDAV multistatus reply (RFC 4918) with expat, namespace-aware and streaming.
//
// Only what the crawler needs is kept: for each `response` child of the root element (in the
// "DAV:" name space, in document order) the text of its first DAV: `href` child, whether a
// DAV: `collection` element occurs anywhere inside it, and a digest of its size, date and
// entity-tag properties. External entities are never fetched and a
// document type declaration is refused outright, so no entity can be declared or expanded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane {

struct MultistatusEntry {
    // The href as the server sent it, white space at both ends removed; nothing when the
    // response has no DAV: href child.
    std::optional<std::string> href;
    bool is_dir = false;
    // A digest of the texts of the DAV: getcontentlength, getlastmodified and getetag elements
    // inside the response, whatever their order: two listings of one folder give their entries
    // the same digests. 0 when there are none.
    std::uint64_t props_digest = 0;
};

// A reply body that is not a well-formed (and acceptable) XML document.
class MultistatusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Incremental parser: feed the body in pieces as it arrives, then finish.
class MultistatusParser {
public:
    MultistatusParser();
    ~MultistatusParser();
    MultistatusParser(const MultistatusParser&) = delete;
    MultistatusParser& operator=(const MultistatusParser&) = delete;

    // Throws MultistatusError at the first fault.
    void feed(std::string_view bytes);
    // Ends the document; throws MultistatusError when it is incomplete. Returns the entries.
    std::vector<MultistatusEntry> finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The whole body at once.
std::vector<MultistatusEntry> parse_multistatus(std::string_view body);

}  // namespace brisvane
