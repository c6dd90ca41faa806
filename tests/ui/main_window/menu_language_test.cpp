// The menu bar, the update check against a loopback vendor service, the about and first-run
// dialog, and switching language and theme in place.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "i18n/languages.h"
#include "i18n/tr.h"

namespace brisvane::testing {
namespace {

using namespace std::chrono_literals;

// Exact text a manual check shows when the reply announces no version; the test expects it
// unchanged, including the running version v1.2.2 that the window title test below also expects.
const std::string kUpToDate = "You are currently on the latest version (v1.2.2).";

// One vendor reply, with what the start-up check and the later manual check are expected to make
// of it; up_to_date_box is true exactly when done is true and no version is announced.
struct UpdateCase {
    const char* name;
    int status;
    const char* body;
    // The version is taken from the reply as it stands, with no comparison: "1.0.0" is announced
    // although older, and WithTheLeadingV expects "v1.2.2" announced with a further "v" in front.
    const char* notice_version;  // nullptr: no notice
    bool up_to_date_box;         // a manual check says the version is current
    bool done;                   // the reply counts as read
    // Lets gtest print a failing case by its name rather than by its raw bytes.
    friend void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }
};

// The plain TEST_F cases below share this fixture and never call GetParam.
class UpdateCheck : public AppTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateCheck, StartCheckAndManualCheck) {
    const UpdateCase& c = GetParam();
    // The reply is set before start() so that the start-up check already gets it.
    set_vendor_reply(c.status, c.body);
    BrisvaneApp& app = start();
    // The start-up check: the notice only, never a box.
    answer_boxes();
    // For "1.3.0" this gives "⚡ New version v1.3.0 available! Click to download"; with no version
    // to announce it is empty, and the label must then be empty.
    const std::string notice =
        c.notice_version ? "⚡ New version v" + std::string(c.notice_version) + " available! Click to download" : "";
    // Waits until the check is marked done or the service has had two requests, at most 5 s,
    // because failing replies never set the flag; the extra 100 ms lets a late label update land
    // before the label is read.
    pump_until([&] { return app.state()._version_check_done.load() || vendor_requests() >= 2; }, 5s);
    pump_for(100ms);
    EXPECT_EQ(app.state()._version_check_done.load(), c.done);
    EXPECT_EQ(app.menu().test_widgets().lbl_update_notice->text(), notice);
    EXPECT_TRUE(boxes.empty());

    // The manual check gets the same reply: the notice must stay as it was, and unlike the
    // start-up check this one may show a box.
    app.check_updates_manual();
    pump_for(200ms);
    EXPECT_EQ(app.menu().test_widgets().lbl_update_notice->text(), notice);
    if (c.notice_version) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Notice");
        EXPECT_EQ(boxes[0].message, "New version v" + std::string(c.notice_version) +
                                        " found! Please visit official website to download.");
        // The announced version is also kept in the app state; the language test waits on it
        // before re-texting the notice.
        EXPECT_EQ(app.state().latest_detected_version, std::optional<std::string>(c.notice_version));
    } else if (c.up_to_date_box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].message, kUpToDate);
    } else {
        EXPECT_TRUE(boxes.empty()) << "a failed or unanswered check shows nothing";
    }
}

