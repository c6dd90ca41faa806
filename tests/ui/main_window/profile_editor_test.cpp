// The connection-profile editor through its real widgets: the tab strip, the form, add, delete,
// save, the folder chooser and scrolling; the settings file after each step; and scan threads
// copying the profile list while the user edits.
#include "ui/main_window/profile_editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app_fixture.h"
#include "base/utf8_path.h"
#include "foundation/settings.h"
#include "i18n/languages.h"
#include "ui/dialogs/palette.h"

namespace brisvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A profile as the settings file stores it, with six keys; user, password and local folder start
// empty and the remote folder at "/".
Json profile(const std::string& name, const std::string& url = "", const std::string& remote = "/") {
    return Json{{"name", name},   {"webdav_url", url},       {"username", ""},
                {"password", ""}, {"remote_folder", remote}, {"local_download_path", ""}};
}

// A profile of the settings file as the program reads it.
ProfileRecord record_of(const Json& map) {
    // Expectations go through the program's own loading and normalising, so they can be written in
    // stored form and compared by == with stored_profiles().
    return sanitize_profile_data(profile_from_json(map));
}

// What a profile holds, its password told only by whether it is empty.
std::string shape(const ProfileRecord& p) {
    // Used only in failure messages: members is printed as its JSON dump, and the password only as
    // present or not, so a failing case never prints it.
    return p.members.dump() + " " + p.name + "|" + p.webdav_url + "|" + p.username + "|" +
           (p.password.empty() ? "no password" : "a password") + "|" + p.remote_folder + "|" + p.local_download_path;
}

// The names and server addresses of a profile list.
std::string names_and_urls(const std::vector<ProfileRecord>& profiles) {
    std::string out;
    // Profiles A and B with no URL give "A ;B ;".
    for (const auto& p : profiles) out += p.name + " " + p.webdav_url + ";";
    return out;
}

// The terms flag keeps the first-run dialog from covering the editor, and en_US fixes the texts
// compared. active_index is stored as given, even when it is no valid index.
Json settings_with(Json profiles, Json active_index = 0) {
    return Json{{"first_time_terms_accepted", true},
                {"language", "en_US"},
                {"active_profile_index", std::move(active_index)},
                {"profiles", std::move(profiles)}};
}

// Fixture for the editor tests: starts the app with a given profile list, answers every dialog the
// app opens, and keeps what the boxes said in shown.
class Editor : public AppTest {
protected:
    // One message box as it appeared: its icon name, title and text.
    struct ShownBox {
        std::string icon, title, message;
    };

    BrisvaneApp& start_with(Json profiles, Json active_index = 0) {
        // The dialog watcher is started right after the app, before any test step can open a box.
        BrisvaneApp& app = start(settings_with(std::move(profiles), std::move(active_index)));
        watch_dialogs();
        return app;
    }

    // Answers each message box as it opens (a question with `question_answer`, any other box with
    // its only button) and each folder chooser (with `chosen_folder`, or by cancelling), and
    // records the boxes.
    void watch_dialogs() {
        // Polls every 2 ms. The buttons the tests invoke wait on a box or chooser, and this timer
        // is what answers it while they wait.
        tk_->after(2, [this] {
            if (const auto box = tk::testing::open_message_box(*tk_)) {
                shown.push_back({box->icon, box->title, box->message});
                // box->asks tells a question from a notice: a question gets question_answer, and
                // any other box gets "ok".
                tk::testing::press_message_box_button(*tk_, box->asks ? question_answer : std::string("ok"));
            } else if (chosen_folder) {
                // Tk's own chooser takes a typed folder at the second OK: this runs until it closes.
                tk::testing::choose_folder_in_chooser(*tk_, *chosen_folder);
            } else if (tk::testing::cancel_folder_chooser(*tk_)) {
                // Only a chooser that was open and got cancelled is counted.
                ++cancelled_choosers;
            }
            // Re-arms itself, so dialogs are watched for the rest of the test.
            watch_dialogs();
        });
    }

