/*
 * Checks how a settings-file profile map becomes a `ProfileRecord` via `profile_from_json`, and
 * what `sanitize_profile_data` then does to it. That covers the server URL, the remote folder,
 * member order, untouched members, and non-text or non-map input. `sanitized()` chains the two
 * calls so that each case states only its input map and the expected field.
 */
#include "foundation/profiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "json_keys.h"

namespace brisvane {
namespace {

// A map of the settings file, read and normalised.
ProfileRecord sanitized(const Json& map) {
    return sanitize_profile_data(profile_from_json(map));
}

using testing_support::keys_of;

struct UrlCase {
    // Held as Json rather than text, so that null and numbers can be tried as URLs.
    Json in;
    const char* out;
};

TEST(SanitizeProfile, ServerUrl) {
    const UrlCase cases[] = {
        {"dav.example.com/remote.php/", "https://dav.example.com/remote.php"},
        {"HTTPS://Dav.Example.com", "HTTPS://Dav.Example.com"},
        {"HtTp://x", "HtTp://x"},
        {"ftp://x", "https://ftp://x"},
        {"", ""},
        {" \t https://x/dav/// \u3000", "https://x/dav"},
        {"\xC2\xA0http://x\xC2\xA0", "http://x"},
        {"https:/x", "https://https:/x"},
        {"http\xC5\xBF://x/", "http\xC5\xBF://x"},  // long s folds onto s without regard to case
        {Json(), ""},
        {8080, "https://8080"},
    };
    for (const auto& c : cases) {
        Json p = {{"name", "n"}, {"webdav_url", c.in}};
        EXPECT_EQ(sanitized(p).webdav_url, c.out) << c.in.dump();
    }
}

struct FolderCase {
    Json profile;
    const char* folder;
};

TEST(SanitizeProfile, RemoteFolder) {
    // An empty or absent folder reads as "/". A leading slash is added, trailing slashes and
    // surrounding blanks are removed, and an inner // is kept. `remote_dir` is used only when
    // `remote_folder` is absent: even an empty `remote_folder` wins over it.
    const FolderCase cases[] = {
        {{{"remote_folder", ""}}, "/"},
        {Json::object(), "/"},
        {{{"remote_folder", "movies"}}, "/movies"},
        {{{"remote_folder", "/a/b///"}}, "/a/b"},
        {{{"remote_folder", "/"}}, "/"},
        {{{"remote_folder", "///"}}, "/"},
        {{{"remote_folder", "//"}}, "/"},
        {{{"remote_folder", "/a//b"}}, "/a//b"},
        {{{"remote_folder", "  Media/  "}}, "/Media"},
        {{{"remote_folder", ""}, {"remote_dir", "/legacy"}}, "/"},
        {{{"remote_dir", "legacy/"}}, "/legacy"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitized(c.profile).remote_folder, c.folder) << c.profile.dump();
}

TEST(SanitizeProfile, KeepsOrderAndOtherMembers) {
    Json p = {{"name", "  My DAV "}, {"webdav_url", "x/"},           {"username", " u "}, {"password", " p w "},
              {"remote_dir", "old"}, {"local_path", " C:\\Data\\ "}, {"extra", {1, 2}}};
    const ProfileRecord read = profile_from_json(p);
    const ProfileRecord out = sanitize_profile_data(read);
    // Members keep the order they were read in. The derived `remote_folder` and
    // `local_download_path` are appended after them.
    EXPECT_EQ(keys_of(out.members),
              (std::vector<std::string>{"name", "webdav_url", "username", "password", "remote_dir", "local_path",
                                        "extra", "remote_folder", "local_download_path"}));
    // Name, user name and password keep their blanks. Only the local path is trimmed, and its
    // trailing backslash stays.
    EXPECT_EQ(out.name, "  My DAV ");
    EXPECT_EQ(out.username, " u ");
    EXPECT_EQ(out.password, SecretText(" p w "));
    EXPECT_EQ(out.members["remote_dir"], "old");
    EXPECT_EQ(out.remote_folder, "/old");
    EXPECT_EQ(out.local_download_path, "C:\\Data\\");
    EXPECT_EQ(out.members["extra"], Json({1, 2}));
    // `sanitize_profile_data` returns a new record and leaves its argument as it was read.
    EXPECT_EQ(read.webdav_url, "x/") << "the argument is left unchanged";

    const ProfileRecord normal = sanitized({{"name", "n"}});
    // A bare profile gains empty `webdav_url`, `remote_folder` and `local_download_path` members,
    // but no password member.
    EXPECT_EQ(keys_of(normal.members),
              (std::vector<std::string>{"name", "webdav_url", "remote_folder", "local_download_path"}));
    EXPECT_FALSE(normal.has("password"));
    EXPECT_EQ(normal.webdav_url, "");
    EXPECT_EQ(normal.remote_folder, "/");
    EXPECT_EQ(normal.local_download_path, "");
}

// Members of another kind than text read as their text and are kept as they were for the file.
TEST(ProfileRecord, MembersOfOtherKindsAndNonMaps) {
    const ProfileRecord p = profile_from_json({{"name", 5}, {"username", nullptr}, {"password", 123}});
    EXPECT_EQ(p.name, "5");
    EXPECT_EQ(p.username, "");
    EXPECT_EQ(p.password, SecretText("123"));
    // A read turns the number 5 into the text "5", while the member keeps the number for the file.
    EXPECT_EQ(p.members["name"], 5);
    EXPECT_TRUE(p.holds_text("username")) << "null counts as empty text";
    EXPECT_FALSE(p.holds_text("password"));
    EXPECT_EQ(p.members["password"], false) << "the password itself never enters the members";

    // Anything other than a JSON object is refused with `invalid_argument`.
    EXPECT_THROW(profile_from_json(Json("text")), std::invalid_argument);
    EXPECT_THROW(profile_from_json(Json::array()), std::invalid_argument);
}

}  // namespace
}  // namespace brisvane
