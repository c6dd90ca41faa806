/*
 * Looks up a key's text and fills its placeholders. The key's row and the language's column come
 * from the index functions of strings.h; an unknown language uses the en_US column, and an unknown
 * key is returned as it is. fill_placeholders walks the pattern once, copying literal text and
 * replacing each field with the next TrArg as to_text or to_fixed1 formats it. When the arguments
 * do not fit, it gives nothing and tr returns the unfilled text.
 */
#include "i18n/tr.h"

#include <charconv>
#include <cmath>

#include "base/number_format.h"
#include "i18n/strings.h"

namespace brisvane {
namespace {

// Runs at compile time; when no code matches it returns the column count, which the static_assert
// below turns into a build error.
constexpr std::size_t fallback_column() {
    for (std::size_t i = 0; i < I18N_LANGUAGE_CODES.size(); ++i) {
        if (I18N_LANGUAGE_CODES[i] == I18N_FALLBACK_LANGUAGE) return i;
    }
    return I18N_LANGUAGE_CODES.size();
}
constexpr std::size_t kFallbackColumn = fallback_column();
static_assert(kFallbackColumn < I18N_LANGUAGE_COUNT, "the fallback language has a column");

template <typename Int>
std::string integer_text(Int value) {
    // 24 bytes hold any 64-bit value in decimal (at most 20 digits plus a sign), so res.ptr marks
    // the end of the written digits.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// A fractional number in its shortest round-trip form (5.0, 0.15, 1e+16).
std::string real_text(double value) {
    // NaN and the infinities are spelled out here, so only finite values reach
    // shortest_float_text.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return shortest_float_text(value);
}

}  // namespace

std::string TrArg::to_text() const {
    switch (kind_) {
        case Kind::Text: return std::string(text_);
        case Kind::Signed: return integer_text(signed_);
        case Kind::Unsigned: return integer_text(unsigned_);
        case Kind::Real: return real_text(real_);
    }
    return {};
}

std::optional<std::string> TrArg::to_fixed1() const {
    switch (kind_) {
        case Kind::Text: return std::nullopt;
        case Kind::Signed: return fixed1_text(static_cast<double>(signed_));
        case Kind::Unsigned: return fixed1_text(static_cast<double>(unsigned_));
        case Kind::Real: return fixed1_text(real_);
    }
    return std::nullopt;
}

std::optional<std::string> fill_placeholders(std::string_view pattern, std::span<const TrArg> args) {
    std::string out;
    // Only a capacity hint of 16 bytes per argument; longer output still grows the string.
    out.reserve(pattern.size() + 16 * args.size());
    std::size_t next_arg = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::size_t brace = pattern.find_first_of("{}", i);
        if (brace == std::string_view::npos) {
            out.append(pattern.substr(i));
            break;
        }
        out.append(pattern.substr(i, brace - i));
        const char c = pattern[brace];
        // Doubled braces are tested before a lone "}", so "{{x}}" gives "{x}" and no argument is
        // used.
        if (brace + 1 < pattern.size() && pattern[brace + 1] == c) {  // "{{" or "}}"
            out.push_back(c);
            i = brace + 2;
            continue;
        }
        if (c == '}') return std::nullopt;  // a lone closing brace
        const std::size_t close = pattern.find('}', brace + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view field = pattern.substr(brace + 1, close - brace - 1);
        // An argument is taken only once a complete field is found; "{} {}" with one argument
        // gives nothing.
        if (next_arg >= args.size()) return std::nullopt;
        const TrArg& arg = args[next_arg++];
        if (field.empty()) {
            out += arg.to_text();
        } else if (field == ":.1f") {
            auto number = arg.to_fixed1();
            if (!number) return std::nullopt;
            out += *number;
        } else {
            return std::nullopt;  // no text of the table uses another kind of field
        }
        i = close + 1;
    }
    return out;
}

std::string_view tr_text(std::string_view lang_code, std::string_view key) {
    const auto row = i18n_key_index(key);
    // The returned view refers to the caller's key, not to the table.
    if (!row) return key;
    const auto& texts = I18N_STRINGS[*row].texts;
    if (const auto column = i18n_language_index(lang_code)) return texts[*column];
    return texts[kFallbackColumn];
}

std::string tr(std::string_view lang_code, std::string_view key) {
    return std::string(tr_text(lang_code, key));
}

std::string tr(std::string_view lang_code, std::string_view key, std::span<const TrArg> args) {
    const std::string_view text = tr_text(lang_code, key);
    // Without arguments nothing is parsed, so "{{" stays doubled in the result.
    if (args.empty()) return std::string(text);
    if (auto filled = fill_placeholders(text, args)) return std::move(*filled);
    return std::string(text);
}

}  // namespace brisvane
