/*
 * Tests loading and saving the config file inside a fresh working folder. A missing file gives
 * defaults and writes nothing. A partial file is merged into the defaults, with unknown keys kept
 * after them. A broken file gives defaults and leaves a damaged copy beside it. Profiles are
 * normalised on load and their passwords are written only in protected form. A failed save leaves
 * the old file as it was.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "foundation/json_text.h"
#include "json_keys.h"
#include "work_dir.h"

namespace brisvane {
namespace {

using testing_support::WorkDirTest;

// Replaces each "\n" with TEXT_LINE_END, so if that is "\r\n" then "a\nb" becomes "a\r\nb"; every
// other byte is copied unchanged.
std::string nl(std::string text) {
    // The expected texts below are written with "\n"; files use the platform's line end.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += TEXT_LINE_END;
        else out += c;
    }
    return out;
}

using testing_support::keys_of;

// The exact bytes a save of the defaults produces: four-space indents and keys in default order.
// The language comes from default_config, so the text follows whatever that default is, and theme
// can be replaced for tests that change only it.
std::string default_file_text(const std::string& theme = "Dark") {
    return nl(R"({
    "first_time_terms_accepted": false,
    "active_profile_index": 0,
    "global_max_concurrent": 5,
    "global_max_connections": 4,
    "global_speed_limit": 5.0,
    "auto_scan_enabled": true,
    "auto_scan_interval_min": 10,
    "autostart_enabled": false,
    "minimize_to_tray": true,
    "telemetry_enabled": true,
    "history_retention_days": 0,
    "schedule_active_mode": "",
    "countdown_delay_h": 0.0,
    "countdown_target_mb": 8.0,
    "countdown_duration_h": 4.0,
    "daily_start_h": "21",
    "daily_start_m": "00",
    "daily_end_h": "21",
    "daily_end_m": "10",
    "daily_eco_speed": 8.0,
    "language": ")" +
              default_config().get(settings::language) + R"(",
    "theme": ")" +
              theme + R"(",
    "ga_measurement_id": "G-QK2WPLR8TZ",
    "ga_api_secret": "pB4tNs_eLk9-ZrTa2-Hvmd",
    "profiles": [
        {
            "name": "WebDAV #1",
            "webdav_url": "",
            "username": "",
            "password_protected": "",
            "remote_folder": "/",
            "local_download_path": ""
        }
    ]
})");
}

using SettingsFile = WorkDirTest;

TEST_F(SettingsFile, MissingFileGivesDefaultsAndWritesNothing) {
    ConfigRecord c = load_config();
    EXPECT_EQ(c, default_config());
    // 25 keys, the same ones default_file_text lists, from first_time_terms_accepted down to
    // profiles.
    EXPECT_EQ(c.keys().size(), 25u);
    // Loading alone creates no file and logs nothing.
    EXPECT_TRUE(listing().empty());
    EXPECT_TRUE(log_->records.empty());
}

TEST_F(SettingsFile, PartialFileIsMergedAndSavedInDefaultOrder) {
    write_file(CONFIG_FILE, R"({"zz_unknown": [1, {"a": 2.50}], "theme": "Light", "old_key": {}})");
    ConfigRecord c = load_config();
    EXPECT_EQ(c.get(settings::theme), "Light");
    auto keys = c.keys();
    // 25 defaults plus 2 unknown keys. A known key like theme fills its default slot, while
    // unknown keys follow in file order, so zz_unknown comes before old_key and they are not
    // sorted.
    ASSERT_EQ(keys.size(), 27u);
    // Index 25 is the first slot after the 25 default keys.
    EXPECT_EQ(keys[25], "zz_unknown");
    EXPECT_EQ(keys[26], "old_key");
    save_config(c);
    std::string expected = default_file_text("Light");
    // Removing the final "}" and the line end before it leaves the text ending right after the
    // profiles array, where the unknown keys are appended after a comma.
    expected.erase(expected.size() - 1);  // the closing brace
    expected.erase(expected.size() - TEXT_LINE_END.size());
    // 2.50 comes back as 2.5: numbers are written out from their value, not copied from the
    // original text.
    expected += nl(R"(,
    "zz_unknown": [
        1,
        {
            "a": 2.5
        }
    ],
    "old_key": {}
})");
    EXPECT_EQ(read_file(CONFIG_FILE), expected);
    EXPECT_EQ(listing(), std::vector<std::string>{CONFIG_FILE}) << "no temporary file is left";
}

TEST_F(SettingsFile, DefaultsSavedByteForByte) {
    save_config(load_config());
    EXPECT_EQ(read_file(CONFIG_FILE), default_file_text());
    // A saved default file loads back equal to the defaults.
    EXPECT_EQ(load_config(), default_config());
}

TEST_F(SettingsFile, ValuesKeepTheirKindAndUnicode) {
    write_file(CONFIG_FILE, R"({"global_speed_limit": 5, "countdown_delay_h": 0.15, "profiles": "not a list",
        "theme": ["odd"], "name": "中文 😀"})");
    ConfigRecord c = load_config();
    // An integer stays an integer in storage even though the typed getter reads it as 5.0, so the
    // saved text shows 5 rather than 5.0.
    EXPECT_TRUE(c.stored("global_speed_limit").is_number_integer());
    EXPECT_EQ(c.get(settings::global_speed_limit), 5.0);
    // A value of the wrong kind is kept as stored, but the typed readers fall back: profiles as a
    // string gives no profiles, and theme as an array reads as "Dark".
    EXPECT_EQ(c.stored("profiles"), "not a list");
    EXPECT_TRUE(c.profiles().empty());
    EXPECT_EQ(c.stored("theme"), Json::array({"odd"}));
    EXPECT_EQ(c.get(settings::theme), "Dark") << "read as the default";
    save_config(c);
    const std::string text = read_file(CONFIG_FILE);
    EXPECT_NE(text.find(nl("\"global_speed_limit\": 5,\n")), std::string::npos);
    EXPECT_NE(text.find(nl("\"countdown_delay_h\": 0.15,\n")), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"中文 😀\""), std::string::npos);
    // The file ends at the closing brace, with no line end after it.
    EXPECT_EQ(text.back(), '}');
}

TEST_F(SettingsFile, LegacyDailyTimes) {
    struct Case {
        const char* file;
        const char* start_h;
        const char* start_m;
        const char* end_h;
        const char* end_m;
    };
    // Legacy "H:M" values are split at the colon as written, without padding ("8:5" gives "8" and
    // "5"). A value without exactly one colon ("0730", "07:30:00") is ignored, leaving the
    // defaults 21:00 and 21:10. When daily_start_h is present the legacy start is not used at all,
    // so the minute stays "00", not "30". A bare ":" gives two empty parts.
    const Case cases[] = {
        {R"({"daily_start_time": "07:30", "daily_end_time": "8:5"})", "07", "30", "8", "5"},
        {R"({"daily_start_time": "0730"})", "21", "00", "21", "10"},
        {R"({"daily_start_time": "07:30:00"})", "21", "00", "21", "10"},
        {R"({"daily_start_time": "07:30", "daily_start_h": "05"})", "05", "00", "21", "10"},
        {R"({"daily_end_time": ":"})", "21", "00", "", ""},
    };
    for (const auto& k : cases) {
        write_file(CONFIG_FILE, k.file);
        ConfigRecord c = load_config();
        EXPECT_EQ(c.get(settings::daily_start_h), k.start_h) << k.file;
        EXPECT_EQ(c.get(settings::daily_start_m), k.start_m) << k.file;
        EXPECT_EQ(c.get(settings::daily_end_h), k.end_h) << k.file;
        EXPECT_EQ(c.get(settings::daily_end_m), k.end_m) << k.file;
    }
    write_file(CONFIG_FILE, R"({"daily_start_time": "07:30"})");
    ConfigRecord c = load_config();
    // The legacy key is kept as stored and moves after the default keys.
    EXPECT_EQ(c.stored("daily_start_time"), "07:30");
    EXPECT_EQ(c.keys().back(), "daily_start_time");
}

TEST_F(SettingsFile, BadFilesGiveDefaultsAndALine) {
    // The cases are a top-level array, truncated JSON, a profile that is not an object, a string
    // byte that is not UTF-8, an empty file and a bare number.
    const char* cases[] = {
        "[1, 2]", "{\"theme\": ", R"({"profiles": [{"name": "a"}, "text"]})", "{\"theme\": \"\xFF\"}", "", "42",
    };
    for (const char* text : cases) {
        // Clearing the folder lets each case start with only the file it writes, so the previous
        // case's damaged copy does not count.
        for (const auto& name : listing()) std::filesystem::remove(name);
        write_file(CONFIG_FILE, text);
        log_->records.clear();
        EXPECT_EQ(load_config(), default_config()) << text;
        // Two lines: an Error starting "Failed to load config: ", then a line that names the
        // damaged copy.
        ASSERT_EQ(log_->records.size(), 2u) << text;
        EXPECT_EQ(log_->records[0].level, LogLevel::Error);
        EXPECT_EQ(log_->records[0].message.rfind("Failed to load config: ", 0), 0u) << log_->records[0].message;
        EXPECT_EQ(read_file(CONFIG_FILE), text) << "the file is left as it was";
        // A copy is kept aside, so that the next save cannot lose what the file held.
        auto names = listing();
        ASSERT_EQ(names.size(), 2u);
        // listing is sorted, and the copy's name begins with CONFIG_FILE plus ".damaged-", so it
        // sorts second.
        EXPECT_EQ(names[1].rfind(std::string(CONFIG_FILE) + ".damaged-", 0), 0u) << names[1];
        EXPECT_EQ(read_file(names[1]), text);
        EXPECT_NE(log_->records[1].message.find(names[1]), std::string::npos) << log_->records[1].message;
        // A save of the defaults rewrites the config file but leaves the copy untouched.
        save_config(default_config());
        EXPECT_EQ(read_file(names[1]), text);
    }
}

TEST_F(SettingsFile, ByteOrderMarkIsAccepted) {
    // A UTF-8 byte order mark before the JSON is skipped, and no line is logged.
    write_file(CONFIG_FILE, "\xEF\xBB\xBF{\"theme\": \"Light\"}");
    EXPECT_EQ(load_config().get(settings::theme), "Light");
    EXPECT_TRUE(log_->records.empty());
}

TEST_F(SettingsFile, ProfilesAreNormalisedOnLoad) {
    write_file(CONFIG_FILE, R"({"profiles": [{"name": "n", "webdav_url": " dav.example.com/ ", "remote_dir": "x/",
        "local_path": " /tmp/d "}]})");
    const ProfileRecord p = load_config().profiles().at(0);
    EXPECT_EQ(p.webdav_url, "https://dav.example.com");
    EXPECT_EQ(p.remote_folder, "/x");
    EXPECT_EQ(p.local_download_path, "/tmp/d");
    // The legacy member stays in members with its raw value.
    EXPECT_EQ(p.members["remote_dir"], "x/");
}

TEST_F(SettingsFile, PasswordsAreStoredProtected) {
    ConfigRecord c = load_config();
    ProfileRecord first = c.profiles().at(0);
    first.password = SecretText("pässwörd 1");
    c.replace_profile(0, first);
    // A profile whose members are name, password, username, with an empty password.
    c.append_profile(profile_from_json(Json{{"name", "second"}, {"password", ""}, {"username", "u"}}));
    // A stale protected member beside the clear one gives way: one member, in the password's place.
    c.append_profile(profile_from_json(Json{{"password_protected", "stale"}, {"name", "third"}, {"password", ""}}));
    save_config(c);
    // save_config writes a protected copy and leaves the record's clear password as it was.
    EXPECT_EQ(c.profiles()[0].password, SecretText("pässwörd 1")) << "the record itself is not changed";
    const std::string text = read_file(CONFIG_FILE);
    EXPECT_EQ(text.find("pässwörd"), std::string::npos);
    EXPECT_EQ(text.find("\"password\""), std::string::npos);
    Json file = Json::parse(text);
    // Index 3 is the password's slot in a default profile (name, webdav_url, username, password),
    // now held by the protected member.
    EXPECT_EQ(keys_of(file["profiles"][0])[3], "password_protected");
    EXPECT_FALSE(file["profiles"][0]["password_protected"].get<std::string>().empty());
    // An empty password is written as an empty protected value, in the clear member's place
    // between name and username.
    EXPECT_EQ(file["profiles"][1]["password_protected"], "");
    EXPECT_EQ(keys_of(file["profiles"][1]), (std::vector<std::string>{"name", "password_protected", "username"}));
    EXPECT_EQ(keys_of(file["profiles"][2]), (std::vector<std::string>{"name", "password_protected"}));
    EXPECT_EQ(file["profiles"][2]["password_protected"], "");
    std::size_t members = 0;
    // Counting raw occurrences shows exactly one protected member per profile, so the stale one
    // was not written beside the new one.
    for (auto at = text.find("\"password_protected\""); at != std::string::npos;
         at = text.find("\"password_protected\"", at + 1))
        ++members;
    EXPECT_EQ(members, 3u) << text;

    ConfigRecord back = load_config();
    EXPECT_EQ(back.profiles()[0].password, SecretText("pässwörd 1"));
    // On load the protected member turns back into password in the same slot, index 3.
    EXPECT_EQ(keys_of(back.profiles()[0].members)[3], "password");
    EXPECT_FALSE(back.profiles()[0].has("password_protected"));
    EXPECT_TRUE(back.profiles()[1].password.empty());
    EXPECT_TRUE(log_->records.empty()) << log_->joined();
}

TEST_F(SettingsFile, ClearTextPasswordIsReadAndProtectedAtNextSave) {
    write_file(CONFIG_FILE, R"({"profiles": [{"name": "n", "password": "plain"}]})");
    ConfigRecord c = load_config();
    EXPECT_EQ(c.profiles().at(0).password, SecretText("plain"));
    save_config(c);
    // The clear text read from the file is gone from the rewritten file but loads back the same.
    EXPECT_EQ(read_file(CONFIG_FILE).find("plain"), std::string::npos);
    EXPECT_EQ(load_config().profiles().at(0).password, SecretText("plain"));
}

TEST_F(SettingsFile, UnreadableStoredPasswordsReadAsEmpty) {
    // 60 bytes of 7, base64-encoded: well-formed base64 whose bytes do not read back as a
    // password.
    const std::string damaged = base64_encode(std::vector<std::uint8_t>(60, 7));
    // Profile a has undecodable bytes, b is not base64, c is a number, and d has a clear password
    // beside a damaged protected one; d also reads empty, so the clear "old" does not win.
    write_file(CONFIG_FILE, R"({"profiles": [
        {"name": "a", "password_protected": ")" +
                                damaged + R"("},
        {"name": "b", "password_protected": "not base64!"},
        {"name": "c", "password_protected": 12},
        {"name": "d", "password": "old", "username": "u", "password_protected": ")" +
                                damaged + R"("}
    ], "theme": "Light"})");
    ConfigRecord c = load_config();
    EXPECT_EQ(c.get(settings::theme), "Light") << "the load goes on";
    ASSERT_EQ(c.profiles().size(), 4u);
    for (const auto& p : c.profiles()) {
        EXPECT_TRUE(p.password.empty());
        EXPECT_FALSE(p.has("password_protected"));
    }
    // For d the clear member keeps index 1 after name instead of moving to where
    // password_protected stood.
    EXPECT_EQ(keys_of(c.profiles()[3].members)[1], "password") << "password keeps its own place";
    // One Warning per profile, each naming it in quotes, and no Error because the rest of the file
    // loads.
    ASSERT_EQ(log_->records.size(), 4u) << log_->joined();
    const char* names[] = {"'a'", "'b'", "'c'", "'d'"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log_->records[i].level, LogLevel::Warning);
        EXPECT_NE(log_->records[i].message.find(names[i]), std::string::npos) << log_->records[i].message;
    }
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFile) {
    write_file(CONFIG_FILE, "{\"theme\": \"Light\"}");
    // A folder in the way of the temporary file's rename.
    std::filesystem::create_directory("blocker");
    ConfigRecord c = load_config();
    // Inside blocker, CONFIG_FILE is a folder with a folder in it, so the rename onto that name
    // fails while the real file in dir_ stays untouched.
    std::filesystem::current_path("blocker");
    std::filesystem::create_directory(CONFIG_FILE);
    std::filesystem::create_directory(std::string(CONFIG_FILE) + "/inside");
    save_config(c);
    ASSERT_EQ(log_->records.size(), 1u);
    EXPECT_EQ(log_->records[0].message.rfind("Failed to save config: ", 0), 0u) << log_->records[0].message;
    EXPECT_TRUE(std::filesystem::is_directory(CONFIG_FILE));
    // Only the CONFIG_FILE folder remains in blocker.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1)
        << "the temporary file is removed";
    // Returns to dir_ to read the original file.
    std::filesystem::current_path(dir_);
    EXPECT_EQ(read_file(CONFIG_FILE), "{\"theme\": \"Light\"}");
}

}  // namespace
}  // namespace brisvane