    std::vector<std::string> tabs() {
        std::vector<std::string> out;
        // The tab texts, in strip order.
        for (const auto& tab : app_->profile_editor().test_widgets().profile_buttons) out.push_back(tab->text());
        return out;
    }
    // The positions of the highlighted tabs.
    std::vector<std::size_t> highlighted() {
        std::vector<std::size_t> out;
        // A tab counts as highlighted when its foreground colour equals COLOR_CARD_RUNNING_BORDER;
        // the strip test expects a light/dark grey pair on the others.
        for (std::size_t i = 0; i < app_->profile_editor().test_widgets().profile_buttons.size(); ++i)
            if (app_->profile_editor().test_widgets().profile_buttons[i]->options().fg_color ==
                tk::Color(COLOR_CARD_RUNNING_BORDER))
                out.push_back(i);
        return out;
    }
    std::vector<std::string> form() {
        // Same order as fill_form and SaveCase::typed: name, URL, user, password, remote folder,
        // local folder.
        return {app_->profile_editor().test_widgets().entry_prof_name->get(),
                app_->profile_editor().test_widgets().entry_url->get(),
                app_->profile_editor().test_widgets().entry_user->get(),
                app_->profile_editor().test_widgets().entry_pass->get(),
                app_->profile_editor().test_widgets().entry_remote->get(),
                app_->profile_editor().test_widgets().entry_local->get()};
    }
    void fill_form(const std::vector<std::string>& texts) {
        const std::vector<tk::Entry*> all = {app_->profile_editor().test_widgets().entry_prof_name.get(),
                                             app_->profile_editor().test_widgets().entry_url.get(),
                                             app_->profile_editor().test_widgets().entry_user.get(),
                                             app_->profile_editor().test_widgets().entry_pass.get(),
                                             app_->profile_editor().test_widgets().entry_remote.get(),
                                             app_->profile_editor().test_widgets().entry_local.get()};
        // Each entry is emptied and then given its text at position 0, blanks included, so texts
        // must hold at least six entries.
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i]->clear();
            all[i]->insert(0, texts[i]);
        }
    }
    // A click of the pointer on a widget, through Tk's event bindings.
    void click(tk::Widget& widget) {
        // The first update finishes pending layout so the widget is placed. The press and release
        // then land at 5,5 inside it, and the second update runs the bindings they trigger.
        tk_->update();
        for (const char* event : {"<ButtonPress-1>", "<ButtonRelease-1>"})
            tk_->call({"event", "generate", widget.event_target(), event, "-x", "5", "-y", "5"});
        tk_->update();
    }
    // The profiles as the settings file holds them, read back as the program reads them.
    std::vector<ProfileRecord> stored_profiles() { return load_config().profiles(); }
    // Raw JSON, not a number, so stored values such as -1 or "x" compare as written.
    Json stored_index() { return saved_settings()["active_profile_index"]; }

    // Delete cases set "no" to keep the profile.
    std::string question_answer = "yes";
    // When set, each chooser that opens is given this folder; when empty, choosers are cancelled
    // and counted in cancelled_choosers.
    std::optional<std::string> chosen_folder;
    int cancelled_choosers = 0;
    std::vector<ShownBox> shown;
};

// ---- the strip and the form

TEST_F(Editor, StripShowsEveryProfileWithTheActiveOneHighlightedAndTheFormItsNormalisedCopy) {
    // Blanks around the URL, its trailing slash and a remote folder without a leading slash show
    // the normalising done on load.
    Json second = profile("Büro NAS", "  dav.example.com/ ", "docs/");
    second["username"] = "anna";
    second["password"] = "s3cret";
    second["local_download_path"] = "/data/büro";
    const Json settings = settings_with(Json::array({profile("Home"), second, profile("Cloud")}), 1);
    BrisvaneApp& app = start_with(settings["profiles"], 1);
    EXPECT_EQ(tabs(), (std::vector<std::string>{"Home", "Büro NAS", "Cloud"}));
    EXPECT_EQ(highlighted(), std::vector<std::size_t>{1});
    EXPECT_EQ(app.profile_editor().test_widgets().profile_buttons[0]->options().fg_color,
              tk::Color("#D5D8DC", "#3A3A3A"));
    EXPECT_EQ(form(), (std::vector<std::string>{"Büro NAS", "https://dav.example.com", "anna", "s3cret", "/docs",
                                                "/data/büro"}));
    EXPECT_EQ(tk_->call({app.profile_editor().test_widgets().entry_pass->event_target(), "cget", "-show"}), "*")
        << "the password is masked";
    // The file must still equal the settings dumped with a 4-space indent, so nothing rewrote it,
    // although the loaded profile differs from it.
    EXPECT_EQ(read_file("brisvane_config.json"), settings.dump(4)) << "showing a profile stores nothing";
    EXPECT_EQ(app.state().config_data.profiles()[1].webdav_url, "https://dav.example.com")
        << "the settings file's profiles are normalised as they are loaded";
}

