/*
 * Checks the chain from a Windows language identifier to a locale name, and from that name to one
 * of the eleven interface codes, with en_US taking everything else. It also checks that unknown
 * identifiers give an empty name and the form of the default locale name.
 */
#include "platform/ui_language.h"

#include <gtest/gtest.h>

#include "i18n/languages.h"
#include "platform/windows/language_id.h"

namespace brisvane::test {
namespace {

using platform::win::locale_name_for_language_id;

// One identifier with the locale name it must map to and the code chosen from that name.
struct IdCase {
    unsigned id;
    const char* locale_name;  // what the system's table gives
    const char* code;         // the interface language chosen from it
};

TEST(WindowsUiLanguage, LanguageIdentifiersMapToTheElevenCodes) {
    // Each of the eleven codes occurs; for example 0x0C04 gives zh-HK, then zh_TW, 0x0816 gives
    // pt-PT, then pt_BR, and fr-FR falls back to en_US.
    const IdCase cases[] = {
        {0x0404, "zh-TW", "zh_TW"},
        {0x0C04, "zh-HK", "zh_TW"},
        {0x1404, "zh-MO", "zh_TW"},
        {0x0804, "zh-CN", "zh_CN"},
        {0x1004, "zh-SG", "zh_CN"},
        {0x0409, "en-US", "en_US"},
        {0x0809, "en-GB", "en_US"},
        {0x0C0A, "es-ES", "es_ES"},
        {0x080A, "es-MX", "es_ES"},
        {0x0421, "id-ID", "id_ID"},
        {0x0411, "ja-JP", "ja_JP"},
        {0x0412, "ko-KR", "ko_KR"},
        {0x043E, "ms-MY", "ms_MY"},
        {0x083E, "ms-BN", "ms_MY"},
        {0x0416, "pt-BR", "pt_BR"},
        {0x0816, "pt-PT", "pt_BR"},
        {0x0419, "ru-RU", "ru_RU"},
        {0x0422, "uk-UA", "uk_UA"},
        {0x040C, "fr-FR", "en_US"},
        {0x0407, "de-DE", "en_US"},
        // Neutral identifiers: a script part or a bare language is none of the eleven.
        {0x7C04, "zh-Hant", "en_US"},
        {0x0004, "zh-Hans", "en_US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale_name);
        std::string name = locale_name_for_language_id(c.id);
        EXPECT_EQ(name, c.locale_name);
        // The code comes from the name that was returned, not from the expected one, so both steps
        // are tested together.
        EXPECT_EQ(language_from_locale_name(name), c.code);
    }
}

TEST(WindowsUiLanguage, UnknownIdentifierGivesNoName) {
    // An identifier with no table entry gives an empty name instead of throwing.
    EXPECT_EQ(locale_name_for_language_id(0xFFFF), "");
}

TEST(WindowsUiLanguage, DefaultLocaleNameHasLanguageAndCountry) {
    std::string name = platform::default_locale_name();
    ASSERT_FALSE(name.empty());
    // Unlike an LC_ALL value such as pt_PT.UTF-8, the name carries no code page, only
    // language_country.
    EXPECT_EQ(name.find('.'), std::string::npos) << "no code page: " << name;
    EXPECT_NE(name.find('_'), std::string::npos) << name;
}

}  // namespace
}  // namespace brisvane::test
