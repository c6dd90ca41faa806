#include "foundation/profiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brisvane {
namespace {

struct UrlCase {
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
        EXPECT_EQ(sanitize_profile_data(p)["webdav_url"], c.out) << c.in.dump();
    }
}

struct FolderCase {
    Json profile;
    const char* folder;
};

TEST(SanitizeProfile, RemoteFolder) {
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
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_profile_data(c.profile)["remote_folder"], c.folder) << c.profile.dump();
}

TEST(SanitizeProfile, KeepsOrderAndOtherMembers) {
    Json p = {{"name", "  My DAV "}, {"webdav_url", "x/"},           {"username", " u "}, {"password", " p w "},
              {"remote_dir", "old"}, {"local_path", " C:\\Data\\ "}, {"extra", {1, 2}}};
    Json out = sanitize_profile_data(p);
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "webdav_url", "username", "password", "remote_dir", "local_path",
                                              "extra", "remote_folder", "local_download_path"}));
    EXPECT_EQ(out["name"], "  My DAV ");
    EXPECT_EQ(out["username"], " u ");
    EXPECT_EQ(out["password"], " p w ");
    EXPECT_EQ(out["remote_dir"], "old");
    EXPECT_EQ(out["remote_folder"], "/old");
    EXPECT_EQ(out["local_download_path"], "C:\\Data\\");
    EXPECT_EQ(p["webdav_url"], "x/") << "the argument is left unchanged";

    Json absent = {{"name", "n"}};
    Json normal = sanitize_profile_data(absent);
    EXPECT_EQ(normal.dump(), R"({"name":"n","webdav_url":"","remote_folder":"/","local_download_path":""})");
}

TEST(SanitizeProfile, NonMapFails) {
    EXPECT_THROW(sanitize_profile_data(Json("text")), std::invalid_argument);
    EXPECT_THROW(sanitize_profile_data(Json::array()), std::invalid_argument);
}

}  // namespace
}  // namespace brisvane