struct IndexCase {
    const char* name;
    Json stored;
    std::size_t shown;
    friend void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }
};

class StoredIndex : public Editor, public ::testing::WithParamInterface<IndexCase> {};

// An index outside the list shows a profile of the list; the file keeps the stored value until the
// next save of a setting.
TEST_P(StoredIndex, OutsideTheListShowsAProfileOfIt) {
    start_with(Json::array({profile("A"), profile("B")}), GetParam().stored);
    EXPECT_EQ(highlighted(), std::vector<std::size_t>{GetParam().shown});
    // 'A' + shown names the expected profile: 0 gives "A" and 1 gives "B".
    EXPECT_EQ(form()[0], std::string(1, static_cast<char>('A' + GetParam().shown)));
    EXPECT_EQ(stored_index(), GetParam().stored);
    // A theme switch saves all settings, and with them the index actually in use.
    app_->on_theme_switch_changed("Light");  // any other setting saved
    EXPECT_EQ(stored_index(), Json(GetParam().shown));
}

// 5 and 2 lie past the end of a two-profile list and show the last profile; -1 and "x" show the
// first.
INSTANTIATE_TEST_SUITE_P(Editor, StoredIndex,
                         ::testing::Values(IndexCase{"PastTheEnd", 5, 1}, IndexCase{"AtTheEnd", 2, 1},
                                           IndexCase{"Negative", -1, 0}, IndexCase{"NotANumber", "x", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editor, ClickOnATabSelectsItRefillsTheFormAndSavesTheSelection) {
    start_with(Json::array({profile("A"), profile("B"), profile("C")}), 0);
    // Unsaved text, to show that selecting a tab drops it.
    fill_form({"typed", "typed.example", "u", "p", "/t", "/l"});
    click(*app_->profile_editor().test_widgets().profile_buttons[2]);
    EXPECT_EQ(highlighted(), std::vector<std::size_t>{2});
    EXPECT_EQ(form()[0], "C");
    EXPECT_EQ(stored_index(), 2);

    // Back again: what was typed is gone. A click on the active tab refills as well, and saves.
    click(*app_->profile_editor().test_widgets().profile_buttons[0]);
    // The typed text is gone: A's stored values come back, remote "/" included.
    EXPECT_EQ(form(), (std::vector<std::string>{"A", "", "", "", "/", ""}));
    fill_form({"typed", "", "", "", "", ""});
    // With the file removed, stored_index() can only read 0 if the click on the already active tab
    // writes the file anew.
    fs::remove("brisvane_config.json");
    click(*app_->profile_editor().test_widgets().profile_buttons[0]);
    EXPECT_EQ(form()[0], "A");
    EXPECT_EQ(stored_index(), 0);
    // Neither tab click shows a box.
    EXPECT_TRUE(shown.empty());
}

TEST_F(Editor, LanguageChangeKeepsTheTabsAndTheTypedForm) {
    start_with(Json::array({profile("A"), profile("B")}), 1);
    fill_form({"typed", "", "", "", "", ""});
    // The label for ja_JP is passed, as the language menu would pass it.
    app_->on_language_changed(get_label_from_code("ja_JP"));
    EXPECT_EQ(tabs(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(highlighted(), std::vector<std::size_t>{1});
    // The language change leaves the entries alone, so the unsaved name is still there.
    EXPECT_EQ(form()[0], "typed");
}

// ---- save

struct SaveCase {
    const char* name;
    std::vector<std::string> typed;  // name, URL, user, password, remote folder, local folder
    Json stored;                     // the record the file holds afterwards
    std::vector<std::string> form;   // the form afterwards
    std::string tab;                 // the tab's text afterwards
    std::vector<std::string> notes;  // what the log says of the saved profile, in order (parts of the lines)
    friend void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }
};

class Save : public Editor, public ::testing::WithParamInterface<SaveCase> {};

// Whatever the form holds is stored (as normalised) and the success box shows; what would keep
// the profile from being scanned is said in the log.
TEST_P(Save, StoresTheNormalisedFormAndSaysSo) {
    const SaveCase& c = GetParam();
    // A regular file named a-file, for the local folder cases that name it or a path inside it.
    std::ofstream("a-file") << "x";
    Json old = profile("Old name", "https://old.example", "/old");
    old["remote_dir"] = "/legacy";  // keys only the old record held go with it
    old["extra"] = 1;
    start_with(Json::array({profile("First"), old}), 1);
    fill_form(c.typed);
    // Captures only log lines written from the save on.
    LogCapture log;
    app_->profile_editor().test_widgets().btn_save_prof->invoke();
    // Record equality covers the password as read back from the file.
    EXPECT_TRUE(stored_profiles()[1] == record_of(c.stored))
        << shape(stored_profiles()[1]) << ": what was saved reads back (the password too)";
    EXPECT_TRUE(stored_profiles()[0] == record_of(profile("First"))) << "the other profile is untouched";
    // When a password was saved, its plain text must not appear anywhere in the file.
    const std::string password = c.stored["password"];
    if (!password.empty()) {
        EXPECT_EQ(read_file("brisvane_config.json").find(password), std::string::npos) << "stored protected";
    }
    // The form then shows URL and remote folder normalised, but the other four fields as typed,
    // blanks included.
    EXPECT_EQ(form(), c.form);
    EXPECT_EQ(tabs()[1], c.tab);
    EXPECT_EQ(highlighted(), std::vector<std::size_t>{1});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, "info");
    EXPECT_EQ(shown[0].title, "Success");
    // The message uses the stored, trimmed name, e.g. "[Home NAS] Settings saved!".
    EXPECT_EQ(shown[0].message, "[" + c.stored["name"].get<std::string>() + "] Settings saved!");

    std::vector<std::string> notes;
    // Only lines beginning "Profile [<tab text>]" count. Their number must match, so an extra note
    // fails, and each must contain its expected part in the listed order.
    for (const std::string& line : log.all_messages())
        if (line.rfind("Profile [" + c.tab + "]", 0) == 0) notes.push_back(line);
    ASSERT_EQ(notes.size(), c.notes.size()) << ::testing::PrintToString(notes);
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_NE(notes[i].find(c.notes[i]), std::string::npos) << notes[i];
    // Saving neither makes the local folder nor leaves a file whose name holds "check" in the
    // working folder.
    EXPECT_FALSE(fs::exists("dl")) << "nothing is made on the disk";
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find("check"), std::string::npos);
}

// A full profile record, with every field given.
Json record(const std::string& name, const std::string& url, const std::string& user, const std::string& password,
            const std::string& remote, const std::string& local) {
    return Json{{"name", name},         {"webdav_url", url},       {"username", user},
                {"password", password}, {"remote_folder", remote}, {"local_download_path", local}};
}

const std::string kLongPassword = [] {
    std::string p;
    // Indexing the literal picks bytes: its first ten are p, ä, $, ", \, ß, { and } (ä and ß two
    // bytes each). The 1000 bytes are therefore 100 whole rounds and stay valid UTF-8.
    for (int i = 0; p.size() < 1000; ++i) p += "pä$\"\\ß{}[]"[i % 10];
    return p;
}();

// The local folder as typed, stored unchanged whatever it names (the scan makes a missing one).
SaveCase local_folder_case(const char* name, const std::string& local, std::vector<std::string> notes) {
    return SaveCase{name,
                    {"P", "HTTPS://h", "", "", "/", local},
                    record("P", "HTTPS://h", "", "", "/", local),
                    {"P", "HTTPS://h", "", "", "/", local},
                    "P",
                    std::move(notes)};
}

INSTANTIATE_TEST_SUITE_P(
    Editor, Save,
    ::testing::Values(
        SaveCase{"SchemeAddedSlashesAndBlanksRemoved",
                 {"  Home NAS  ", "  dav.example.com/// ", " anna ", " pw ", " docs/sub// ", " dl "},
                 record("Home NAS", "https://dav.example.com", "anna", "pw", "/docs/sub", "dl"),
                 {"  Home NAS  ", "https://dav.example.com", " anna ", " pw ", "/docs/sub", " dl "},
                 "Home NAS",
                 {"the local folder \"dl\" does not exist yet; the next scan makes it"}},
        SaveCase{"EmptyNameKeepsTheStoredOneAndEmptyFieldsAreStoredAsTheyAre",
                 {"", "", "", "", "", ""},
                 record("Old name", "", "", "", "/", ""),
                 {"", "", "", "", "/", ""},
                 "Old name",
                 {"has no server address: scans skip it", "has no local folder: scans skip it"}},
        SaveCase{"NonAsciiAndEveryKindOfBlank",
                 {"\u3000Café 東京\t", "ＤＡＶ.例え.jp/フォルダ/", "用户\u00A0", "\u2003pässwörd🔑 ", "文件/",
                  "\nダウンロード "},
                 record("Café 東京", "https://ＤＡＶ.例え.jp/フォルダ", "用户", "pässwörd🔑", "/文件", "ダウンロード"),
                 {"\u3000Café 東京\t", "https://ＤＡＶ.例え.jp/フォルダ", "用户\u00A0", "\u2003pässwörd🔑 ", "/文件",
                  "\nダウンロード "},
                 "Café 東京",
                 {"\"ダウンロード\" does not exist yet"}},
        SaveCase{"LongPassword",
                 {"P", "http://h", "u", kLongPassword, "/", "."},
                 record("P", "http://h", "u", kLongPassword, "/", "."),
                 {"P", "http://h", "u", kLongPassword, "/", "."},
                 "P",
                 {}},
        local_folder_case("LocalFolderInsideAFile", "a-file/dl", {"a-file\" is a file, not a folder"}),
        local_folder_case("LocalFolderIsAFile", "a-file", {"it is a file, not a folder"}),
        local_folder_case("LocalFolderCannotBeMade", "/proc/no-such-folder/dl", {"no folder can be made there ("}),
        local_folder_case("LocalFolderCannotBeWritten", "/proc", {"it cannot be written ("})),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editor, SaveOfAProfileWithoutANameNamesItByItsPlace) {
    // A profile with no name key is shown as "WebDAV #" plus its 1-based place, and Save stores
    // that name.
    Json nameless = profile("x");
    nameless.erase("name");
    write_settings(settings_with(Json::array({profile("A"), nameless}), 1));
    // The settings are written to the file directly and start() gets none of its own, so the
    // watcher is started by hand.
    start(std::nullopt);
    watch_dialogs();
    EXPECT_EQ(tabs()[1], "WebDAV #2");
    app_->profile_editor().test_widgets().btn_save_prof->invoke();
    EXPECT_EQ(stored_profiles()[1].name, "WebDAV #2");
}

TEST_F(Editor, SettingsFileThatCannotBeWrittenIsReportedInsteadOfSuccess) {
    BrisvaneApp& app = start_with(Json::array({profile("A")}));
    const std::string before = read_file("brisvane_config.json");
    // The settings file's place is taken by a folder: the save fails.
    fs::rename("brisvane_config.json", "kept.json");
    // A folder now stands where the settings file goes, holding a file so that it is not empty,
    // and the save fails.
    fs::create_directory("brisvane_config.json");
    std::ofstream("brisvane_config.json/inside") << "x";
    fill_form({"B", "h.example", "", "", "/", ""});
    LogCapture log;
    app.profile_editor().test_widgets().btn_save_prof->invoke();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, "warning");
    EXPECT_EQ(shown[0].title, "Warning");
    // The box names the profile and begins with the failure text; the rest is the system's error,
    // so only the beginning is compared.
    EXPECT_EQ(shown[0].message.rfind("[B] Failed to save config: ", 0), 0u) << shown[0].message;
    EXPECT_EQ(log.count_starting_with("Failed to save config: "), 1u);
    // Memory and the tab keep the change, although the file was not written.
    EXPECT_EQ(app.state().config_data.profiles()[0].name, "B") << "the change stays in force for this run";
    EXPECT_EQ(tabs(), std::vector<std::string>{"B"});
    // The original file, moved aside, is unchanged byte for byte.
    EXPECT_EQ(read_file("kept.json"), before);
}

