// The built-in string tables and the text lookup tr.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/strings.h"
#include "i18n/tr.h"

namespace brisvane {
namespace {

// The expected key of each row, in order. A key added to the tables must be added here at the same
// index. More entries than I18N_KEY_COUNT fail to compile; fewer leave empty views at the end,
// which the row check then catches.
constexpr std::array<std::string_view, I18N_KEY_COUNT> kKeyOrder{"app_title",
                                                                 "menu_about",
                                                                 "menu_check_update",
                                                                 "menu_contact",
                                                                 "contact_title",
                                                                 "update_notice_notice",
                                                                 "update_notice_found",
                                                                 "profile_name",
                                                                 "webdav_url",
                                                                 "username",
                                                                 "password",
                                                                 "remote_folder",
                                                                 "local_storage",
                                                                 "browse",
                                                                 "history",
                                                                 "about",
                                                                 "about_title",
                                                                 "about_telemetry_title",
                                                                 "about_telemetry_desc",
                                                                 "about_support_title",
                                                                 "about_website",
                                                                 "about_email",
                                                                 "about_opensource_title",
                                                                 "default_profile_prefix",
                                                                 "autostart",
                                                                 "dont_show_again",
                                                                 "accept_terms",
                                                                 "close",
                                                                 "clear_history",
                                                                 "save_profile",
                                                                 "concurrent_downloads",
                                                                 "max_connections",
                                                                 "speed_limit",
                                                                 "speed_ph",
                                                                 "speed_tooltip",
                                                                 "unit_text",
                                                                 "auto_scan",
                                                                 "scan_3m",
                                                                 "scan_10m",
                                                                 "scan_30m",
                                                                 "btn_adv_settings",
                                                                 "adv_win_title",
                                                                 "adv_schedule_title",
                                                                 "sch_mode_a_chk",
                                                                 "sch_mode_a_prefix",
                                                                 "sch_mode_a_mid",
                                                                 "sch_mode_a_mid2",
                                                                 "sch_mode_a_suffix",
                                                                 "sch_mode_b_chk",
                                                                 "sch_daily_start",
                                                                 "sch_daily_to",
                                                                 "sch_daily_eco",
                                                                 "sch_daily_unit",
                                                                 "sch_status_daily_active",
                                                                 "sch_status_daily_ready",
                                                                 "sync_start",
                                                                 "sync_paused",
                                                                 "sync_running",
                                                                 "total_speed",
                                                                 "add_account",
                                                                 "del_account",
                                                                 "always_keep",
                                                                 "days_7",
                                                                 "days_30",
                                                                 "save_success",
                                                                 "del_warning",
                                                                 "del_confirm_title",
                                                                 "del_confirm_msg",
                                                                 "clear_hist_confirm",
                                                                 "clear_hist_success",
                                                                 "sch_status_countdown",
                                                                 "sch_status_limiting",
                                                                 "card_dir_info",
                                                                 "card_file_info",
                                                                 "card_paused",
                                                                 "card_error",
                                                                 "card_running",
                                                                 "card_btn_pause",
                                                                 "card_btn_resume",
                                                                 "card_btn_expand",
                                                                 "card_btn_collapse",
                                                                 "hist_win_title",
                                                                 "hist_search_lbl",
                                                                 "hist_search_ph",
                                                                 "hist_no_result",
                                                                 "hist_summary",
                                                                 "hist_clear_btn",
                                                                 "hist_load_more",
                                                                 "hist_root_files",
                                                                 "hist_sub_files",
                                                                 "history_keep_days",
                                                                 "btn_log_window",
                                                                 "bottom_update_notice",
                                                                 "log_clear",
                                                                 "log_copy",
                                                                 "log_shrink",
                                                                 "log_expand",
                                                                 "log_copied_msg",
                                                                 "notice",
                                                                 "warning",
                                                                 "confirm",
                                                                 "success",
                                                                 "show_window",
                                                                 "quit_app"};

// The en_US column of every row, matching its place in I18N_LANGUAGE_CODES as checked below.
constexpr std::size_t kEnglish = 2;

std::string_view english(std::string_view key) {
    // The optional index is dereferenced without a check, so only keys known to be in the table
    // may be passed.
    return I18N_STRINGS[*i18n_key_index(key)].texts[kEnglish];
}

// The placeholders of a text in order, such as {"{}", "{:.1f}"}.
std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> found;
    // Each '{' is matched with the next '}', so matches can overlap: "{{{}}}" gives "{{{}", "{{}"
    // and "{}". Both sides of a comparison are scanned the same way, so this still detects a
    // changed placeholder. An unclosed '{' ends the scan.
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        found.emplace_back(text.substr(open, close - open + 1));
    }
    return found;
}

