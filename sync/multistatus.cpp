/*
 * Turns a WebDAV multistatus body into one MultistatusEntry per response element. Expat calls the
 * static handlers of State as elements open and close and as text arrives. State counts element
 * depth and keeps a few flags that say whether it is inside a response, inside that response's
 * first href, or inside a size, date or tag property, and it fills the last entry in place. feed
 * may be called any number of times before one finish. A refused construct or malformed XML ends
 * in fail, which throws MultistatusError and marks the parser finished, so any later call throws
 * too.
 */
#include "sync/multistatus.h"

#include <expat.h>

#include <climits>
#include <cstring>

#include "sync/logic/digest.h"

namespace brisvane {
namespace {

// Expat joins the name space and the local name with this byte; "DAV:" names then read
// "DAV:\x01" "response".
constexpr char NS_SEP = '\x01';
constexpr std::string_view DAV_RESPONSE =
    "DAV:\x01"
    "response";
constexpr std::string_view DAV_HREF =
    "DAV:\x01"
    "href";
constexpr std::string_view DAV_COLLECTION =
    "DAV:\x01"
    "collection";
// The properties that tell two listed entries of the same name apart.
constexpr std::string_view DAV_STAMPS[] = {
    "DAV:\x01"
    "getcontentlength",
    "DAV:\x01"
    "getlastmodified",
    "DAV:\x01"
    "getetag",
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips ASCII blanks only, from both ends; a text of blanks alone becomes empty.
std::string trimmed(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

struct MultistatusParser::State {
    XML_Parser parser = nullptr;
    std::vector<MultistatusEntry> entries;
    std::string refusal;    // set when a handler stopped the parse
    std::size_t depth = 0;  // 1 = root element
    bool in_response = false;
    std::size_t response_depth = 0;
    bool href_taken = false;  // first href of this response already read
    bool in_href = false;
    std::size_t href_depth = 0;
    std::string href_text;
    bool in_stamp = false;  // inside one of DAV_STAMPS
    std::size_t stamp_depth = 0;
    std::uint64_t stamp_digest = 0;
    bool finished = false;

    // Only the first reason is kept. Stopping without resume makes the running XML_Parse call
    // fail, and fail then reports this reason in place of expat's own error.
    void refuse(const char* why) {
        if (refusal.empty()) refusal = why;
        XML_StopParser(parser, XML_FALSE);
    }

    static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
        auto* s = static_cast<State*>(data);
        ++s->depth;
        const std::string_view n(name);
        // Only a response directly under the root opens an entry; one nested deeper is ignored.
        // Each new response forgets whether an href was read.
        if (s->depth == 2 && n == DAV_RESPONSE) {
            s->in_response = true;
            s->response_depth = s->depth;
            s->href_taken = false;
            s->entries.emplace_back();
            return;
        }
        if (!s->in_response) return;
        // Only the first href that is a direct child of the response is read, while a collection
        // element counts at any depth inside the response.
        if (s->depth == s->response_depth + 1 && n == DAV_HREF && !s->href_taken) {
            s->in_href = true;
            s->href_depth = s->depth;
            s->href_text.clear();
        } else if (n == DAV_COLLECTION) {
            s->entries.back().is_dir = true;
        } else if (!s->in_stamp) {
            for (std::size_t i = 0; i < std::size(DAV_STAMPS); ++i) {
                if (n != DAV_STAMPS[i]) continue;
                s->in_stamp = true;
                s->stamp_depth = s->depth;
                // The seed is DIGEST_START plus the property's index in DAV_STAMPS, from 0 to 2.
                s->stamp_digest = sync::digest_mix(sync::DIGEST_START + i);
                break;
            }
        }
    }

    static void XMLCALL on_end(void* data, const XML_Char*) {
        auto* s = static_cast<State*>(data);
        // Runs before depth is lowered, so depth is still that of the element being closed.
        if (s->in_href && s->depth == s->href_depth) {
            s->in_href = false;
            s->href_taken = true;
            s->entries.back().href = trimmed(s->href_text);
        }
        if (s->in_stamp && s->depth == s->stamp_depth) {
            s->in_stamp = false;
            // Adding makes the result the same whatever order the properties come in; the unsigned
            // sum wraps around on overflow.
            s->entries.back().props_digest += sync::digest_mix(s->stamp_digest);
        }
        if (s->in_response && s->depth == s->response_depth) s->in_response = false;
        --s->depth;
    }

    static void XMLCALL on_text(void* data, const XML_Char* text, int len) {
        auto* s = static_cast<State*>(data);
        // Only the href's own text, not that of any element nested in it.
        if (s->in_href && s->depth == s->href_depth) s->href_text.append(text, static_cast<std::size_t>(len));
        // Property text may arrive in several pieces; each piece is folded into the running
        // digest. Only text directly inside the property element counts.
        if (s->in_stamp && s->depth == s->stamp_depth)
            s->stamp_digest =
                sync::digest_bytes(s->stamp_digest, std::string_view(text, static_cast<std::size_t>(len)));
    }

    static void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<State*>(data)->refuse("document type declarations are not accepted");
    }

    static void XMLCALL on_entity_decl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                       const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<State*>(data)->refuse("entity declarations are not accepted");
    }