// ---- add and delete

TEST_F(Editor, AddNamesTheNewProfileByTheCountAndSelectsIt) {
    start_with(Json::array({profile("A"), profile("B"), profile("C")}), 0);
    fill_form({"typed", "", "", "", "", ""});
    app_->profile_editor().test_widgets().btn_add_profile->invoke();
    // The new name is "WebDAV #" plus the count after adding, so three profiles give "WebDAV #4";
    // the form's typed text is replaced by the new profile's values.
    EXPECT_EQ(tabs(), (std::vector<std::string>{"A", "B", "C", "WebDAV #4"}));
    EXPECT_EQ(highlighted(), std::vector<std::size_t>{3});
    EXPECT_EQ(form(), (std::vector<std::string>{"WebDAV #4", "", "", "", "/", ""}));
    EXPECT_TRUE(stored_profiles()[3] == record_of(profile("WebDAV #4"))) << shape(stored_profiles()[3]);
    EXPECT_EQ(stored_index(), 3);

    // After a deletion the count gives the same number again, although a profile has it.
    click(*app_->profile_editor().test_widgets().profile_buttons[1]);
    // Tab 1 ("B") is now active, and the question is answered yes by default.
    app_->profile_editor().test_widgets().btn_del_profile->invoke();
    app_->profile_editor().test_widgets().btn_add_profile->invoke();
    // Back at four profiles, the next Add again gives "WebDAV #4", beside the first one.
    EXPECT_EQ(tabs(), (std::vector<std::string>{"A", "C", "WebDAV #4", "WebDAV #4"}));
    // The delete question is the only box; Add shows none.
    EXPECT_TRUE(shown.size() == 1 && shown[0].title == "Confirm Delete");
}

