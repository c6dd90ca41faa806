/*
 * UTF-8 helpers built around one decoder, utf8_next, which the trimming, validity, repair and
 * lower-casing functions use to step through a string one code point at a time. Ill-formed bytes
 * become U+FFFD with a known width. escape_control_characters_head turns C0 and C1 controls into
 * backslash escapes within a byte budget and cuts plain text only at character boundaries;
 * escape_control_characters does the same with no budget. Lower-casing goes through a sorted table
 * of code point runs, and shorten_middle keeps both ends of a long text around an ellipsis. No
 * function keeps state between calls.
 */
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace brisvane {

// Precondition: pos < s.size(). The bytes 80-C1 and F5-FF cannot start a sequence, so each of them
// costs one byte and one U+FFFD.
char32_t utf8_next(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // A second byte below A0 after E0 would encode, in three bytes, a value that fits in two
        // (an overlong form).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // F0 below 90 would be overlong, and F4 above 8F would go past U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return 0xFFFD;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        // A sequence cut off by the end of the text is one maximal subpart: pos moves to the end.
        if (i >= s.size()) {
            pos = i;
            return 0xFFFD;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
        // Example: E2 82 41 gives U+FFFD with pos advanced by two, and the next call decodes 41
        // ('A') on its own.
        if (b < l || b > h) {
            pos = i;  // the maximal subpart ends before this byte
            return 0xFFFD;
        }
        // Each continuation byte adds six payload bits: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C =
        // U+20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

// Expects cp to be at most U+10FFFF. The thresholds choose 1 to 4 bytes; for example, U+00E9
// becomes C3 A9.
void utf8_append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_unicode_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view strip_unicode_space(std::string_view s) {
    std::size_t begin = 0;
    // Each code point is decoded into a copy of the offset, so begin stops on the first character
    // that is not a space.
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_unicode_space(utf8_next(s, next))) break;
        begin = next;
    }
    // Scan forward, remembering where the last non-space character ended.
    std::size_t end = begin, pos = begin;
    // end moves only past non-space characters, so trailing spaces fall off, and an all-space text
    // yields an empty view. Ill-formed bytes decode to U+FFFD, which is not a space, so they are
    // kept.
    while (pos < s.size()) {
        const bool space = is_unicode_space(utf8_next(s, pos));
        if (!space) end = pos;
    }
    return s.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        std::size_t start = pos;
        char32_t cp = utf8_next(s, pos);
        // utf8_next also returns U+FFFD for a well-formed EF BF BD, so that exact three-byte
        // sequence is told apart from an error.
        if (cp == 0xFFFD &&
            !(pos - start == 3 && static_cast<unsigned char>(s[start]) == 0xEF &&
              static_cast<unsigned char>(s[start + 1]) == 0xBF && static_cast<unsigned char>(s[start + 2]) == 0xBD))
            return false;
    }
    return true;
}

std::string utf8_repair(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++pos;
            continue;
        }
        std::size_t start = pos;
        char32_t cp = utf8_next(s, pos);
        // A genuine U+FFFD also takes this branch and is written as the same three bytes, while
        // every other sequence keeps its original bytes. Example: 61 FF 62 becomes 61 EF BF BD 62.
        if (cp == 0xFFFD) out += "\xEF\xBF\xBD";
        else out.append(s.substr(start, pos - start));
    }
    return out;
}