    static int XMLCALL on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
        // Returning an error makes expat fail the parse at any external entity reference.
        return XML_STATUS_ERROR;  // never fetched
    }

    [[noreturn]] void fail() {
        std::string message = "invalid XML in WebDAV reply";
        const auto line = XML_GetCurrentLineNumber(parser);
        const auto column = XML_GetCurrentColumnNumber(parser);
        message += " (line " + std::to_string(line) + ", column " + std::to_string(column) + "): ";
        if (!refusal.empty()) {
            message += refusal;
        } else {
            message += XML_ErrorString(XML_GetErrorCode(parser));
        }
        // Marks the parser finished, so any later feed or finish throws instead of using the
        // failed expat parser again.
        finished = true;
        throw MultistatusError(message);
    }
};

MultistatusParser::MultistatusParser() : state_(std::make_unique<State>()) {
    const XML_Char sep[] = {NS_SEP, '\0'};
    // A null parser means expat could not allocate it.
    state_->parser = XML_ParserCreateNS(nullptr, sep[0]);  // the declared encoding, else UTF-8
    if (!state_->parser) throw std::bad_alloc();
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(state_->parser, &State::on_start, &State::on_end);
    XML_SetCharacterDataHandler(state_->parser, &State::on_text);
    XML_SetStartDoctypeDeclHandler(state_->parser, &State::on_doctype);
    XML_SetEntityDeclHandler(state_->parser, &State::on_entity_decl);
    XML_SetExternalEntityRefHandler(state_->parser, &State::on_external_entity);
    // Parameter entities are never parsed, on top of the refusals set above.
    XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

MultistatusParser::~MultistatusParser() {
    if (state_ && state_->parser) XML_ParserFree(state_->parser);
}

void MultistatusParser::feed(std::string_view bytes) {
    if (state_->finished) throw MultistatusError("invalid XML in WebDAV reply: parser already finished");
    while (!bytes.empty()) {
        // XML_Parse takes an int length, so a long body goes in pieces of at most INT_MAX / 2
        // bytes; none of them is marked final.
        const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
        if (XML_Parse(state_->parser, bytes.data(), static_cast<int>(piece), XML_FALSE) != XML_STATUS_OK) {
            state_->fail();
        }
        bytes.remove_prefix(piece);
    }
}

std::vector<MultistatusEntry> MultistatusParser::finish() {
    if (state_->finished) throw MultistatusError("invalid XML in WebDAV reply: parser already finished");
    // The empty final call makes expat check that the document has ended, so an unclosed element
    // fails here.
    if (XML_Parse(state_->parser, "", 0, XML_TRUE) != XML_STATUS_OK) state_->fail();
    state_->finished = true;
    // The entries are moved out; the finished flag makes any further call throw.
    return std::move(state_->entries);
}

std::vector<MultistatusEntry> parse_multistatus(std::string_view body) {
    MultistatusParser parser;
    parser.feed(body);
    return parser.finish();
}

}  // namespace brisvane
