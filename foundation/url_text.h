#pragma once
// URL text: the one splitter of URLs and URI references, origins and hosts, percent-encoding
// and -decoding, and the history's relative path. Shared by the history file, the status
// lines, the pacing rules, the crawler and the HTTP clients.
#include <cstddef>
#include <string>
#include <string_view>

namespace brisvane {

// The five components of a URI reference as RFC 3986 (appendix B) splits any text: scheme,
// authority, path, query and fragment, as written, with flags for the delimited ones.
struct UrlParts {
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
    bool has_scheme = false;
    bool has_authority = false;
    bool has_query = false;
    bool has_fragment = false;
};

// Splits any text; never fails. A scheme is whatever stands before a ":" that comes before
// any "/", "?" or "#".
UrlParts split_url(std::string_view url);

// The same split of a URL as a person or a file gives it: leading C0 controls and blanks
// dropped and tabs and line breaks removed first; a scheme only where the text before the
// ":" is a valid scheme name (letter, then letters, digits, "+", "-", "."), lower-cased.
// Throws std::invalid_argument for an authority with an unbalanced "[" or "]".
UrlParts split_typed_url(std::string_view url);

// The text the parts stand for (RFC 3986, section 5.3).
std::string recompose_url(const UrlParts& parts);

// The path without the ";params" of its last segment, for the schemes that use parameters
// (no scheme, http, https, ftp and the like; the scheme compared as written).
std::string_view path_without_params(const UrlParts& parts);

// "host:port" of an authority as written: the user information ("user:pass@") left out.
std::string_view authority_host_port(std::string_view authority);

// "scheme://host:port" in lower case with the default port of http and https made explicit;
// empty when the URL has no scheme or no authority. User information is left out.
std::string url_origin(std::string_view url);

// The host of a URL in lower case, without user information and port; empty without an
// authority.
std::string url_host(std::string_view url);

// `url` without user information ("user:pass@" after "://"), everything else as written:
// the form in which a URL may be logged or handed on.
std::string url_for_log(std::string_view url);

// Decodes every "%" followed by two hex digits; the resulting bytes are read as UTF-8 and every
// ill-formed sequence becomes U+FFFD. A "%" without two hex digits stays; "+" stays "+".
std::string percent_decode(std::string_view text);

// Appends `byte` as "%" and two upper-case hex digits.
void append_percent_escape(std::string& out, unsigned char byte);

// True when text[i] is "%" followed by two hex digits: an escape already in place.
bool is_percent_escape(std::string_view text, std::size_t i);

// True when a URL may carry text[i] as it is: printable ASCII other than the blank and
// "\"<>\\^`{|}", and "%" only where it starts an escape.
bool url_keeps_byte(std::string_view text, std::size_t i);

// `text` with every byte for which `keep(text, i)` is false percent-encoded. The predicate
// sees the whole text, so that it can keep escapes already in place.
template <class Keep>
std::string percent_encode(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (keep(text, i)) out += text[i];
        else append_percent_escape(out, static_cast<unsigned char>(text[i]));
    }
    return out;
}

// `url` with every byte that may not stand in a URL as it is percent-encoded (blanks, control
// bytes, non-ASCII bytes, "\"<>\\^`{|}", and "%" not followed by two hex digits); existing
// escapes and every reserved character kept. A valid URL comes back unchanged.
std::string requote_url(std::string_view url);

// The history's `rel_path` of a file URL: the URL's path (as split_typed_url gives it, without
// query, fragment and the ";params" of its last segment), every leading "/" removed, then
// percent-decoded.
std::string rel_path_from_url(std::string_view url);

}  // namespace brisvane