std::string lower_bytes(std::string_view s) {
    std::string out(s);
    // std::tolower follows the C locale. The cast to unsigned char keeps bytes 80-FF out of the
    // negative range, which tolower does not accept.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

bool is_c0_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// U+0080-U+009F are encoded as C2 80 to C2 9F. The check needs the second byte to lie inside the
// text, so a C2 at the very end counts as plain text.
bool is_c1_control_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// Where text[from, end) must end so as not to split a character: `end` moved back over at most
// three continuation bytes onto the lead byte of a sequence; `end` itself where no lead byte
// inside the range starts one (text that is not UTF-8 there).
std::size_t character_boundary_before(std::string_view text, std::size_t from, std::size_t end) {
    // An end equal to text.size() skips the loop and is returned unchanged.
    std::size_t cut = end;
    // Example: in 61 C3 A9 with end 2, text[2] is the continuation byte A9, so cut steps back to 1
    // (C3) and the character é is left out whole.
    for (int back = 0; back < 3 && cut > from && cut < text.size(); ++back) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) return cut;
        --cut;
    }
    // If cut is still on a continuation byte after three steps, or after stopping at from, no lead
    // byte was found, so the cut stays at end.
    if (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) return end;
    return cut;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
    // A budget of npos makes room larger than any text, so nothing is ever cut; the caller has no
    // use for consumed.
    std::size_t consumed = 0;
    return escape_control_characters_head(text, std::string::npos, consumed);
}

std::string escape_control_characters_head(std::string_view text, std::size_t max_bytes, std::size_t& consumed) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    std::size_t i = 0;
    if (max_bytes != std::string::npos) out.reserve(std::min(text.size(), max_bytes) + 16);
    // out never grows past max_bytes, because runs are cut to room and escapes are appended only
    // when they fit. So max_bytes - out.size() never wraps around.
    while (i < text.size()) {
        // A run of plain text, copied as it is as far as it fits.
        const std::size_t room = max_bytes - out.size();
        // Looked at no further than what can be shown: a huge text costs what its head costs.
        const std::size_t scan_end = room < text.size() - i ? i + room + 1 : text.size();
        // Scanning one byte past room tells a run that is too long apart from one that fits
        // exactly. With max_bytes 10 and 100 plain bytes, j stops at 11 and the run is cut.
        std::size_t j = i;
        while (j < scan_end && !is_c0_control(static_cast<unsigned char>(text[j])) && !is_c1_control_at(text, j)) ++j;
        // If the first run reaches the end, the text holds no control character and is returned in
        // one copy.
        if (i == 0 && j == text.size()) {
            consumed = text.size();
            return std::string(text);
        }
        if (j - i > room) {
            // Cutting at a character boundary, at or before room bytes, splits no UTF-8 sequence.
            // consumed then tells the caller how many bytes of text the head covers.
            const std::size_t cut = character_boundary_before(text, i, i + room);
            out.append(text.substr(i, cut - i));
            consumed = cut;
            return out;
        }
        out.append(text.substr(i, j - i));
        i = j;
        // From here on, text[i] is a control character: a run that fits and stops short of the end
        // can only have stopped at one.
        if (i == text.size()) break;

        // One control character, shown as its escape when the escape fits.
        char escape[6];
        std::size_t length = 2, raw = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        escape[0] = '\\';
        if (c == '\r') escape[1] = 'r';
        else if (c == '\n') escape[1] = 'n';
        else if (c == '\t') escape[1] = 't';
        else if (is_c0_control(c)) {
            escape[1] = 'x';
            escape[2] = hex[c >> 4];
            escape[3] = hex[c & 15];
            length = 4;
        } else {  // a C1 control: C2 80 to C2 9F
            const auto cp = static_cast<unsigned char>(text[i + 1]);
            escape[1] = 'u';
            escape[2] = '0';
            escape[3] = '0';
            escape[4] = hex[cp >> 4];
            escape[5] = hex[cp & 15];
            length = 6;
            raw = 2;
        }
        // An escape that does not fit ends the head before its control character, so consumed = i
        // leaves that character out whole rather than showing half an escape.
        if (length > max_bytes - out.size()) break;
        out.append(escape, length);
        i += raw;
    }
    consumed = i;
    return out;
}

