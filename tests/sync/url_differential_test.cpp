// A differential check of the URL code against the implementations it replaced (copied
// below as they were): every answer of the history's relative path, the status lines' split,
// the pacing rules' host, the crawler's resolution, origins and hosts stays the same, on the
// fuzz corpora and on generated inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "foundation/url_text.h"
#include "sync/logic/url_reference.h"

namespace was {
using brisvane::percent_encode;

using brisvane::lower_bytes;
using brisvane::utf8_repair;

// Six-part split made by split_url: netloc is the raw text between "//" and the next '/', '?' or
// '#', and params is the text after ';' in the last path segment.
struct OldUrlParts {
    std::string scheme, netloc, path, params, query, fragment;
};
// The has_ flags tell an absent component from an empty one: "a?" has has_query true with an empty
// query. recompose_uri emits a delimiter only where its flag is set.
struct OldUriParts {
    std::string scheme, authority, path, query, fragment;
    bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};
OldUrlParts split_url(std::string_view raw);
std::string percent_decode(std::string_view text);
OldUriParts split_uri(std::string_view s);
std::string recompose_uri(const OldUriParts& p);
std::string remove_dot_segments(std::string_view in);

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns the digit's value from 0 to 15, so 'c' gives 12, or -1 for any other character; callers
// test for >= 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The empty string is in the list, so input without a scheme also has its params split off. The
// array size must equal the number of names given.
bool scheme_uses_params(std::string_view scheme) {
    static constexpr std::array<std::string_view, 15> kSchemes = {"",     "ftp",   "hdl",   "prospero", "http",
                                                                  "imap", "https", "shttp", "rtsp",     "rtspu",
                                                                  "sip",  "sips",  "mms",   "sftp",     "tel"};
    return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

}  // namespace

// Throws std::invalid_argument on unbalanced IPv6 brackets, and compare() records that throw as an
// outcome of its own.
OldUrlParts split_url(std::string_view raw) {
    // Leading C0 controls and blanks go; tabs and line breaks anywhere go.
    std::size_t lead = 0;
    while (lead < raw.size() && static_cast<unsigned char>(raw[lead]) <= 0x20) ++lead;
    std::string url;
    url.reserve(raw.size() - lead);
    for (char c : raw.substr(lead))
        if (c != '\t' && c != '\r' && c != '\n') url += c;

    OldUrlParts parts;
    std::string_view rest = url;
    // This is the first ':' anywhere in the text. "a/b:c" gets no scheme, because '/' fails the
    // character check below.
    std::size_t colon = rest.find(':');
    // A scheme needs a letter first and only letters, digits, '+', '-' or '.' before the colon.
    // "1x:foo" keeps all of "1x:foo" as its path.
    if (colon != std::string_view::npos && colon > 0 && is_ascii_alpha(rest[0])) {
        bool ok = true;
        for (std::size_t i = 0; i < colon; ++i) {
            char c = rest[i];
            if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
                ok = false;
                break;
            }
        }
        if (ok) {
            parts.scheme.assign(rest.substr(0, colon));
            // Only the scheme is lowercased; netloc and path keep their case.
            for (char& c : parts.scheme)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            rest.remove_prefix(colon + 1);
        }
    }
    if (rest.substr(0, 2) == "//") {
        std::size_t end = rest.find_first_of("/?#", 2);
        if (end == std::string_view::npos) end = rest.size();
        parts.netloc.assign(rest.substr(2, end - 2));
        rest.remove_prefix(end);
        // Only a lone '[' or a lone ']' throws; when both are present, their order is not checked.
        const bool open = parts.netloc.find('[') != std::string::npos;
        const bool close = parts.netloc.find(']') != std::string::npos;
        if (open != close) throw std::invalid_argument("Invalid IPv6 URL");
    }
    // The fragment is cut first, so a '?' after '#' belongs to it: "a#b?c" gives fragment "b?c"
    // and an empty query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment.assign(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
        parts.query.assign(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    // Params come only from the last segment. "/a;x/b;y" gives params "y" and path "/a;x/b", while
    // "/a;x/b" gives no params at all.
    if (scheme_uses_params(parts.scheme) && rest.find(';') != std::string_view::npos) {
        std::size_t semi;
        if (std::size_t slash = rest.rfind('/'); slash != std::string_view::npos) semi = rest.find(';', slash);
        else semi = rest.find(';');
        if (semi != std::string_view::npos) {
            parts.params.assign(rest.substr(semi + 1));
            rest = rest.substr(0, semi);
        }
    }
    parts.path.assign(rest);
    return parts;
}

std::string percent_decode(std::string_view text) {
    // Text without '%' still passes through utf8_repair, so both paths return repaired UTF-8.
    if (text.find('%') == std::string_view::npos) return utf8_repair(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape counts only with two characters after the '%'. "%41" decodes to 'A', while
        // "%zz" or a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    // Decoded bytes may form invalid UTF-8, which is why the repair runs on the whole result.
    return utf8_repair(bytes);
}

// Writes an escape with uppercase hex digits: 0xE9 gives "%E9".
void append_percent_escape(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

bool is_percent_escape(std::string_view text, std::size_t i) {
    // The length test comes before reading i + 1 and i + 2, so a '%' at the very end reads nothing
    // past the text.
    return text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0;
}

// Keep-predicate for quote(): a '%' is kept only when it starts a valid escape, and otherwise
// printable ASCII other than space and the nine listed characters is kept. Controls and bytes from
// 0x7F up are not kept.
bool url_keeps_byte(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') return is_percent_escape(text, i);
    return c > 0x20 && c < 0x7F && std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string rel_path_from_url(std::string_view url) {
    std::string path = split_url(url).path;
    std::size_t lead = path.find_first_not_of('/');
    return percent_decode(lead == std::string::npos ? std::string_view() : std::string_view(path).substr(lead));
}

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Merge of section 5.2.3.
std::string merge_paths(const OldUriParts& base, std::string_view ref_path) {
    // A base with an authority but an empty path needs a "/" so the result stays an absolute path.
    if (base.has_authority && base.path.empty()) {
        std::string out = "/";
        out.append(ref_path);
        return out;
    }
    const auto slash = base.path.rfind('/');
    std::string out = slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1);
    out.append(ref_path);
    return out;
}

std::string quote(std::string_view text, bool quote_delimiters) {
    return percent_encode(text, [quote_delimiters](std::string_view t, std::size_t i) {
        // With quote_delimiters set, '#' and '?' are escaped too, as path characters rather than
        // delimiters.
        if (quote_delimiters && (t[i] == '#' || t[i] == '?')) return false;
        return url_keeps_byte(t, i);
    });
}

}  // namespace

// Never throws. Any non-empty text before the first delimiter counts as a scheme when that
// delimiter is ':', with no character check and no lowercasing, so "1x:y" has scheme "1x" here but
// none in split_url.
OldUriParts split_uri(std::string_view s) {
    // ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
    OldUriParts p;
    std::size_t i = 0;
    const auto first_delim = s.find_first_of(":/?#");
    if (first_delim != std::string_view::npos && first_delim > 0 && s[first_delim] == ':') {
        p.has_scheme = true;
        p.scheme = std::string(s.substr(0, first_delim));
        i = first_delim + 1;
    }
    // An authority is recognised only right after the scheme or at the very start.
    if (s.substr(i, 2) == "//") {
        p.has_authority = true;
        const auto end = s.find_first_of("/?#", i + 2);
        const auto stop = end == std::string_view::npos ? s.size() : end;
        p.authority = std::string(s.substr(i + 2, stop - i - 2));
        i = stop;
    }
    {
        const auto end = s.find_first_of("?#", i);
        const auto stop = end == std::string_view::npos ? s.size() : end;
        p.path = std::string(s.substr(i, stop - i));
        i = stop;
    }
    if (i < s.size() && s[i] == '?') {
        p.has_query = true;
        const auto end = s.find('#', i + 1);
        const auto stop = end == std::string_view::npos ? s.size() : end;
        p.query = std::string(s.substr(i + 1, stop - i - 1));
        i = stop;
    }
    if (i < s.size() && s[i] == '#') {
        p.has_fragment = true;
        p.fragment = std::string(s.substr(i + 1));
    }
    return p;
}

// Every character of the split lands in one component and each flag restores its delimiter, so
// recompose_uri(split_uri(s)) returns s.
std::string recompose_uri(const OldUriParts& p) {
    std::string out;
    if (p.has_scheme) {
        out += p.scheme;
        out += ':';
    }
    if (p.has_authority) {
        out += "//";
        out += p.authority;
    }
    out += p.path;
    if (p.has_query) {
        out += '?';
        out += p.query;
    }
    if (p.has_fragment) {
        out += '#';
        out += p.fragment;
    }
    return out;
}

// Trace of "/a/b/c/./../../g": the segments "/a", "/b" and "/c" are copied. "/./" is skipped, and
// each "/../" pops one segment, leaving "/a". Then "/g" is appended, giving "/a/g".
std::string remove_dot_segments(std::string_view in) {
    std::string input(in);
    std::string output;
    std::size_t pos = 0;
    auto starts = [&](std::string_view prefix) { return input.compare(pos, prefix.size(), prefix) == 0; };
    auto rest_is = [&](std::string_view whole) { return std::string_view(input).substr(pos) == whole; };
    auto pop_last = [&] {
        const auto slash = output.rfind('/');
        // Erases from the last '/' of the output, or all of it when there is none.
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (pos < input.size()) {
        if (starts("../")) {
            pos += 3;
        } else if (starts("./")) {
            pos += 2;
        } else if (starts("/./")) {
            // Skipping two characters keeps the '/' as the start of the next segment.
            pos += 2;  // leaves "/"
        } else if (rest_is("/.")) {
            // A final "/." becomes "/", so "g/." ends as "g/" rather than "g".
            input.replace(pos, 2, "/");
        } else if (starts("/../")) {
            pos += 3;
            pop_last();
        } else if (rest_is("/..")) {
            // A final "/.." pops one segment and still leaves a trailing "/": "g/.." ends in a
            // directory.
            input.replace(pos, 3, "/");
            pop_last();
        } else if (rest_is(".") || rest_is("..")) {
            pos = input.size();
        } else {
            // Copies one segment together with its leading '/', up to the next '/'.
            const auto next = input.find('/', pos + (input[pos] == '/' ? 1 : 0));
            const auto stop = next == std::string::npos ? input.size() : next;
            output.append(input, pos, stop - pos);
            pos = stop;
        }
    }
    return output;
}

// Follows the RFC 3986 section 5.2.2 steps. The fragment always comes from the reference. A
// reference with an empty path keeps the base path as it is, without dot removal, and takes the
// base query unless it has its own. A reference with a scheme is taken whole, so "http:g" stays
// "http:g".
std::string resolve_uri_reference(std::string_view base_text, std::string_view ref_text) {
    const OldUriParts r = split_uri(ref_text);
    const OldUriParts base = split_uri(base_text);
    OldUriParts t;
    if (r.has_scheme) {
        t = r;
        t.path = remove_dot_segments(r.path);
    } else {
        if (r.has_authority) {
            t.has_authority = true;
            t.authority = r.authority;
            t.path = remove_dot_segments(r.path);
            t.has_query = r.has_query;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = base.path;
                if (r.has_query) {
                    t.has_query = true;
                    t.query = r.query;
                } else {
                    t.has_query = base.has_query;
                    t.query = base.query;
                }
            } else {
                if (r.path.front() == '/') {
                    t.path = remove_dot_segments(r.path);
                } else {
                    t.path = remove_dot_segments(merge_paths(base, r.path));
                }
                t.has_query = r.has_query;
                t.query = r.query;
            }
            t.has_authority = base.has_authority;
            t.authority = base.authority;
        }
        t.has_scheme = base.has_scheme;
        t.scheme = base.scheme;
    }
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;
    return recompose_uri(t);
}

std::string uri_path(std::string_view uri) {
    return split_uri(uri).path;
}

std::string uri_origin(std::string_view uri) {
    const OldUriParts p = split_uri(uri);
    if (!p.has_scheme || !p.has_authority) return {};
    std::string scheme;
    for (char c : p.scheme) scheme.push_back(ascii_lower(c));
    std::string_view host_port = p.authority;
    if (const auto at = host_port.rfind('@'); at != std::string_view::npos) host_port.remove_prefix(at + 1);
    std::string host;
    std::string port;
    // A bracketed IPv6 literal holds colons of its own.
    const auto bracket = host_port.rfind(']');
    const auto colon = host_port.rfind(':');
    // A colon before the last ']' belongs to an IPv6 literal: in "[::1]" the last ':' is at 3 and
    // ']' is at 4, so the host is the whole "[::1]".
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = std::string(host_port.substr(0, colon));
        port = std::string(host_port.substr(colon + 1));
    } else {
        host = std::string(host_port);
    }
    for (auto& c : host) c = ascii_lower(c);
    if (port.empty()) {
        if (scheme == "http") port = "80";
        if (scheme == "https") port = "443";
    }
    std::string out = scheme + "://" + host;
    if (!port.empty()) out += ":" + port;
    return out;
}

// Same host extraction as uri_origin but without the scheme rule: any authority, even an empty
// one, gives its lowercased host without the port.
std::string uri_host(std::string_view uri) {
    const OldUriParts p = split_uri(uri);
    if (!p.has_authority) return {};
    std::string_view host_port = p.authority;
    if (const auto at = host_port.rfind('@'); at != std::string_view::npos) host_port.remove_prefix(at + 1);
    const auto bracket = host_port.rfind(']');
    const auto colon = host_port.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host_port = host_port.substr(0, colon);
    }
    std::string host(host_port);
    for (auto& c : host) c = ascii_lower(c);
    return host;
}

