/*
 * Implements the three log-masking rules as hand-written scanners. Each pass builds a new string
 * only once it finds a match, appending the untouched span before each match and then its
 * replacement. When nothing matches, it returns an unchanged copy. maskable_tail measures how much
 * of a cut line's end could still belong to an address or GUID.
 */
#include "base/log_mask.h"

#include "base/text.h"

namespace brisvane {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// One letter of a key word, without regard to case. Besides the two ASCII forms, the letters
// whose simple lower case is the letter, or that fold together with it, also match.
std::size_t match_letter(std::string_view s, std::size_t pos, char lower) {
    // Returns the position after the letter, or npos. The upper-case form is derived as lower -
    // 'a' + 'A', so `lower` must be a lower-case ASCII letter.
    if (pos >= s.size()) return npos;
    const char c = s[pos];
    if (c == lower || c == static_cast<char>(lower - 'a' + 'A')) return pos + 1;
    const std::string_view rest = s.substr(pos);
    switch (lower) {
        case 'i':  // U+0130 capital I with dot, U+0131 dotless i
            if (rest.starts_with("\xC4\xB0") || rest.starts_with("\xC4\xB1")) return pos + 2;
            break;
        case 'k':  // U+212A Kelvin sign
            if (rest.starts_with("\xE2\x84\xAA")) return pos + 3;
            break;
        case 's':  // U+017F long s
            if (rest.starts_with("\xC5\xBF")) return pos + 2;
            break;
        default: break;
    }
    return npos;
}

std::size_t match_word(std::string_view s, std::size_t pos, std::string_view word) {
    for (char c : word) {
        pos = match_letter(s, pos, c);
        if (pos == npos) return npos;
    }
    return pos;
}

std::size_t match_key_word(std::string_view s, std::size_t pos) {
    // After "api", a "_" or "-" followed by "key" is tried first, then "key" directly. If both
    // fail, the result is npos, since no other key word can begin with "api". For example,
    // "api-key" matches and "api-x" does not.
    std::size_t e = match_word(s, pos, "api");
    if (e != npos) {
        std::size_t after = e;
        if (after < s.size() && (s[after] == '_' || s[after] == '-')) {
            std::size_t k = match_word(s, after + 1, "key");
            if (k != npos) return k;
        }
        return match_word(s, e, "key");
    }
    for (std::string_view word : {"secret", "token", "password", "auth"}) {
        e = match_word(s, pos, word);
        if (e != npos) return e;
    }
    return npos;
}

// Steps over whole UTF-8 characters, stopping on the first byte of the first character that is not
// Unicode white space.
std::size_t skip_spaces(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        std::size_t next = pos;
        if (!is_unicode_space(utf8_next(s, next))) break;
        pos = next;
    }
    return pos;
}

// The end of rule 1's match starting at `pos`, or npos. `key_end` receives the end of the key.
std::size_t match_secret_pair(std::string_view s, std::size_t pos, std::size_t& key_end) {
    key_end = match_key_word(s, pos);
    if (key_end == npos) return npos;
    std::size_t p = skip_spaces(s, key_end);
    // Only ":" or "=" may separate key and value, so "token abc" is left as it is.
    if (p >= s.size() || (s[p] != ':' && s[p] != '=')) return npos;
    p = skip_spaces(s, p + 1);
    // One opening quote is skipped. The value then runs to the next quote or white space, so it
    // never contains either.
    if (p < s.size() && (s[p] == '"' || s[p] == '\'')) ++p;
    std::size_t value_end = p;
    while (value_end < s.size()) {
        const char c = s[value_end];
        if (c == '"' || c == '\'') break;
        std::size_t next = value_end;
        if (is_unicode_space(utf8_next(s, next))) break;
        value_end = next;
    }
    if (value_end == p) return npos;  // no value: an opening quote cannot be the value either
    // A closing quote of either kind joins the match, whether or not it pairs with the opening
    // one.
    if (value_end < s.size() && (s[value_end] == '"' || s[value_end] == '\'')) ++value_end;
    return value_end;
}

// A 256-entry membership table built at compile time. It is indexed by the byte as unsigned, so
// bytes above 0x7F are valid indexes.
struct ByteSet {
    bool has[256] = {};
    constexpr ByteSet(std::string_view bytes) {
        for (char c : bytes) has[static_cast<unsigned char>(c)] = true;
    }
    bool operator()(char c) const { return has[static_cast<unsigned char>(c)]; }
};