namespace {

// Unicode 14's simple lower-case mappings as runs: every `step`-th code point from `first` to
// `last` maps to itself plus `delta`. Generated from the Unicode character database.
struct LowerRun {
    // Runs are inclusive at both ends. With step 2, only the code points at an even distance from
    // first are mapped.
    char32_t first, last;
    int delta, step;
};
// lower_code_point searches this table with upper_bound, so the runs must stay sorted by first and
// must not overlap.
constexpr LowerRun kLowerRuns[] = {
    {0x0041, 0x005A, 32, 1},     {0x00C0, 0x00D6, 32, 1},     {0x00D8, 0x00DE, 32, 1},     {0x0100, 0x012E, 1, 2},
    {0x0132, 0x0136, 1, 2},      {0x0139, 0x0147, 1, 2},      {0x014A, 0x0176, 1, 2},      {0x0178, 0x0178, -121, 1},
    {0x0179, 0x017D, 1, 2},      {0x0181, 0x0181, 210, 1},    {0x0182, 0x0184, 1, 2},      {0x0186, 0x0186, 206, 1},
    {0x0187, 0x0187, 1, 1},      {0x0189, 0x018A, 205, 1},    {0x018B, 0x018B, 1, 1},      {0x018E, 0x018E, 79, 1},
    {0x018F, 0x018F, 202, 1},    {0x0190, 0x0190, 203, 1},    {0x0191, 0x0191, 1, 1},      {0x0193, 0x0193, 205, 1},
    {0x0194, 0x0194, 207, 1},    {0x0196, 0x0196, 211, 1},    {0x0197, 0x0197, 209, 1},    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 211, 1},    {0x019D, 0x019D, 213, 1},    {0x019F, 0x019F, 214, 1},    {0x01A0, 0x01A4, 1, 2},
    {0x01A6, 0x01A6, 218, 1},    {0x01A7, 0x01A7, 1, 1},      {0x01A9, 0x01A9, 218, 1},    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 218, 1},    {0x01AF, 0x01AF, 1, 1},      {0x01B1, 0x01B2, 217, 1},    {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 219, 1},    {0x01B8, 0x01B8, 1, 1},      {0x01BC, 0x01BC, 1, 1},      {0x01C4, 0x01C4, 2, 1},
    {0x01C5, 0x01C5, 1, 1},      {0x01C7, 0x01C7, 2, 1},      {0x01C8, 0x01C8, 1, 1},      {0x01CA, 0x01CA, 2, 1},
    {0x01CB, 0x01DB, 1, 2},      {0x01DE, 0x01EE, 1, 2},      {0x01F1, 0x01F1, 2, 1},      {0x01F2, 0x01F4, 1, 2},
    {0x01F6, 0x01F6, -97, 1},    {0x01F7, 0x01F7, -56, 1},    {0x01F8, 0x021E, 1, 2},      {0x0220, 0x0220, -130, 1},
    {0x0222, 0x0232, 1, 2},      {0x023A, 0x023A, 10795, 1},  {0x023B, 0x023B, 1, 1},      {0x023D, 0x023D, -163, 1},
    {0x023E, 0x023E, 10792, 1},  {0x0241, 0x0241, 1, 1},      {0x0243, 0x0243, -195, 1},   {0x0244, 0x0244, 69, 1},
    {0x0245, 0x0245, 71, 1},     {0x0246, 0x024E, 1, 2},      {0x0370, 0x0372, 1, 2},      {0x0376, 0x0376, 1, 1},
    {0x037F, 0x037F, 116, 1},    {0x0386, 0x0386, 38, 1},     {0x0388, 0x038A, 37, 1},     {0x038C, 0x038C, 64, 1},
    {0x038E, 0x038F, 63, 1},     {0x0391, 0x03A1, 32, 1},     {0x03A3, 0x03AB, 32, 1},     {0x03CF, 0x03CF, 8, 1},
    {0x03D8, 0x03EE, 1, 2},      {0x03F4, 0x03F4, -60, 1},    {0x03F7, 0x03F7, 1, 1},      {0x03F9, 0x03F9, -7, 1},
    {0x03FA, 0x03FA, 1, 1},      {0x03FD, 0x03FF, -130, 1},   {0x0400, 0x040F, 80, 1},     {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2},      {0x048A, 0x04BE, 1, 2},      {0x04C0, 0x04C0, 15, 1},     {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},      {0x0531, 0x0556, 48, 1},     {0x10A0, 0x10C5, 7264, 1},   {0x10C7, 0x10C7, 7264, 1},
    {0x10CD, 0x10CD, 7264, 1},   {0x13A0, 0x13EF, 38864, 1},  {0x13F0, 0x13F5, 8, 1},      {0x1C90, 0x1CBA, -3008, 1},
    {0x1CBD, 0x1CBF, -3008, 1},  {0x1E00, 0x1E94, 1, 2},      {0x1E9E, 0x1E9E, -7615, 1},  {0x1EA0, 0x1EFE, 1, 2},
    {0x1F08, 0x1F0F, -8, 1},     {0x1F18, 0x1F1D, -8, 1},     {0x1F28, 0x1F2F, -8, 1},     {0x1F38, 0x1F3F, -8, 1},
    {0x1F48, 0x1F4D, -8, 1},     {0x1F59, 0x1F5F, -8, 2},     {0x1F68, 0x1F6F, -8, 1},     {0x1F88, 0x1F8F, -8, 1},
    {0x1F98, 0x1F9F, -8, 1},     {0x1FA8, 0x1FAF, -8, 1},     {0x1FB8, 0x1FB9, -8, 1},     {0x1FBA, 0x1FBB, -74, 1},
    {0x1FBC, 0x1FBC, -9, 1},     {0x1FC8, 0x1FCB, -86, 1},    {0x1FCC, 0x1FCC, -9, 1},     {0x1FD8, 0x1FD9, -8, 1},
    {0x1FDA, 0x1FDB, -100, 1},   {0x1FE8, 0x1FE9, -8, 1},     {0x1FEA, 0x1FEB, -112, 1},   {0x1FEC, 0x1FEC, -7, 1},
    {0x1FF8, 0x1FF9, -128, 1},   {0x1FFA, 0x1FFB, -126, 1},   {0x1FFC, 0x1FFC, -9, 1},     {0x2126, 0x2126, -7517, 1},
    {0x212A, 0x212A, -8383, 1},  {0x212B, 0x212B, -8262, 1},  {0x2132, 0x2132, 28, 1},     {0x2160, 0x216F, 16, 1},
    {0x2183, 0x2183, 1, 1},      {0x24B6, 0x24CF, 26, 1},     {0x2C00, 0x2C2F, 48, 1},     {0x2C60, 0x2C60, 1, 1},
    {0x2C62, 0x2C62, -10743, 1}, {0x2C63, 0x2C63, -3814, 1},  {0x2C64, 0x2C64, -10727, 1}, {0x2C67, 0x2C6B, 1, 2},
    {0x2C6D, 0x2C6D, -10780, 1}, {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1}, {0x2C70, 0x2C70, -10782, 1},
    {0x2C72, 0x2C72, 1, 1},      {0x2C75, 0x2C75, 1, 1},      {0x2C7E, 0x2C7F, -10815, 1}, {0x2C80, 0x2CE2, 1, 2},
    {0x2CEB, 0x2CED, 1, 2},      {0x2CF2, 0x2CF2, 1, 1},      {0xA640, 0xA66C, 1, 2},      {0xA680, 0xA69A, 1, 2},
    {0xA722, 0xA72E, 1, 2},      {0xA732, 0xA76E, 1, 2},      {0xA779, 0xA77B, 1, 2},      {0xA77D, 0xA77D, -35332, 1},
    {0xA77E, 0xA786, 1, 2},      {0xA78B, 0xA78B, 1, 1},      {0xA78D, 0xA78D, -42280, 1}, {0xA790, 0xA792, 1, 2},
    {0xA796, 0xA7A8, 1, 2},      {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1}, {0xA7AC, 0xA7AC, -42315, 1},
    {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1}, {0xA7B0, 0xA7B0, -42258, 1}, {0xA7B1, 0xA7B1, -42282, 1},
    {0xA7B2, 0xA7B2, -42261, 1}, {0xA7B3, 0xA7B3, 928, 1},    {0xA7B4, 0xA7C2, 1, 2},      {0xA7C4, 0xA7C4, -48, 1},
    {0xA7C5, 0xA7C5, -42307, 1}, {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2},      {0xA7D0, 0xA7D0, 1, 1},
    {0xA7D6, 0xA7D8, 1, 2},      {0xA7F5, 0xA7F5, 1, 1},      {0xFF21, 0xFF3A, 32, 1},     {0x10400, 0x10427, 40, 1},
    {0x104B0, 0x104D3, 40, 1},   {0x10570, 0x1057A, 39, 1},   {0x1057C, 0x1058A, 39, 1},   {0x1058C, 0x10592, 39, 1},
    {0x10594, 0x10595, 39, 1},   {0x10C80, 0x10CB2, 64, 1},   {0x118A0, 0x118BF, 32, 1},   {0x16E40, 0x16E5F, 32, 1},
    {0x1E900, 0x1E921, 34, 1},

};