struct DeleteCase {
    const char* name;
    std::size_t active;
    const char* answer;
    std::vector<std::string> tabs_after;
    std::size_t active_after;
    friend void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }
};

class Delete : public Editor, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(Delete, AsksThenRemovesTheActiveProfileAndSelectsThePreviousOne) {
    const DeleteCase& c = GetParam();
    start_with(Json::array({profile("A"), profile("B"), profile("C")}), c.active);
    const std::string before = read_file("brisvane_config.json");
    // "no" must keep every profile and leave the selection as it was.
    question_answer = c.answer;
    app_->profile_editor().test_widgets().btn_del_profile->invoke();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, "question");
    EXPECT_EQ(shown[0].title, "Confirm Delete");
    // 'A' + active is the name of the profile being deleted.
    EXPECT_EQ(shown[0].message, "Are you sure to delete [" + std::string(1, static_cast<char>('A' + c.active)) + "]?");
    EXPECT_EQ(tabs(), c.tabs_after);
    EXPECT_EQ(highlighted(), std::vector<std::size_t>{c.active_after});
    // The form shows the profile selected afterwards. Deleting index 1 selects 0, deleting 2
    // selects 1, and deleting 0 selects the new first.
    EXPECT_EQ(form()[0], c.tabs_after[c.active_after]);
    // A refusal must leave the file unchanged byte for byte.
    if (std::string(c.answer) == "no") {
        EXPECT_EQ(read_file("brisvane_config.json"), before) << "nothing is saved";
    } else {
        EXPECT_EQ(stored_profiles().size(), 2u);
        EXPECT_EQ(stored_index(), c.active_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, Delete,
                         ::testing::Values(DeleteCase{"Second", 1, "yes", {"A", "C"}, 0},
                                           DeleteCase{"First", 0, "yes", {"B", "C"}, 0},
                                           DeleteCase{"Last", 2, "yes", {"A", "B"}, 1},
                                           DeleteCase{"AnsweredNo", 1, "no", {"A", "B", "C"}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Editor, LastProfileIsNeverDeleted) {
    start_with(Json::array({profile("Only")}));
    const std::string before = read_file("brisvane_config.json");
    app_->profile_editor().test_widgets().btn_del_profile->invoke();
    // With a single profile, Delete warns at once and asks nothing.
    ASSERT_EQ(shown.size(), 1u) << "a warning and no question";
    EXPECT_EQ(shown[0].icon, "warning");
    EXPECT_EQ(shown[0].title, "Warning");
    EXPECT_EQ(shown[0].message, "At least one profile must be kept!");
    EXPECT_EQ(tabs(), std::vector<std::string>{"Only"});
    EXPECT_EQ(read_file("brisvane_config.json"), before);
}

struct EmptyListCase {
    const char* name;
    Json profiles;
    friend void PrintTo(const EmptyListCase& c, std::ostream* os) { *os << c.name; }
};

class EmptyList : public Editor, public ::testing::WithParamInterface<EmptyListCase> {};

// Only a hand-edited settings file has no profile: the strip is empty, Save does nothing, and Add
// makes the first profile.
TEST_P(EmptyList, SaveDoesNothingAndAddMakesTheFirstProfile) {
    LogCapture log;
    BrisvaneApp& app = start_with(GetParam().profiles);
    // Neither an empty array nor an object gives a tab.
    EXPECT_TRUE(tabs().empty());
    fill_form({"typed", "h", "", "", "", ""});
    const std::string before = read_file("brisvane_config.json");
    // With no profile, Save shows no box and leaves the file as it was.
    app.profile_editor().test_widgets().btn_save_prof->invoke();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(read_file("brisvane_config.json"), before);
    // Delete gives the same warning as for the last profile.
    app.profile_editor().test_widgets().btn_del_profile->invoke();
    EXPECT_EQ(shown.size(), 1u) << "the warning of the last profile";

    app.profile_editor().test_widgets().btn_add_profile->invoke();
    EXPECT_EQ(tabs(), std::vector<std::string>{"WebDAV #1"});
    ASSERT_EQ(stored_profiles().size(), 1u);
    EXPECT_TRUE(stored_profiles()[0] == record_of(profile("WebDAV #1"))) << shape(stored_profiles()[0]);
    EXPECT_EQ(form()[0], "WebDAV #1");
    // The log names the replaced value only when it was no list: once for the object case, never
    // for the empty array.
    EXPECT_EQ(log.count_starting_with("Replacing the stored profiles, which are no list but object"),
              GetParam().profiles.is_array() ? 0u : 1u)
        << "a stored value that is no list is named when it is replaced";
}

INSTANTIATE_TEST_SUITE_P(Editor, EmptyList,
                         ::testing::Values(EmptyListCase{"EmptyList", Json::array()},
                                           EmptyListCase{"NoList", Json{{"name", "not a list"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the folder chooser and scrolling

TEST_F(Editor, ChosenFolderGoesIntoTheFormOnlyAndCancelChangesNothing) {
    // Cyrillic, CJK and a space in the folder name exercise the UTF-8 path round trip.
    const fs::path folder = dir_.path() / "Загрузки 下载";
    fs::create_directories(folder);
    start_with(Json::array({profile("A")}));
    const std::string before = read_file("brisvane_config.json");
    chosen_folder = path_to_utf8(folder);
    // The entry is compared as a path, since the chooser may give other separators; the file stays
    // unchanged until Save.
    app_->profile_editor().test_widgets().btn_browse->invoke();
    // As the chooser gives it (Windows: with "/" between the names).
    EXPECT_EQ(path_from_utf8(app_->profile_editor().test_widgets().entry_local->get()), folder)
        << app_->profile_editor().test_widgets().entry_local->get();
    EXPECT_EQ(read_file("brisvane_config.json"), before) << "nothing is stored until Save";

    // With no folder set, the chooser is cancelled: the entry keeps its folder and one cancel is
    // counted.
    chosen_folder.reset();
    app_->profile_editor().test_widgets().btn_browse->invoke();
    EXPECT_EQ(path_from_utf8(app_->profile_editor().test_widgets().entry_local->get()), folder);
    EXPECT_EQ(cancelled_choosers, 1);
}

TEST_F(Editor, ScrollButtonsMoveTheStripBySeventyUnits) {
    Json many = Json::array();
    // Thirty profiles make the strip wider than its view.
    for (int i = 1; i <= 30; ++i) many.push_back(profile("Profile " + std::to_string(i)));
    BrisvaneApp& app = start_with(many);
    // view() gives the visible part as fractions (first, last) of the whole; last drops below 1.0
    // once the tabs are laid out.
    pump_until([&] { return app.profile_editor().test_widgets().scroll_profiles_frame->view().second < 1.0; });
    const auto [first, last] = app.profile_editor().test_widgets().scroll_profiles_frame->view();
    ASSERT_EQ(first, 0.0);
    ASSERT_LT(last, 1.0) << "30 tabs are wider than the strip";
    // At the left end, a left click leaves first at 0.
    app.profile_editor().test_widgets().btn_scroll_left->invoke();
    EXPECT_EQ(app.profile_editor().test_widgets().scroll_profiles_frame->view().first, 0.0)
        << "the strip cannot go further left";
    app.profile_editor().test_widgets().btn_scroll_right->invoke();
    // one is the fraction a single click moves: two right clicks give 2 * one, and a left click
    // takes one back.
    const double one = app.profile_editor().test_widgets().scroll_profiles_frame->view().first;
    EXPECT_GT(one, 0.0);
    app.profile_editor().test_widgets().btn_scroll_right->invoke();
    EXPECT_NEAR(app.profile_editor().test_widgets().scroll_profiles_frame->view().first, 2 * one, 1e-6)
        << "each click moves the same way";
    app.profile_editor().test_widgets().btn_scroll_left->invoke();
    EXPECT_NEAR(app.profile_editor().test_widgets().scroll_profiles_frame->view().first, one, 1e-6);
}

// ---- scan threads and the editor

// What a scan pass copies of the list: every record whole, either as a save of round `k` made it or
// as Add made it.
bool whole(const ProfileRecord& p) {
    const std::string& name = p.name;
    // Names not starting with "P" belong to the first three profiles or to Add, and must equal a
    // fresh profile of that name.
    if (name.rfind("P", 0) != 0) return p == record_of(profile(name));
    const std::string k = name.substr(1);
    return p == record_of(record(name, "https://h" + k + ".example", "u" + k,
                                 std::string(200, 'a' + std::stoi(k) % 26) + k, "/r" + k, "/l" + k));
}

TEST_F(Editor, ScanThreadsCopyingTheListNeverSeeHalfAProfile) {
    BrisvaneApp& app = start_with(Json::array({profile("A"), profile("B"), profile("C")}));
    std::atomic<bool> done{false};
    std::atomic<long> copies{0}, broken{0};
    std::vector<std::thread> scans;
    // Four threads copy the list through copy_profiles as fast as they can until done; any record
    // that mixes two rounds counts as broken.
    for (int t = 0; t < 4; ++t)
        scans.emplace_back([&] {
            while (!done) {
                const std::vector<ProfileRecord> list = app.state().copy_profiles();
                for (const auto& p : list)
                    if (!whole(p)) ++broken;
                ++copies;
            }
        });
    // Saves, adds and deletes in turn, each through the form's buttons.
    for (int k = 1; k <= 150; ++k) {
        // Each round saves the active profile with round k's values. Every fifth round adds a
        // profile, which becomes active, and rounds with k % 5 == 3 delete the active one while
        // more than two tabs remain.
        const std::string n = std::to_string(k);
        fill_form({"P" + n, "h" + n + ".example", "u" + n, std::string(200, 'a' + k % 26) + n, "r" + n, "/l" + n});
        app.profile_editor().test_widgets().btn_save_prof->invoke();
        if (k % 5 == 0) app.profile_editor().test_widgets().btn_add_profile->invoke();
        if (k % 5 == 3 && app.profile_editor().test_widgets().profile_buttons.size() > 2)
            app.profile_editor().test_widgets().btn_del_profile->invoke();
    }
    // The threads are stopped and joined before the counters are read.
    done = true;
    for (auto& t : scans) t.join();
    EXPECT_EQ(broken.load(), 0);
    // At least one copy was taken, so the threads really ran alongside the edits.
    EXPECT_GT(copies.load(), 0);
    // The file must end up holding whole records too.
    for (const auto& p : stored_profiles()) EXPECT_TRUE(whole(p)) << shape(p);
}

struct LockCase {
    const char* name;
    // A pointer to one button member of ProfileEditor::Widgets, so that one test body can press
    // Save, Add or Delete.
    std::shared_ptr<tk::Button> ProfileEditor::Widgets::*button;
    friend void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }
};

class ListLock : public Editor, public ::testing::WithParamInterface<LockCase> {};

// While a scan thread holds the lock to copy the list, a save, an add or a delete waits for it:
// the list the thread sees does not change under it. (The pause gives a change that ignored the
// lock the time to happen first.)
TEST_P(ListLock, ChangesOfTheListWaitForAScanThreadHoldingTheLock) {
    BrisvaneApp& app = start_with(Json::array({profile("A"), profile("B")}), 1);
    // A new name and URL in the form, so that each of the three changes alters names_and_urls.
    fill_form({"Saved", "h.example", "", "", "/", ""});
    std::atomic<bool> held{false};
    std::string at_start, at_end;
    std::thread scan([&] {
        // Takes data_lock as a scan would, reads the list, holds the lock 300 ms and reads it
        // again.
        std::lock_guard lock(app.state().data_lock);
        at_start = names_and_urls(app.state().config_data.profiles());
        held = true;
        std::this_thread::sleep_for(300ms);
        at_end = names_and_urls(app.state().config_data.profiles());
    });
    while (!held) std::this_thread::yield();
    (app.profile_editor().test_widgets().*GetParam().button)->invoke();
    scan.join();
    EXPECT_EQ(at_end, at_start) << "changed while the scan thread held the lock";
    // Once the thread is done the change is present, so waiting for the lock did not drop it.
    EXPECT_NE(names_and_urls(app.state().copy_profiles()), at_start) << "changed once the lock was free";
}

INSTANTIATE_TEST_SUITE_P(Editor, ListLock,
                         ::testing::Values(LockCase{"Save", &ProfileEditor::Widgets::btn_save_prof},
                                           LockCase{"Add", &ProfileEditor::Widgets::btn_add_profile},
                                           LockCase{"Delete", &ProfileEditor::Widgets::btn_del_profile}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisvane::testing
