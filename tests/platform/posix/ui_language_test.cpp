/*
 * Checks how user_ui_locale_name and default_locale_name pick a locale name from LC_ALL,
 * LC_MESSAGES, LC_CTYPE and LANG.
 */
#include "platform/ui_language.h"

#include "env_fixture.h"

namespace brisvane::platform {
namespace {

using UiLanguage = testing_support::TempHomeTest;

TEST_F(UiLanguage, FromTheEnvironment) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lc_ctype;
        const char* lang;
        const char* ui;
        const char* def;
    };
    // In the third row, LC_MESSAGES "ja_JP.eucJP" gives the UI "ja_JP" with its codeset dropped,
    // and LC_CTYPE "de_DE" gives the default. A non-empty LC_ALL wins over everything, and "C"
    // there gives "" for both even though LC_MESSAGES is set.
    const Case cases[] = {
        {"", "", "", "pt_PT.UTF-8", "pt_PT", "pt_PT"},
        {"", "", "", "sr_RS.UTF-8@latin", "sr_RS", "sr_RS"},
        {"", "ja_JP.eucJP", "de_DE", "en_US", "ja_JP", "de_DE"},
        {"zh_HK", "ja_JP", "de_DE", "en_US", "zh_HK", "zh_HK"},
        {"C", "ja_JP", "", "en_US", "", ""},
        {"", "", "", "POSIX", "", ""},
        {"", "", "", "C.UTF-8", "", ""},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // An empty string leaves the variable set but empty, and the cases expect it to be skipped
        // like an unset one.
        setenv("LC_ALL", c.lc_all, 1);
        setenv("LC_MESSAGES", c.lc_messages, 1);
        setenv("LC_CTYPE", c.lc_ctype, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(user_ui_locale_name(), c.ui) << c.lc_all << "|" << c.lc_messages << "|" << c.lang;
        EXPECT_EQ(default_locale_name(), c.def) << c.lc_all << "|" << c.lc_ctype << "|" << c.lang;
    }
}

}  // namespace
}  // namespace brisvane::platform
