// Run once per display language: CTest starts this program with LC_ALL set, which is how Wine
// chooses the user's interface language for a process (on Windows it is the account's display
// language). Each run checks the whole chain from the system call to the language code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "i18n/languages.h"
#include "platform/ui_language.h"

namespace brisvane::test {
namespace {

struct DisplayLanguage {
    const char* lc_all;
    const char* ui_locale;       // user_ui_locale_name()
    const char* default_locale;  // default_locale_name()
    const char* code;            // detect_system_language()
};

constexpr DisplayLanguage LANGUAGES[] = {
    {"pt_PT.UTF-8", "pt-PT", "pt_PT", "pt_BR"}, {"zh_HK.UTF-8", "zh-HK", "zh_HK", "zh_TW"},
    {"zh_SG.UTF-8", "zh-SG", "zh_SG", "zh_CN"}, {"ja_JP.UTF-8", "ja-JP", "ja_JP", "ja_JP"},
    {"uk_UA.UTF-8", "uk-UA", "uk_UA", "uk_UA"}, {"es_MX.UTF-8", "es-MX", "es_MX", "es_ES"},
    {"fr_FR.UTF-8", "fr-FR", "fr_FR", "en_US"}, {"en_GB.UTF-8", "en-GB", "en_GB", "en_US"},
};

TEST(WindowsDisplayLanguage, DetectedFromTheUsersInterfaceLanguage) {
    const char* lc_all = std::getenv("LC_ALL");
    ASSERT_NE(lc_all, nullptr) << "run by CTest with LC_ALL set";
    for (const auto& language : LANGUAGES) {
        if (std::string(lc_all) != language.lc_all) continue;
        EXPECT_EQ(platform::user_ui_locale_name(), language.ui_locale);
        EXPECT_EQ(platform::default_locale_name(), language.default_locale);
        EXPECT_EQ(detect_system_language(), language.code);
        return;
    }
    FAIL() << "no expectation for LC_ALL=" << lc_all;
}

}  // namespace
}  // namespace brisvane::test