// The emoji or symbol (with its variation selector) that opens a text, up to the first blank;
// empty when the text opens with a letter, digit or punctuation of plain ASCII.
std::string_view leading_symbol(std::string_view text) {
    // An ASCII first byte means there is no symbol, and a text with no blank has none either.
    if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return {};
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return {};
    const std::string_view head = text.substr(0, blank);
    // A head that mixes in ASCII bytes (a symbol followed by a letter) is not taken as a symbol.
    for (char c : head) {
        if (static_cast<unsigned char>(c) < 0x80) return {};
    }
    return head;
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte alone, without validation. For "é" (C3 A9): len 2,
        // cp starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9. A sequence cut short at the end
        // gives a partial value, and i steps past the end, which ends the loop.
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // 110xxxxx gives 2 bytes, 1110xxxx gives 3 and 11110xxx gives 4. A continuation byte or
        // 0xF8 and above as a lead gives 0 and fails. Only the byte structure is checked, not
        // over-long forms or surrogates.
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

// The script a language's column is expected to be written in.
enum class Script { Latin, Han, Japanese, Hangul, Cyrillic };

// The CJK Unified Ideographs block.
bool is_han(char32_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}
// The Hiragana and Katakana blocks.
bool is_kana(char32_t c) {
    return c >= 0x3040 && c <= 0x30FF;
}
// Precomposed Hangul syllables only, not Jamo.
bool is_hangul(char32_t c) {
    return c >= 0xAC00 && c <= 0xD7A3;
}
// The basic Cyrillic block.
bool is_cyrillic(char32_t c) {
    return c >= 0x0400 && c <= 0x04FF;
}

// Any code not listed, English included, counts as Latin.
Script script_of(std::string_view code) {
    if (code == "zh_TW" || code == "zh_CN") return Script::Han;
    if (code == "ja_JP") return Script::Japanese;
    if (code == "ko_KR") return Script::Hangul;
    if (code == "ru_RU" || code == "uk_UA") return Script::Cyrillic;
    return Script::Latin;
}

// ---------------------------------------------------------------------------------------------
// The tables

TEST(StringTables, HoldEveryKeyInTheFixedOrder) {
    // Asserting the size first keeps the loop from indexing past either array.
    ASSERT_EQ(I18N_STRINGS.size(), kKeyOrder.size());
    for (std::size_t i = 0; i < kKeyOrder.size(); ++i) {
        EXPECT_EQ(I18N_STRINGS[i].key, kKeyOrder[i]) << "row " << i;
        // The index lookup must agree with the row's position for every key.
        EXPECT_EQ(i18n_key_index(kKeyOrder[i]), i) << kKeyOrder[i];
    }
    const std::array<std::string_view, I18N_LANGUAGE_COUNT> codes{"zh_TW", "zh_CN", "en_US", "es_ES", "id_ID", "ja_JP",
                                                                  "ko_KR", "ms_MY", "pt_BR", "ru_RU", "uk_UA"};
    EXPECT_EQ(I18N_LANGUAGE_CODES, codes);
    // The language index must agree with each code's position, so the column of a code can be
    // found by its index.
    for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(i18n_language_index(codes[i]), i);
}

TEST(StringTables, EveryTextKeepsTheEnglishPlaceholdersAndSymbolOnOneLine) {
    for (const I18nRow& row : I18N_STRINGS) {
        const std::string_view en = row.texts[kEnglish];
        const auto en_placeholders = placeholders(en);
        const std::string_view en_symbol = leading_symbol(en);
        for (std::size_t lang = 0; lang < I18N_LANGUAGE_COUNT; ++lang) {
            const std::string_view text = row.texts[lang];
            SCOPED_TRACE(std::string(I18N_LANGUAGE_CODES[lang]) + " " + std::string(row.key) + ": " +
                         std::string(text));
            // Each text must be non-empty, valid UTF-8 and on a single line.
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(is_valid_utf8(text));
            EXPECT_EQ(text.find_first_of("\r\n"), std::string_view::npos);
            // The placeholder sequence must match English exactly, in the same order.
            EXPECT_EQ(placeholders(text), en_placeholders);
            // Every text must fill: the lookup gives the unfilled text when filling fails.
            std::vector<TrArg> args(en_placeholders.size(), TrArg(1.5));
            EXPECT_TRUE(fill_placeholders(text, args).has_value());
            if (!en_symbol.empty()) {
                // When the English text opens with a symbol, every translation must open with the
                // same symbol followed by a blank.
                EXPECT_EQ(text.substr(0, en_symbol.size() + 1), std::string(en_symbol) + " ");
            }
        }
    }
}

// True when every run of ASCII letters in `text` is a word of `english` (a product name, "URL",
// "MB"), so that the text holds no word of its own language.
bool only_english_words(std::string_view text, std::string_view english) {
    // Takes each maximal run of ASCII letters and searches for it as a substring of english. "URL"
    // in "WebDAV URL:" passes, and so does a fragment such as "Web" against "WebDAV".
    for (std::size_t i = 0; i < text.size();) {
        const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        if (!is_letter(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_letter(text[end])) ++end;
        if (english.find(text.substr(i, end - i)) == std::string_view::npos) return false;
        i = end;
    }
    return true;
}

// A column written in the wrong language (a slip by one column) shows up as a text outside the
// language's script.
TEST(StringTables, TranslatedTextsAreWrittenInTheLanguagesScript) {
    for (const I18nRow& row : I18N_STRINGS) {
        for (std::size_t lang = 0; lang < I18N_LANGUAGE_COUNT; ++lang) {
            if (lang == kEnglish) continue;
            const std::string_view text = row.texts[lang];
            bool han = false, kana = false, hangul = false, cyrillic = false;
            // Records which of the four scripts appear anywhere in the text.
            for (char32_t c : code_points(text)) {
                han |= is_han(c);
                kana |= is_kana(c);
                hangul |= is_hangul(c);
                cyrillic |= is_cyrillic(c);
            }
            SCOPED_TRACE(std::string(I18N_LANGUAGE_CODES[lang]) + " " + std::string(row.key) + ": " +
                         std::string(text));
            // Texts without a word of their own ("Brisvane", "WebDAV URL:", "~") have no script.
            const bool wordless = !(han || kana || hangul || cyrillic) && only_english_words(text, row.texts[kEnglish]);
            switch (script_of(I18N_LANGUAGE_CODES[lang])) {
                // Latin columns are only checked for the absence of the other scripts.
                case Script::Latin: EXPECT_FALSE(han || kana || hangul || cyrillic); break;
                // Chinese may not contain kana, while Japanese may use Han alone. Korean may
                // contain Han but not kana. Cyrillic may contain neither Han nor Hangul.
                case Script::Han: EXPECT_TRUE((han || wordless) && !kana && !hangul && !cyrillic); break;
                case Script::Japanese: EXPECT_TRUE((han || kana || wordless) && !hangul && !cyrillic); break;
                case Script::Hangul: EXPECT_TRUE((hangul || wordless) && !kana && !cyrillic); break;
                case Script::Cyrillic: EXPECT_TRUE((cyrillic || wordless) && !han && !hangul); break;
            }
        }
    }
}

TEST(StringTables, ProductNameStandsInTitleAndAbout) {
    for (std::size_t lang = 0; lang < I18N_LANGUAGE_COUNT; ++lang) {
        SCOPED_TRACE(I18N_LANGUAGE_CODES[lang]);
        // The title is the bare product name in every language, and both about texts must contain
        // it.
        EXPECT_EQ(*i18n_text(I18N_LANGUAGE_CODES[lang], "app_title"), "Brisvane");
        EXPECT_NE(i18n_text(I18N_LANGUAGE_CODES[lang], "about_title")->find("Brisvane"), std::string_view::npos);
        EXPECT_NE(i18n_text(I18N_LANGUAGE_CODES[lang], "about")->find("Brisvane"), std::string_view::npos);
    }
}

TEST(StringTables, EnglishTextsWithSymbolsAndBarsAreExact) {
    // The English texts that hold symbols and bars, compared exactly. Pause, resume and about
    // carry the U+FE0F variation selector after their symbol, while expand and sync_paused have
    // none, so a changed selector fails here.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"card_paused", "Progress: {}% | Total: {:.1f} / {:.1f} MB | [Paused]"},
        {"card_error", "Progress: {}% | Total: {:.1f} / {:.1f} MB | Interrupted"},
        {"card_running", "Progress: {}% | Total: {:.1f} / {:.1f} MB | Speed: {:.1f} MB/s"},
        {"hist_summary", "Total {} profiles/roots | {} files{}"},
        {"card_btn_pause", "\u23F8\uFE0F Pause"},
        {"card_btn_resume", "\u25B6\uFE0F Resume"},
        {"card_btn_expand", "\u25B6 Detail"},
        {"about", "\u2139\uFE0F About Brisvane"},
        {"sync_paused", "\u23F8 All Paused (Click to Resume)"},
        {"hist_root_files", " ({} files)"},
        {"dont_show_again", "I agree to the terms (Don't show again)"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(english(key), text) << key;
}

// The tray menu's two items read in the user's language, never as their keys.
TEST(StringTables, TrayKeysHaveTheirTextsInEveryLanguage) {
    EXPECT_EQ(english("show_window"), "Show Window");
    EXPECT_EQ(english("quit_app"), "Quit");
    for (std::size_t lang = 0; lang < I18N_LANGUAGE_COUNT; ++lang) {
        SCOPED_TRACE(I18N_LANGUAGE_CODES[lang]);
        for (std::string_view key : {"show_window", "quit_app"}) {
            const auto text = i18n_text(I18N_LANGUAGE_CODES[lang], key);
            // Every language has both keys, and neither text is the key itself.
            ASSERT_TRUE(text.has_value()) << key;
            EXPECT_NE(*text, key);
        }
    }
    EXPECT_EQ(tr("ja_JP", "show_window"), "ウィンドウを表示");
    // An unsupported code gives the English text.
    EXPECT_EQ(tr("fr_FR", "quit_app"), "Quit");
}

// ---------------------------------------------------------------------------------------------
// The lookup

TEST(TrLookup, UnknownLanguageGivesEnglishForEveryKey) {
    // Codes must match exactly. "ja-JP", "JA_JP" and "en_us" are unknown and give English, so case
    // and separator matter here, unlike in label lookup.
    for (std::string_view code : {"fr_FR", "", "ja-JP", "JA_JP", "en_us"}) {
        for (std::string_view key : kKeyOrder) {
            EXPECT_EQ(tr(code, key), english(key)) << "'" << code << "' " << key;
        }
    }
}

TEST(TrLookup, KnownLanguageGivesItsOwnText) {
    for (std::size_t lang = 0; lang < I18N_LANGUAGE_COUNT; ++lang) {
        for (const I18nRow& row : I18N_STRINGS) {
            // Each supported code returns its own column, with no fallback to English.
            EXPECT_EQ(tr(I18N_LANGUAGE_CODES[lang], row.key), row.texts[lang]);
        }
    }
}

struct TrCase {
    const char* name;
    std::string_view lang;
    std::string_view key;
    std::vector<TrArg> args;
    std::string expected;
};

TEST(TrLookup, FillsPlaceholdersOrGivesTheUnfilledText) {
    const std::string name_with_braces = "Home {NAS}";
    // A key no table holds is its own text, and with arguments it is filled like one. Filling is
    // all or nothing: too few arguments, or a text given where {:.1f} needs a number, leave the
    // whole text unfilled. With no arguments nothing is filled at all. Surplus arguments are
    // ignored. Braces inside an argument are not read as fields. Rounding is worked out in the
    // next test: 12.34 gives 12.3, 1.26 gives 1.3, and 0.25 goes to even, giving 0.2.
    const TrCase cases[] = {
        {"japanese close", "ja_JP", "close", {}, "閉じる"},
        {"a key that no table holds is its own text", "zh_CN", "no_such_key", {}, "no_such_key"},
        {"an unknown key with arguments", "en_US", "no_such_key", {1, "x"}, "no_such_key"},
        {"card running rounds to one decimal",
         "en_US",
         "card_running",
         {40, 12.34, 30.0, 1.26},
         "Progress: 40% | Total: 12.3 / 30.0 MB | Speed: 1.3 MB/s"},
        {"too few arguments leave the text unfilled",
         "en_US",
         "card_running",
         {40, 12.34},
         "Progress: {}% | Total: {:.1f} / {:.1f} MB | Speed: {:.1f} MB/s"},
        {"an argument for a text without placeholders", "en_US", "close", {7}, "Close"},
        {"no arguments: no formatting at all",
         "en_US",
         "sch_status_daily_active",
         {},
         "\u23F0 Daily Eco Active ({}~{}) {:.1f} MB/s"},
        {"an exact half goes to the even digit",
         "en_US",
         "sch_status_daily_active",
         {"21:00", "21:10", 0.25},
         "\u23F0 Daily Eco Active (21:00~21:10) 0.2 MB/s"},
        {"whole numbers in a decimal place",
         "en_US",
         "card_paused",
         {50, 3, 6},
         "Progress: 50% | Total: 3.0 / 6.0 MB | [Paused]"},
        {"a text where a number belongs",
         "en_US",
         "card_paused",
         {50, "3", 6},
         "Progress: {}% | Total: {:.1f} / {:.1f} MB | [Paused]"},
        {"surplus arguments are ignored", "en_US", "card_file_info", {"a.txt", 1, 2.5}, "\U0001F4C4 a.txt"},
        {"braces inside an argument stay as they are",
         "en_US",
         "del_confirm_msg",
         {name_with_braces},
         "Are you sure to delete [Home {NAS}]?"},
        {"translated text filled in order",
         "ru_RU",
         "sch_status_limiting",
         {1, 5},
         "\u26A1 Уровень 2 активен (осталось 1 ч 5 мин)"},
        {"empty text argument", "en_US", "hist_summary", {0, 0, ""}, "Total 0 profiles/roots | 0 files"},
        {"unknown language falls back before filling",
         "xx_XX",
         "default_profile_prefix",
         {std::size_t{3}},
         "WebDAV #3"},
        // The key stands in for its text, and is filled like one.
        {"unknown key with arguments", "en_US", "no_such_key {}", {1}, "no_such_key 1"},
    };
    for (const TrCase& c : cases) {
        // The span form; the variadic calls below must build the same arguments.
        EXPECT_EQ(tr(c.lang, c.key, std::span<const TrArg>(c.args)), c.expected) << c.name;
    }
    // The variadic form builds the same arguments.
    EXPECT_EQ(tr("en_US", "card_running", 40, 12.34, 30.0, 1.26),
              "Progress: 40% | Total: 12.3 / 30.0 MB | Speed: 1.3 MB/s");
    // A std::string argument fills "{}" as plain text.
    EXPECT_EQ(tr("en_US", "del_confirm_msg", std::string("Office")), "Are you sure to delete [Office]?");
}

struct FillCase {
    std::string_view pattern;
    std::vector<TrArg> args;
    std::optional<std::string> expected;
};

TEST(FillPlaceholders, WritesNumbersAndRejectsWhatDoesNotFit) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // {:.1f} rounds the stored binary value: 0.35 lies just below, giving 0.3, and 0.45 just
    // above, giving 0.5. 0.25 is exact, so it goes to even, giving 0.2. The uint64 maximum becomes
    // the double 2^64, giving 18446744073709551616.0, yet prints exactly under "{}". For "{}",
    // whole doubles keep ".0" up to 1e15, and an exponent appears at 1e16 and at 0.00001. "{{" and
    // "}}" are literal braces. Indexed, named or other-precision fields fail, as do stray braces
    // and missing arguments.
    const FillCase cases[] = {
        // One decimal, nearest value of the binary number, exact halves to even.
        {"{:.1f}", {0.25}, "0.2"},
        {"{:.1f}", {0.75}, "0.8"},
        {"{:.1f}", {-0.25}, "-0.2"},
        {"{:.1f}", {0.35}, "0.3"},  // 0.34999... in binary
        {"{:.1f}", {0.45}, "0.5"},  // 0.45000...01 in binary
        {"{:.1f}", {1.35}, "1.4"},
        {"{:.1f}", {0.04}, "0.0"},
        {"{:.1f}", {-0.04}, "-0.0"},
        {"{:.1f}", {30}, "30.0"},
        {"{:.1f}", {1e20}, "100000000000000000000.0"},
        {"{:.1f}", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551616.0"},
        {"{:.1f}", {inf}, "inf"},
        {"{:.1f}", {-inf}, "-inf"},
        {"{:.1f}", {std::nan("")}, "nan"},
        {"{:.1f}", {"1.5"}, std::nullopt},
        // "{}": texts as they are, whole numbers in decimal, fractions in shortest form.
        {"{}", {12.34}, "12.34"},
        {"{}", {30.0}, "30.0"},
        {"{}", {1e16}, "1e+16"},
        {"{}", {1e15}, "1000000000000000.0"},
        {"{}", {0.0001}, "0.0001"},
        {"{}", {0.00001}, "1e-05"},
        {"{}", {1.5f}, "1.5"},
        {"{}", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"{}", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
        {"{}", {"\u00E9t\u00E9 \U0001F4C1"}, "\u00E9t\u00E9 \U0001F4C1"},
        // Structure of the pattern.
        {"a{}b{}c", {1, 2}, "a1b2c"},
        {"{{{}}}", {7}, "{7}"},
        {"no fields", {1}, "no fields"},
        {"{}{}", {1}, std::nullopt},
        {"lone } brace", {1}, std::nullopt},
        {"open {", {1}, std::nullopt},
        {"{0}", {1}, std::nullopt},
        {"{name}", {1}, std::nullopt},
        {"{:.2f}", {1}, std::nullopt},
    };
    for (const FillCase& c : cases) {
        // The result is an optional, so a pattern that fails compares equal to std::nullopt.
        EXPECT_EQ(fill_placeholders(c.pattern, c.args), c.expected) << c.pattern;
    }
}

}  // namespace
}  // namespace brisvane
