#pragma once
// The built-in texts of every window, in eleven languages. The table is constant data compiled
// into the program: nothing is loaded, downloaded or added at run time.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "i18n/languages.h"

namespace brisvane {

inline constexpr std::size_t I18N_LANGUAGE_COUNT = 11;
inline constexpr std::size_t I18N_KEY_COUNT = 104;

static_assert(LANGUAGE_LABELS.size() == I18N_LANGUAGE_COUNT, "one table column per language");

// The language codes of the table, in the order of the language menu. Column i of every row of
// I18N_STRINGS holds the text in I18N_LANGUAGE_CODES[i].
inline constexpr std::array<std::string_view, I18N_LANGUAGE_COUNT> I18N_LANGUAGE_CODES = [] {
    std::array<std::string_view, I18N_LANGUAGE_COUNT> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = LANGUAGE_LABELS[i].first;
    return codes;
}();

// The fallback language: its texts stand in for a language code the table does not hold.
inline constexpr std::string_view I18N_FALLBACK_LANGUAGE = "en_US";

// One text key with its text in every language. Texts may hold the positional placeholders
// "{}" and "{:.1f}"; every language keeps those of the English text, in the same order.
struct I18nRow {
    std::string_view key;
    std::array<std::string_view, I18N_LANGUAGE_COUNT> texts;
};

// Every text key with its texts, in the keys' fixed order. Read-only; safe from any thread.
extern const std::array<I18nRow, I18N_KEY_COUNT> I18N_STRINGS;

// Column of a language code in I18N_STRINGS; nothing for a code the table does not hold
// (codes are compared exactly, "ja_JP" but not "ja-jp").
std::optional<std::size_t> i18n_language_index(std::string_view code);

// Row of a text key in I18N_STRINGS; nothing for a key no language holds.
std::optional<std::size_t> i18n_key_index(std::string_view key);

// The stored text of `key` in language `code`, unfilled; nothing when either is unknown.
std::optional<std::string_view> i18n_text(std::string_view code, std::string_view key);

}  // namespace brisvane
