#pragma once
// Small UTF-8 helpers shared by the foundation: Unicode white space, trimming, repair.
#include <cstddef>
#include <string>
#include <string_view>

namespace brisvane {

// Decodes the code point at `pos` of well-formed UTF-8 and advances `pos`. An ill-formed
// sequence yields U+FFFD and advances by its maximal subpart (at least one byte).
char32_t utf8_next(std::string_view text, std::size_t& pos);

// Appends `cp` as UTF-8.
void utf8_append(std::string& out, char32_t cp);

// White space: \t \n \v \f \r, the information separators 0x1C-0x1F, space, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t cp);

// `text` without Unicode white space at either end.
std::string_view strip_unicode_space(std::string_view text);

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal subpart).
std::string utf8_repair(std::string_view bytes);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with its control characters shown as escapes, so that text from outside cannot break
// or forge a log line: "\r", "\n", "\t", "\x1b" for the other C0 controls and DEL, "\u0085"
// for the C1 controls (U+0080 to U+009F). Everything else stays as it is.
std::string escape_control_characters(std::string_view text);

// The same for the head of `text` whose escaped form fits in `max_bytes`, cut before a control
// character whose escape would not fit, or at a character boundary: the escaped head, with
// `consumed` set to the bytes of `text` that it shows.
std::string escape_control_characters_head(std::string_view text, std::size_t max_bytes, std::size_t& consumed);

// `text` with each byte passed through the C library's tolower: the ASCII letters lower-cased
// (keys, host names, colour and font names); other bytes stay as they are in the C and UTF-8
// locales.
std::string lower_bytes(std::string_view text);

// `text` with every letter that has a lower-case form lower-cased, as Unicode's case mapping
// gives it (U+0130 becomes "i" and a combining dot above; every other letter maps to one).
// Bytes that are not well-formed UTF-8 stay as they are.
std::string utf8_lower(std::string_view text);

// `text` when it has at most `max_chars` characters (code points); otherwise its start and its
// end around "…", `max_chars` characters in all, the start taking two thirds: what is shown of a
// text too long to show whole (a name, a line of a message), never what is kept. Only the
// shown characters of either end are read: a text of any length costs what its shown part costs.
std::string shorten_middle(std::string_view text, std::size_t max_chars);

}  // namespace brisvane