// Bytes that can begin a key word: a, s, t, p in either case, and the lead byte of "ſ".
constexpr ByteSet kKeyStart("aAsStTpP\xC5");
constexpr ByteSet kLocalPart("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._%+-");
constexpr ByteSet kDomainPart("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
constexpr ByteSet kUpperHex("ABCDEF0123456789");

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string mask_secret_pairs(std::string_view s) {
    std::string out;
    std::size_t copied = 0, pos = 0;
    while (pos < s.size()) {
        // Only bytes in kKeyStart can start a key word, so other bytes are passed over without
        // calling the matcher.
        if (!kKeyStart(s[pos])) {
            ++pos;
            continue;
        }
        std::size_t key_end;
        std::size_t end = match_secret_pair(s, pos, key_end);
        if (end == npos) {
            ++pos;
            continue;
        }
        if (out.empty()) out.reserve(s.size() + 16);
        // The key word keeps its spelling, and everything from its end to the match's end is
        // replaced. For example, `Token : "ab c"` becomes `Token=***MASKED*** c"`.
        out.append(s.substr(copied, key_end - copied));
        out += "=***MASKED***";
        copied = pos = end;
    }
    // `copied` moves past the end of every match, so zero means nothing was found.
    if (copied == 0) return std::string(s);
    out.append(s.substr(copied));
    return out;
}

std::string mask_email_addresses(std::string_view s) {
    std::string out;
    std::size_t copied = 0, scan = 0;
    bool any = false;
    while (true) {
        const std::size_t at = s.find('@', scan);
        if (at == npos) break;
        std::size_t start = at;
        while (start > scan && kLocalPart(s[start - 1])) --start;
        // With no local-part character before the "@" there is no match. The search moves on past
        // this "@".
        if (start == at) {
            scan = at + 1;
            continue;
        }
        const std::size_t domain = at + 1;
        std::size_t domain_end = domain;
        while (domain_end < s.size() && kDomainPart(s[domain_end])) ++domain_end;
        // The greedy domain part gives back characters until a "." followed by two letters
        // comes next: the rightmost such dot after at least one domain character.
        std::size_t dot = npos;
        for (std::size_t j = domain_end; j-- > domain + 1;) {
            if (s[j] == '.' && j + 2 < s.size() && is_ascii_letter(s[j + 1]) && is_ascii_letter(s[j + 2])) {
                dot = j;
                break;
            }
        }
        if (dot == npos) {
            scan = at + 1;
            continue;
        }
        std::size_t end = dot + 1;
        while (end < s.size() && is_ascii_letter(s[end])) ++end;
        if (!any) out.reserve(s.size());
        any = true;
        out.append(s.substr(copied, start - copied));
        out += "***@***.com";
        // Scanning resumes after the match, so a later local part never reaches back into replaced
        // text.
        copied = scan = end;
    }
    if (!any) return std::string(s);
    out.append(s.substr(copied));
    return out;
}

std::string mask_upper_guids(std::string_view s) {
    std::string out;
    std::size_t copied = 0;
    bool any = false;
    constexpr std::size_t kLen = 36;
    std::size_t i = 0;
    while (i + kLen <= s.size()) {
        // The four hyphens are checked first as a quick filter. The 36 characters are 32 hex
        // digits plus four hyphens.
        bool match = s[i + 8] == '-' && s[i + 13] == '-' && s[i + 18] == '-' && s[i + 23] == '-';
        for (std::size_t k = 0; match && k < kLen; ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) continue;
            match = kUpperHex(s[i + k]);
        }
        if (!match) {
            // A failed window moves on by one byte, so a GUID starting inside it is still found.
            ++i;
            continue;
        }
        if (!any) out.reserve(s.size());
        any = true;
        // The first four groups and their hyphens (24 characters) are kept, and the last 12 digits
        // are replaced.
        out.append(s.substr(copied, i + 24 - copied));
        out += "************";
        i += kLen;
        copied = i;
    }
    if (!any) return std::string(s);
    out.append(s.substr(copied));
    return out;
}

std::size_t maskable_tail(std::string_view head) {
    std::size_t n = 0;
    while (n < head.size() && (kLocalPart(head[head.size() - 1 - n]) || head[head.size() - 1 - n] == '@')) ++n;
    return n;
}

std::string mask_log_line(std::string_view line) {
    std::string a = mask_secret_pairs(line);
    std::string b = mask_email_addresses(a);
    return mask_upper_guids(b);
}

}  // namespace brisvane
