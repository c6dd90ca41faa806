// The language of a first start follows the system's (this program runs with LC_ALL=ja_JP.UTF-8),
// and a stored language wins over it.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "i18n/tr.h"

namespace brisvane::testing {
namespace {

using SystemLanguage = AppTest;

TEST_F(SystemLanguage, FirstStartSpeaksTheSystemLanguage) {
    BrisvaneApp& app = start(std::nullopt);
    EXPECT_EQ(app.state().curr_lang, "ja_JP");
    EXPECT_EQ(app.language_theme().test_widgets().opt_lang->get(), "日本語");
    EXPECT_EQ(app.menu().test_widgets().menu_bar->entry_label(0), tr("ja_JP", "menu_about"));
    EXPECT_EQ(app.profile_editor().test_widgets().btn_hist->text(), tr("ja_JP", "history"));
    EXPECT_EQ(app.window().title(), "Brisvane v1.2.2");
}

TEST_F(SystemLanguage, StoredLanguageWins) {
    BrisvaneApp& app = start(Json{{"language", "uk_UA"}, {"first_time_terms_accepted", true}});
    EXPECT_EQ(app.state().curr_lang, "uk_UA");
    EXPECT_EQ(app.language_theme().test_widgets().opt_lang->get(), "Українська");
}

}  // namespace
}  // namespace brisvane::testing