std::string quote_uri_text(std::string_view text) {
    return quote(text, false);
}

std::string quote_path_text(std::string_view text) {
    return quote(text, true);
}

// The handle pool's key of the HTTP session.
std::string origin_of(std::string_view url) {
    // Text without "://" returns its first 64 bytes lowercased. No default port is added, so its
    // results are only counted against url_origin, never failed.
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return lower_bytes(url.substr(0, 64));
    auto rest = url.substr(scheme_end + 3);
    auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    return lower_bytes(url.substr(0, scheme_end)) + "://" + lower_bytes(authority);
}

// The pacing rules' host.
std::string rule_netloc(std::string_view url) {
    // Port kept, userinfo dropped. Throws whenever split_url throws.
    std::string netloc = split_url(url).netloc;
    if (auto at = netloc.rfind('@'); at != std::string::npos) netloc.erase(0, at + 1);
    return lower_bytes(netloc);
}

}  // namespace was

namespace brisvane {
namespace {

// For each corpus file this collects the whole text, the text without its first byte, and every
// '\n'-separated line, with any '\r' left in it. It also collects the text after each "href>" up
// to the next '<'.
std::vector<std::string> corpus_inputs() {
    std::vector<std::string> out;
    for (const char* dir : {BRISVANE_FUZZ_CORPUS "/href", BRISVANE_FUZZ_CORPUS "/multistatus"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out.push_back(text);
            out.push_back(text.empty() ? text : text.substr(1));  // the href target's text without its flag byte
            std::size_t start = 0;
            // The <= comparison yields the empty line after a trailing newline: "a\n" gives "a"
            // and "".
            while (start <= text.size()) {  // every line, and every href of a listing
                const auto nl = text.find('\n', start);
                const std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                out.push_back(line);
                for (std::size_t h = line.find("href>"); h != std::string::npos; h = line.find("href>", h + 1)) {
                    const auto end = line.find('<', h + 5);
                    out.push_back(line.substr(h + 5, end == std::string::npos ? std::string::npos : end - h - 5));
                }
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
        }
    }
    return out;
}

// Texts built from the pieces URLs are made of, in random order and number.
std::string generated(std::mt19937& gen) {
    static const std::vector<std::string> pieces = {
        "http", "https", "HTTP", "ftp",    "custom",  "1x", "C",    "a+b",   "://",      ":",    "//",
        "/",    "/",     "?",    "#",      "@",       "[",  "]",    "[::1]", ":8080",    ":",    ";",
        ";p=1", "%20",   "%2F",  "%2e%2e", "%",       "%4", "%zz",  "..",    ".",        "host", "Host.Example",
        "u:p@", "user@", " ",    "\t",     "\n",      "\r", "\x01", "\x7f",  "\xC3\xA9", "\xFF", "+",
        "=",    "&",     "dav",  "Movies", "e01.mkv", "\\", "\"",   "<",     "{",        "|"};
    std::uniform_int_distribution<std::size_t> count(0, 12), pick(0, pieces.size() - 1);
    std::string s;
    const std::size_t n = count(gen);
    for (std::size_t i = 0; i < n; ++i) s += pieces[pick(gen)];
    // One time in four, 3 random bytes go in at random positions, the end of the text included.
    if (gen() % 4 == 0) {  // and a few raw bytes
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 3; ++i)
            s.insert(s.begin() + static_cast<long>(gen() % (s.size() + 1)), static_cast<char>(byte(gen)));
    }
    return s;
}

// Pairs a success flag with the result, or with a value-initialised result after
// std::invalid_argument. Comparing two outcomes compares the throw and the value together. Any
// other exception escapes and fails the test.
template <class F>
auto outcome(F f) -> std::pair<bool, decltype(f())> {
    try {
        return {true, f()};
    } catch (const std::invalid_argument&) {
        return {false, {}};
    }
}

struct Differences {
    std::size_t inputs = 0, origin_of = 0;
    std::vector<std::string> failures;
    // Only the first 20 differences are kept as messages; any kept message fails the test.
    void expect(bool same, const char* what, const std::string& input) {
        if (!same && failures.size() < 20) failures.push_back(std::string(what) + ": [" + input + "]");
    }
};

void compare(const std::string& x, Differences& d) {
    ++d.inputs;
    // The typed split (history, status lines, pacing rules).
    {
        auto a = outcome([&] { return was::split_url(x); });
        auto b = outcome([&] { return split_typed_url(x); });
        d.expect(a.first == b.first, "typed split throws", x);
        if (a.first && b.first) {
            // The new split keeps params inside path. The old params are whatever follows
            // path_without_params' prefix, past one separator character.
            const std::string path(path_without_params(b.second));
            const std::string& full = b.second.path;
            const std::string params = full.size() > path.size() ? full.substr(path.size() + 1) : std::string();
            d.expect(a.second.scheme == b.second.scheme && a.second.netloc == b.second.authority &&
                         a.second.path == path && a.second.params == params && a.second.query == b.second.query &&
                         a.second.fragment == b.second.fragment,
                     "typed split", x);
        }
        auto r1 = outcome([&] { return was::rel_path_from_url(x); });
        auto r2 = outcome([&] { return rel_path_from_url(x); });
        d.expect(r1 == r2, "rel_path_from_url", x);
        auto n1 = outcome([&] { return was::rule_netloc(x); });
        // The old pacing host is matched against the typed split's authority reduced by
        // authority_host_port and lowercased. Both sides are wrapped, so a throw must match a
        // throw.
        auto n2 = outcome([&] { return lower_bytes(authority_host_port(split_typed_url(x).authority)); });
        d.expect(n1 == n2, "pacing host", x);
    }
    // The reference split, origins and hosts (crawler).
    {
        // Not wrapped in outcome, because split_uri never throws.
        const auto a = was::split_uri(x);
        const auto b = split_url(x);
        d.expect(a.scheme == b.scheme && a.authority == b.authority && a.path == b.path && a.query == b.query &&
                     a.fragment == b.fragment && a.has_scheme == b.has_scheme && a.has_authority == b.has_authority &&
                     a.has_query == b.has_query && a.has_fragment == b.has_fragment,
                 "reference split", x);
        d.expect(was::recompose_uri(a) == recompose_url(b), "recompose", x);
        d.expect(was::uri_origin(x) == url_origin(x), "origin", x);
        d.expect(was::uri_host(x) == url_host(x), "host", x);
        d.expect(was::quote_uri_text(x) == requote_url(x), "quote", x);
        d.expect(was::quote_path_text(x) == sync::quote_path_text(x), "quote path", x);
        // A mismatch here is only counted and printed, never failed.
        if (was::origin_of(x) != url_origin(x)) ++d.origin_of;
    }
    // Resolution, the text as reference and as base.
    for (const char* base : {"https://host/dav/", "http://a/b/c/d;p?q", "https://u:p@h:8443/x/y"}) {
        d.expect(was::resolve_uri_reference(base, x) == sync::resolve_uri_reference(base, x), "resolve", x);
    }
    for (const char* ref : {"g", "../g", "/g?y#s", "//other/x", ""}) {
        d.expect(was::resolve_uri_reference(x, ref) == sync::resolve_uri_reference(x, ref), "resolve against", x);
    }
}

TEST(UrlDifferential, SameAnswersAsTheCodeItReplaced) {
    Differences d;
    for (const auto& x : corpus_inputs()) compare(x, d);
    const std::size_t corpus = d.inputs;
    // The fixed seed makes the generated inputs the same on every run.
    std::mt19937 gen(20240611);
    const char* env = std::getenv("BRISVANE_URL_DIFF_INPUTS");
    // A non-numeric value parses as 0, which leaves only the corpus inputs.
    const std::size_t n = env ? std::strtoul(env, nullptr, 10) : 200000;
    for (std::size_t i = 0; i < n; ++i) compare(generated(gen), d);
    std::printf("compared %zu corpus inputs and %zu generated ones; the handle pool's key differs on %zu\n", corpus,
                d.inputs - corpus, d.origin_of);
    // Every kept difference becomes its own failure, so up to 20 inputs are shown.
    for (const auto& f : d.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(d.failures.empty());
}

}  // namespace
}  // namespace brisvane
