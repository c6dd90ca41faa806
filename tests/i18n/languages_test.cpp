/*
 * Tests the language tables and lookups: between display labels and codes, from a locale name to a
 * supported code, and, on POSIX, from the locale environment variables. In every case shown here,
 * an unknown or empty input gives en_US or English.
 */
#include "i18n/languages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace brisvane {
namespace {

TEST(Languages, LabelsAndCodes) {
    EXPECT_EQ(LANGUAGE_LABELS.front().first, "zh_TW");
    EXPECT_EQ(LANGUAGE_LABELS.back().second, "Українська");
    // Labels match without regard to case ("english"), while an unlisted label such as "Français"
    // gives en_US.
    const std::pair<const char*, const char*> from_label[] = {
        {"English", "en_US"},   {"Русский", "ru_RU"}, {"english", "en_US"},  {"繁體中文", "zh_TW"},
        {"Português", "pt_BR"}, {"", "en_US"},        {"Français", "en_US"},
    };
    for (const auto& [label, code] : from_label) EXPECT_EQ(get_code_from_label(label), code) << label;
    const std::pair<const char*, const char*> from_code[] = {
        {"ko_KR", "한국어"},
        {"fr_FR", "English"},
        {"", "English"},
        {"en_us", "English"},
    };
    for (const auto& [code, label] : from_code) EXPECT_EQ(get_label_from_code(code), label) << code;
    // The round trip over every entry shows that no two codes share a label.
    for (const auto& [code, label] : LANGUAGE_LABELS) EXPECT_EQ(get_code_from_label(get_label_from_code(code)), code);
}

TEST(Languages, LocaleNameRules) {
    // Region decides Chinese: TW, HK and MO give traditional, CN and SG give simplified, and a
    // bare "zh" or a script subtag is not recognised. Other languages map on the language part for
    // any region (pt_PT to pt_BR, ru_UA to ru_RU), with either separator and any case ("PT-pt").
    const std::pair<const char*, const char*> cases[] = {
        {"zh-TW", "zh_TW"}, {"zh_HK", "zh_TW"},      {"zh-MO", "zh_TW"}, {"zh_CN", "zh_CN"}, {"zh-SG", "zh_CN"},
        {"zh", "en_US"},    {"zh-Hant-TW", "en_US"}, {"pt_PT", "pt_BR"}, {"PT-pt", "pt_BR"}, {"es-MX", "es_ES"},
        {"ms_BN", "ms_MY"}, {"en_GB", "en_US"},      {"fr_FR", "en_US"}, {"de-DE", "en_US"}, {"ja", "ja_JP"},
        {"ko-KR", "ko_KR"}, {"id_ID", "id_ID"},      {"ru_UA", "ru_RU"}, {"uk", "uk_UA"},    {"", "en_US"},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(language_from_locale_name(name), code) << name;
}

#ifndef _WIN32
// The POSIX stand-in reads LC_ALL, LC_MESSAGES and LANG.
TEST(Languages, DetectFromTheEnvironment) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* code;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty value is skipped. The
    // encoding and @modifier are stripped. "C" in LC_ALL or "POSIX" in LANG gives en_US, even
    // though LANG holds ru_RU in the first such case.
    const Case cases[] = {
        {"", "", "pt_PT.UTF-8", "pt_BR"},
        {"", "ja_JP.UTF-8", "de_DE.UTF-8", "ja_JP"},
        {"zh_HK.UTF-8@x", "ja_JP", "de_DE", "zh_TW"},
        {"C", "", "ru_RU", "en_US"},
        {"", "", "", "en_US"},
        {"", "", "POSIX", "en_US"},
        {"", "", "fr_FR", "en_US"},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        setenv("LC_MESSAGES", c.lc_messages, 1);
        setenv("LANG", c.lang, 1);
        // Removes any LC_CTYPE in the test environment so it cannot affect the result.
        unsetenv("LC_CTYPE");
        EXPECT_EQ(detect_system_language(), c.code) << c.lc_all << "|" << c.lc_messages << "|" << c.lang;
    }
    // Clears the variables so later tests do not see the last case's locale.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}
#endif

}  // namespace
}  // namespace brisvane
