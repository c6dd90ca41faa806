/*
 * Splits URLs into scheme, authority, path, query and fragment and builds them back. From those
 * parts it derives an origin, a host, a log-safe form and a relative file path, and it also does
 * percent decoding and the byte test used for requoting. split() scans for delimiters the way the
 * regular expression above it reads. split_url() takes any text before a first ':' as the scheme,
 * while split_typed_url() first cleans typed text and requires a real scheme name.
 */
#include "foundation/url_text.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/text.h"

namespace brisvane {
namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_scheme_name(std::string_view s) {
    if (s.empty() || !is_ascii_alpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

// Schemes whose last path segment may carry ';' parameters; the empty entry makes a URL with no
// scheme count as one.
bool scheme_uses_params(std::string_view scheme) {
    static constexpr std::array<std::string_view, 15> kSchemes = {"",     "ftp",   "hdl",   "prospero", "http",
                                                                  "imap", "https", "shttp", "rtsp",     "rtspu",
                                                                  "sip",  "sips",  "mms",   "sftp",     "tel"};
    return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

// ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?  With `named_scheme_only`, the
// first group counts only when it is a scheme name.
UrlParts split(std::string_view s, bool named_scheme_only) {
    UrlParts p;
    std::size_t i = 0;
    const auto first_delim = s.find_first_of(":/?#");
    if (first_delim != std::string_view::npos && first_delim > 0 && s[first_delim] == ':' &&
        (!named_scheme_only || is_scheme_name(s.substr(0, first_delim)))) {
        p.has_scheme = true;
        p.scheme = std::string(s.substr(0, first_delim));
        i = first_delim + 1;
    }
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
        // The query stops at the first '#'. Everything after that '#' is the fragment, any further
        // '#' characters included.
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

// The host and the port of an authority (port empty when there is none); a bracketed IPv6
// literal holds colons of its own.
std::pair<std::string_view, std::string_view> host_and_port(std::string_view authority) {
    const std::string_view host_port = authority_host_port(authority);
    // Example: "[::1]:8080" has ']' at 4 and its last ':' at 5, giving host "[::1]" and port
    // "8080". In "[::1]" the last ':' lies inside the brackets, so there is no port.
    const auto bracket = host_port.rfind(']');
    const auto colon = host_port.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
        return {host_port.substr(0, colon), host_port.substr(colon + 1)};
    return {host_port, {}};
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace

UrlParts split_url(std::string_view url) {
    return split(url, false);
}

UrlParts split_typed_url(std::string_view raw) {
    std::size_t lead = 0;
    while (lead < raw.size() && static_cast<unsigned char>(raw[lead]) <= 0x20) ++lead;
    std::string url;
    url.reserve(raw.size() - lead);
    for (char c : raw.substr(lead))
        if (c != '\t' && c != '\r' && c != '\n') url += c;
    UrlParts parts = split(url, true);
    for (char& c : parts.scheme) c = ascii_lower(c);
    const bool open = parts.authority.find('[') != std::string::npos;
    const bool close = parts.authority.find(']') != std::string::npos;
    // Throws when the authority has '[' without ']' or the reverse.
    if (open != close) throw std::invalid_argument("Invalid IPv6 URL");
    return parts;
}

std::string recompose_url(const UrlParts& p) {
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

std::string_view path_without_params(const UrlParts& parts) {
    const std::string_view path = parts.path;
    if (!scheme_uses_params(parts.scheme)) return path;
    const auto slash = path.rfind('/');
    // The search for ';' starts at the last '/', so "/a;b/c;d" gives "/a;b/c" and parameters in
    // earlier segments stay.
    const auto semi = path.find(';', slash == std::string_view::npos ? 0 : slash);
    return semi == std::string_view::npos ? path : path.substr(0, semi);
}

std::string_view authority_host_port(std::string_view authority) {
    // Userinfo ends at the last '@', so an '@' inside a password is dropped along with it.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
}

std::string url_origin(std::string_view url) {
    const UrlParts p = split_url(url);
    if (!p.has_scheme || !p.has_authority) return {};
    const std::string scheme = lower(p.scheme);
    auto [host, port_text] = host_and_port(p.authority);
    std::string port(port_text);
    if (port.empty()) {
        if (scheme == "http") port = "80";
        if (scheme == "https") port = "443";
    }
    std::string out = scheme + "://" + lower(host);
    if (!port.empty()) out += ":" + port;
    return out;
}

std::string url_host(std::string_view url) {
    const UrlParts p = split_url(url);
    if (!p.has_authority) return {};
    return lower(host_and_port(p.authority).first);
}

std::string url_for_log(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    auto auth_start = scheme_end + 3;
    auto auth_end = url.find_first_of("/?#", auth_start);
    auto authority = url.substr(auth_start, auth_end == std::string_view::npos ? url.npos : auth_end - auth_start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, auth_start)) + std::string(url.substr(auth_start + at + 1));
}

std::string percent_decode(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return utf8_repair(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after '%'. A short or malformed one, such as "%G1" or a
        // trailing "%4", is kept as it stands.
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
    // Both paths pass the result through utf8_repair, since decoded bytes need not form valid
    // UTF-8.
    return utf8_repair(bytes);
}

void append_percent_escape(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    // The high nibble comes first, then the low, in upper case: byte 0x2F gives "%2F".
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

bool is_percent_escape(std::string_view text, std::size_t i) {
    return text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0;
}

bool url_keeps_byte(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') return is_percent_escape(text, i);
    // Kept bytes are printable ASCII other than space and the listed characters. A '%' is kept
    // only when it starts a valid escape.
    return c > 0x20 && c < 0x7F && std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string requote_url(std::string_view url) {
    return percent_encode(url, url_keeps_byte);
}

std::string rel_path_from_url(std::string_view url) {
    const UrlParts parts = split_typed_url(url);
    const std::string_view path = path_without_params(parts);
    const std::size_t lead = path.find_first_not_of('/');
    return percent_decode(lead == std::string_view::npos ? std::string_view() : path.substr(lead));
}

}  // namespace brisvane