char32_t lower_code_point(char32_t cp) {
    // upper_bound finds the first run that starts after cp. The run before it is the last one
    // starting at or before cp, and it is the only run that can hold cp.
    auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                               [](char32_t c, const LowerRun& run) { return c < run.first; });
    if (it == std::begin(kLowerRuns)) return cp;
    const LowerRun& run = *std::prev(it);
    // Example: {0x0100, 0x012E, 1, 2} maps 0x0102 to 0x0103 but leaves 0x0101, whose offset 1 is
    // odd. A cp past the run's last also stays as it is.
    if (cp > run.last || (cp - run.first) % static_cast<char32_t>(run.step) != 0) return cp;
    // delta can be negative, so the sum is taken in int before converting back.
    return static_cast<char32_t>(static_cast<int>(cp) + run.delta);
}

}  // namespace

std::string utf8_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto byte = static_cast<unsigned char>(s[pos]);
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = utf8_next(s, pos);
        // An ill-formed subpart and a genuine EF BF BD both decode to U+FFFD. Comparing the bytes
        // keeps the first as it was and sends the second through the table, which leaves it
        // unchanged.
        if (cp == 0xFFFD && s.substr(start, pos - start) != "\xEF\xBF\xBD") {
            out.append(s.substr(start, pos - start));  // ill-formed: kept as it was
        } else if (cp == 0x0130) {
            // This mapping yields two code points, which a run with one delta cannot express.
            out += "i\xCC\x87";  // capital I with dot above: i + U+0307
        } else {
            utf8_append(out, lower_code_point(cp));
        }
    }
    return out;
}