// The cases also fix the order of the keys: latest_version is read first, and version is used when
// latest_version is missing or empty. The last argument names each instance after its case, e.g.
// Replies/UpdateCheck.StartCheckAndManualCheck/NotFound.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateCheck,
    ::testing::Values(UpdateCase{"SameVersion", 200, R"({"latest_version": "1.2.2"})", nullptr, true, true},
                      UpdateCase{"NewerVersionOnlyInVersion", 200, R"({"version": "1.3.0"})", "1.3.0", false, true},
                      UpdateCase{"EmptyLatestFallsBackToVersion", 200, R"({"latest_version": "", "version": "1.4.0"})",
                                 "1.4.0", false, true},
                      UpdateCase{"OlderVersionIsAnnouncedToo", 200, R"({"latest_version": "1.0.0"})", "1.0.0", false,
                                 true},
                      UpdateCase{"WithTheLeadingV", 200, R"({"latest_version": "v1.2.2"})", "v1.2.2", false, true},
                      UpdateCase{"NoVersionKeys", 200, R"({"download_url": "x"})", nullptr, true, true},
                      UpdateCase{"NotFound", 404, "gone", nullptr, false, false},
                      UpdateCase{"MalformedReply", 200, "<html>not json", nullptr, false, false},
                      UpdateCase{"NotAnObject", 200, "[1, 2]", nullptr, false, false},
                      UpdateCase{"NoContent", 204, "", nullptr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheck, UnreachableServiceShowsNothing) {
    RefusedPort nobody;
    VendorService::Options vendor;
    // Points the vendor service at nobody, so the manual check never gets a reply and nothing may
    // be marked, shown or boxed.
    vendor.base_url = nobody.url();
    set_program_vendor_service(vendor);
    BrisvaneApp& app = start();
    answer_boxes();
    app.check_updates_manual();
    pump_for(300ms);
    EXPECT_FALSE(app.state()._version_check_done.load());
    EXPECT_EQ(app.menu().test_widgets().lbl_update_notice->text(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(UpdateCheck, UnforcedCheckAsksAgainOnlyAfterAFailure) {
    set_vendor_reply(404, "");
    BrisvaneApp& app = start();
    pump_for(300ms);
    std::size_t before = vendor_requests();
    // Both flags false make an unforced check. The count is read right after the call with no
    // pumping, so the request must already have reached the service when the call returns.
    app._async_check_version_update(false, false);
    EXPECT_EQ(vendor_requests(), before + 1);

    set_vendor_reply(200, R"({"latest_version": "1.2.2"})");
    // Once this reply has been read, the done flag is set, and a further unforced check must send
    // nothing.
    app._async_check_version_update(false, false);
    EXPECT_TRUE(app.state()._version_check_done.load());
    before = vendor_requests();
    app._async_check_version_update(false, false);
    EXPECT_EQ(vendor_requests(), before) << "a check that succeeded is not repeated";
}

TEST_F(UpdateCheck, NoticeOpensTheDownloadPageOnceAVersionWasFound) {
    // The first reply names the running version, so the label stays empty and a click on it must
    // open nothing.
    set_vendor_reply(200, R"({"latest_version": "1.2.2", "download_url": "https://dl.example/get"})");
    BrisvaneApp& app = start();
    pump_for(200ms);
    // Synthesises a left click on the label's Tk path; update() then runs its binding.
    tk_->call({"event", "generate", app.menu().test_widgets().lbl_update_notice->path(), "<Button-1>"});
    tk_->update();
    EXPECT_TRUE(opened_urls.empty()) << "the empty label does nothing";

    // This reply has no download_url, yet the click below opens the address from the first reply,
    // so the address read earlier is kept.
    set_vendor_reply(200, R"({"latest_version": "2.0.0"})");
    answer_boxes();
    app.check_updates_manual();
    // The box shows that the manual reply has been handled before the label is clicked.
    pump_until([&] { return !boxes.empty(); });
    tk_->call({"event", "generate", app.menu().test_widgets().lbl_update_notice->path(), "<Button-1>"});
    tk_->update();
    ASSERT_EQ(opened_urls.size(), 1u);
    EXPECT_EQ(opened_urls[0], "https://dl.example/get");
    // Once a version is announced, the label also shows the hand cursor.
    EXPECT_EQ(tk_->call({app.menu().test_widgets().lbl_update_notice->path(), "cget", "-cursor"}), "hand2");
}

TEST_F(UpdateCheck, ManualCheckSendsItsEvent) {
    BrisvaneApp& app = start();
    answer_boxes();
    app.check_updates_manual();
    pump_for(100ms);
    // Waits up to 10 s until the telemetry sender has nothing queued, so that every event has
    // reached the loopback telemetry service.
    ASSERT_TRUE(program_telemetry_sender()->wait_idle(10s));
    bool found = false;
    // Other events may be sent as well, so every request is searched, and only the first event of
    // each body is looked at.
    for (const auto& r : telemetry_->requests()) {
        const Json body = Json::parse(r.body);
        if (body["events"][0]["name"] == "click_check_update") {
            found = true;
            EXPECT_EQ(body["events"][0]["params"]["source"], "menu_about");
        }
    }
    EXPECT_TRUE(found);
}

using Menu = AppTest;

TEST_F(Menu, AboutMenuHoldsItsThreeCommands) {
    BrisvaneApp& app = start();
    // The bar holds a single cascade, About, and it is the root window's -menu.
    EXPECT_EQ(app.menu().test_widgets().menu_bar->entry_count(), 1);
    EXPECT_EQ(app.menu().test_widgets().menu_bar->entry_label(0), "About");
    EXPECT_EQ(tk_->call({".", "cget", "-menu"}), app.menu().test_widgets().menu_bar->path());
    const std::string dropdown = tk_->call({app.menu().test_widgets().menu_bar->path(), "entrycget", "0", "-menu"});
    // With tear-off off, index 0 is the first command rather than a tear-off line, so the labels
    // below start at 0.
    EXPECT_EQ(tk_->call({dropdown, "cget", "-tearoff"}), "0");
    EXPECT_EQ(tk_->call({dropdown, "entrycget", "0", "-label"}), "ℹ️ About Brisvane");
    EXPECT_EQ(tk_->call({dropdown, "entrycget", "1", "-label"}), "Check for Updates");
    EXPECT_EQ(tk_->call({dropdown, "entrycget", "2", "-label"}), "Support");
    answer_boxes();
    // Invoking entry 2 (Support) must open the support box with the version and SUPPORT_EMAIL.
    tk_->call({dropdown, "invoke", "2"});
    pump_until([&] { return !boxes.empty(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Customer Support & Help");
    EXPECT_EQ(boxes[0].message, std::string("Brisvane v1.2.2\nSupport: ") + SUPPORT_EMAIL);
}

using AboutDialog = AppTest;

TEST_F(AboutDialog, NormalFormClosesAndOpensAnew) {
    BrisvaneApp& app = start();
    app.show_about_dialog();
    auto first = app.menu().about_window_instance();
    ASSERT_TRUE(first);
    ASSERT_TRUE(pump_until([&] { return first->is_mapped(); }));
    EXPECT_EQ(first->title(), "About Brisvane");
    // Tk gives geometry as "580x500+X+Y"; the first seven characters compare only the size.
    EXPECT_EQ(first->geometry().substr(0, 7), "580x500");
    // "0 0" means neither width nor height can be resized.
    EXPECT_EQ(tk_->call({"wm", "resizable", first->path()}), "0 0");
    EXPECT_TRUE(first->topmost());
    app.show_about_dialog();
    // A second call while the window is open reuses it and makes no new one.
    EXPECT_EQ(app.menu().about_window_instance(), first);

    // The text box holds the about text, read-only.
    std::shared_ptr<tk::TextBox> text;
    std::shared_ptr<tk::Button> close;
    // Searches the dialog's direct children; if there are several of a kind, the last one found is
    // kept.
    for (const auto& child : first->children()) {
        if (auto t = std::dynamic_pointer_cast<tk::TextBox>(child)) text = t;
        if (auto b = std::dynamic_pointer_cast<tk::Button>(child)) close = b;
    }
    ASSERT_TRUE(text && close);
    // "end-1c" leaves out the newline that a Tk text widget always holds at its end.
    const std::string about = text->get("1.0", "end-1c");
    // rfind at position 0 is a prefix test: the text must begin with the privacy heading.
    EXPECT_EQ(about.rfind("【Privacy & Telemetry Policy】\n", 0), 0u);
    EXPECT_NE(
        about.find(std::string("Official Website: ") + OFFICIAL_DOMAIN + "\nSupport Email: " + SUPPORT_EMAIL +
                   "\n\n【Third-Party Open Source Licenses】\n1. aria2 - GNU General Public License v2.0 (GPLv2)\n"),
        std::string::npos);
    EXPECT_NE(about.back(), '\n');
    EXPECT_TRUE(about.ends_with("\n9. simdjson - Apache License 2.0")) << about;
    // Long lines wrap between words: a display line that does not begin a line of the text
    // follows a blank.
    int wrapped = 0;
    // Walks the display lines from "1.0", each step moving one display line down and to its start,
    // and stops when the index no longer advances.
    for (std::string at = "1.0";;) {
        const std::string next = text->index(at + " + 1 display lines display linestart");
        if (tk_->call({text->text_path(), "compare", next, "<=", at}) == "1") break;  // the last one
        // An index not ending in ".0" starts a display line in the middle of a text line, i.e. a
        // wrap; for "3.57" the character at 3.56 must be a blank.
        if (!next.ends_with(".0")) {
            ++wrapped;
            EXPECT_EQ(text->get(next + " - 1c", next), " ") << next << ": " << text->get(next, next + " lineend");
        }
        at = next;
    }
    // At least one wrap must be seen, so the check inside the loop really ran.
    EXPECT_GT(wrapped, 0);
    EXPECT_EQ(text->state(), "disabled");
    EXPECT_EQ(close->text(), "Close");
    close->invoke();
    // Close destroys the window, so the next call must build a new one.
    EXPECT_FALSE(first->exists());
    app.show_about_dialog();
    EXPECT_NE(app.menu().about_window_instance(), first);
}

struct AcceptCase {
    const char* name;
    bool tick;
    bool accepted;
    friend void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }
};

class FirstRun : public AppTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(FirstRun, AcceptingRemembersTheTermsOnlyWithTheBoxTicked) {
    // Only the language is set, with no terms flag, so the about window opens by itself in its
    // first-run form; the wait allows 3 s.
    BrisvaneApp& app = start(Json{{"language", "en_US"}});
    ASSERT_TRUE(pump_until([&] { return app.menu().about_window_instance() != nullptr; }, 3s));
    auto dialog = app.menu().about_window_instance();
    // About from the menu while the first-run form is open raises it and keeps its form.
    app.show_about_dialog(false);
    EXPECT_EQ(app.menu().about_window_instance(), dialog);
    std::shared_ptr<tk::CheckBox> box;
    std::shared_ptr<tk::Button> accept;
    for (const auto& child : dialog->children()) {
        if (auto c = std::dynamic_pointer_cast<tk::CheckBox>(child)) box = c;
        if (auto b = std::dynamic_pointer_cast<tk::Button>(child)) accept = b;
    }
    ASSERT_TRUE(box && accept);
    // The terms box starts unticked.
    EXPECT_EQ(box->get(), 0);
    EXPECT_EQ(accept->text(), "Accept & Get Started");
    if (GetParam().tick) box->toggle();
    accept->invoke();
    EXPECT_FALSE(dialog->exists());
    // A missing key reads as false, so NotTicked passes whether or not the flag is written.
    EXPECT_EQ(saved_settings().value("first_time_terms_accepted", false), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Choices, FirstRun,
                         ::testing::Values(AcceptCase{"Ticked", true, true}, AcceptCase{"NotTicked", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

using Language = AppTest;

TEST_F(Language, ChangeRetextsInPlaceAndIsSaved) {
    set_vendor_reply(200, R"({"latest_version": "9.9.9"})");
    BrisvaneApp& app = start();
    // Waits for the 9.9.9 announcement so that the notice holds text to re-translate.
    ASSERT_TRUE(pump_until([&] { return app.state().latest_detected_version.has_value(); }));
    pump_for(50ms);
    const auto old_menu = app.menu().test_widgets().menu_bar;
    // Tk paths identify widgets: the same paths after the change mean the same widgets.
    const std::vector<std::string> paths = {
        app.profile_editor().test_widgets().lbl_prof_name->path(), app.sync_view().test_widgets().btn_sync->path(),
        app.language_theme().test_widgets().opt_lang->path(), app.log_panel().test_widgets().txt_log_view->path()};
    // The ASSERT stops the test if the list holds another label at this index.
    const int index = 5;  // 日本語
    ASSERT_EQ(app.language_theme().test_widgets().opt_lang->values()[index], "日本語");
    app.language_theme().test_widgets().opt_lang->choose(index);
    // update() lets the change handler's work run before anything is read.
    tk_->update();

    EXPECT_EQ(app.state().curr_lang, "ja_JP");
    EXPECT_EQ(saved_settings()["language"], "ja_JP");
    EXPECT_EQ(app.window().title(), "Brisvane v1.2.2");
    // The menu bar is the only part rebuilt: a new object, and the old one destroyed.
    EXPECT_NE(app.menu().test_widgets().menu_bar, old_menu);
    EXPECT_FALSE(old_menu->exists());
    EXPECT_EQ(app.menu().test_widgets().menu_bar->entry_label(0), tr("ja_JP", "menu_about"));
    const std::vector<std::pair<std::string, std::string>> texts = {
        {app.profile_editor().test_widgets().lbl_prof_name->text(), "profile_name"},
        {app.profile_editor().test_widgets().lbl_local->text(), "local_storage"},
        {app.profile_editor().test_widgets().btn_hist->text(), "history"},
        {app.profile_editor().test_widgets().btn_del_profile->text(), "del_account"},
        {app.speed_panel().test_widgets().lbl_unit->text(), "unit_text"},
        {app.speed_panel().test_widgets().btn_adv->text(), "btn_adv_settings"},
        {app.log_panel().test_widgets().btn_expand_log->text(), "log_expand"},
        {app.log_panel().test_widgets().btn_toggle_log->text(), "btn_log_window"},
        {app.sync_view().test_widgets().btn_sync->text(), "sync_paused"}};
    // Each text must equal its key's ja_JP translation, and a failure names the key.
    for (const auto& [shown, key] : texts) EXPECT_EQ(shown, tr("ja_JP", key)) << key;
    // The notice is rendered anew from its key, with the detected version as argument.
    EXPECT_EQ(app.menu().test_widgets().lbl_update_notice->text(), tr("ja_JP", "bottom_update_notice", "9.9.9"));
    // The log panel title is expected to stay in English.
    EXPECT_EQ(app.log_panel().test_widgets().lbl_log_title->text(), "📋 Pipeline Live Logs");
    // The entry shows a placeholder, yet get() must return no text.
    EXPECT_EQ(app.profile_editor().test_widgets().entry_url->get(), "") << "the placeholder is no content";
    EXPECT_EQ(app.speed_panel().test_widgets().tooltip_limit->text(), tr("ja_JP", "speed_tooltip"));
    // Nothing was rebuilt but the menu bar.
    const std::vector<std::string> after = {
        app.profile_editor().test_widgets().lbl_prof_name->path(), app.sync_view().test_widgets().btn_sync->path(),
        app.language_theme().test_widgets().opt_lang->path(), app.log_panel().test_widgets().txt_log_view->path()};
    EXPECT_EQ(after, paths);
    EXPECT_EQ(app.language_theme().test_widgets().opt_lang->get(), "日本語");
}

TEST_F(Language, RunningSyncReadsAsRunningAndAnUnsetNoticeStaysEmpty) {
    BrisvaneApp& app = start();
    pump_for(100ms);
    app.state().auto_sync_active = true;
    // Passing the label of the language already in use still re-texts the widgets and saves the
    // setting.
    app.on_language_changed("English");
    // With auto sync active, the sync button must read as running after the re-text.
    EXPECT_EQ(app.sync_view().test_widgets().btn_sync->text(), tr("en_US", "sync_running"));
    // No version was announced, so the re-text must leave the notice empty.
    EXPECT_EQ(app.menu().test_widgets().lbl_update_notice->text(), "");
    EXPECT_EQ(saved_settings()["language"], "en_US") << "the language in use is saved again";
}

TEST_F(Language, ThemeToggleSwitchesTheAppearanceAndIsSaved) {
    // The terms flag keeps the first-run window away; the theme starts Dark, and each press flips
    // appearance, state and saved setting together.
    BrisvaneApp& app = start(Json{{"first_time_terms_accepted", true}, {"theme", "Dark"}});
    app.language_theme().test_widgets().btn_theme_toggle->invoke();
    EXPECT_EQ(tk_->appearance_mode(), "Light");
    EXPECT_EQ(app.state().curr_theme, "Light");
    EXPECT_EQ(saved_settings()["theme"], "Light");
    app.language_theme().test_widgets().btn_theme_toggle->invoke();
    EXPECT_EQ(tk_->appearance_mode(), "Dark");
    EXPECT_EQ(saved_settings()["theme"], "Dark");
}

}  // namespace
}  // namespace brisvane::testing
