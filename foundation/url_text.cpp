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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool scheme_uses_params(std::string_view scheme) {
    static constexpr std::array<std::string_view, 15> kSchemes = {"",     "ftp",   "hdl",   "prospero", "http",
                                                                  "imap", "https", "shttp", "rtsp",     "rtspu",
                                                                  "sip",  "sips",  "mms",   "sftp",     "tel"};
    return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

}  // namespace

UrlParts split_url(std::string_view raw) {
    // Leading C0 controls and blanks go; tabs and line breaks anywhere go.
    std::size_t lead = 0;
    while (lead < raw.size() && static_cast<unsigned char>(raw[lead]) <= 0x20) ++lead;
    std::string url;
    url.reserve(raw.size() - lead);
    for (char c : raw.substr(lead))
        if (c != '\t' && c != '\r' && c != '\n') url += c;

    UrlParts parts;
    std::string_view rest = url;
    std::size_t colon = rest.find(':');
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
        const bool open = parts.netloc.find('[') != std::string::npos;
        const bool close = parts.netloc.find(']') != std::string::npos;
        if (open != close) throw std::invalid_argument("Invalid IPv6 URL");
    }
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment.assign(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
        parts.query.assign(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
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
    if (text.find('%') == std::string_view::npos) return utf8_repair(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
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
    return utf8_repair(bytes);
}

void append_percent_escape(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

bool is_percent_escape(std::string_view text, std::size_t i) {
    return text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0;
}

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

}  // namespace brisvane