std::string shorten_middle(std::string_view text, std::size_t max_chars) {
    // Only the shown characters are read (and one more): a text of many megabytes costs what
    // its shown part costs.
    const auto starts_char = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::size_t chars = 0;
    // Counts lead bytes (those not of the form 10xxxxxx) and stops once max_chars + 1 have been
    // seen, so a long text is read only that far.
    for (std::size_t i = 0; i < text.size() && chars <= max_chars; ++i) chars += starts_char(text[i]);
    if (chars <= max_chars) return std::string(text);
    if (max_chars == 0) return {};
    // One character goes to the ellipsis, and the start takes two thirds of the rest, rounded
    // down. For max_chars 10: head 6, tail 3, and 6 + 1 + 3 = 10.
    const std::size_t head = (max_chars - 1) * 2 / 3, tail = max_chars - 1 - head;
    // Byte offsets of the first character left out at the start and of the first kept at the end.
    std::size_t head_end = 0, seen = 0;
    // Stops on the lead byte of the character after the first head characters, so the start keeps
    // whole characters only.
    for (; head_end < text.size(); ++head_end) {
        if (!starts_char(text[head_end])) continue;
        if (seen == head) break;
        ++seen;
    }
    std::size_t tail_start = text.size();
    // Walks back, counting each lead byte as one character, until tail characters are kept. It
    // never crosses head_end, so the two parts cannot overlap.
    for (std::size_t back = 0; back < tail && tail_start > head_end;) back += starts_char(text[--tail_start]);
    // The ellipsis is three bytes in UTF-8 but counts as one character.
    return std::string(text.substr(0, head_end)) + "…" + std::string(text.substr(tail_start));
}

}  // namespace brisvane
