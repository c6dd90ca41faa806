#include "sync/logic/daemon_options.h"

#include <gtest/gtest.h>

namespace brisvane::sync {
namespace {

TEST(DaemonOptions, KeysInOrderAndHeaderOnlyWithBothCredentials) {
    struct Case {
        const char* user;
        const char* password;
        bool header;
    };
    const Case cases[] = {{"alice", "s3cret", true}, {"alice", "", false}, {"", "s3cret", false}, {"", "", false}};
    for (const auto& c : cases) {
        const auto options = per_file_daemon_options("/dl/Season 1", "e01.mkv", c.user, c.password);
        std::vector<std::string> keys;
        for (const auto& [key, value] : options.items()) keys.push_back(key);
        std::vector<std::string> expected = {"dir", "out", "continue", "allow-overwrite", "auto-file-renaming"};
        if (c.header) expected.push_back("header");
        EXPECT_EQ(keys, expected) << c.user << ":" << c.password;
        EXPECT_EQ(options["dir"], "/dl/Season 1");
        EXPECT_EQ(options["out"], "e01.mkv");
        EXPECT_EQ(options["continue"], "true");
        EXPECT_EQ(options["allow-overwrite"], "true");
        EXPECT_EQ(options["auto-file-renaming"], "false");
    }
    const auto with = per_file_daemon_options("/d", "f", "Aladdin", "open sesame");
    EXPECT_EQ(with["header"], nlohmann::ordered_json::array({"Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
    // Non-ASCII credentials go out as their UTF-8 bytes.
    const auto utf8 = per_file_daemon_options("/d", "f", "j\xC3\xBCrgen", "p\xC3\xA4ss");
    EXPECT_EQ(utf8["header"][0], "Authorization: Basic asO8cmdlbjpww6Rzcw==");
}

TEST(ProfileCredentials, FromTheProfileOrFromTheTypedUrlWhichLosesThem) {
    struct Case {
        const char* url;
        const char* user;
        const char* password;
        const char* server_url;
        std::optional<Credentials> listing;
        std::optional<Credentials> daemon;
    };
    const Credentials alice{"alice", "pw"};
    const Case cases[] = {
        {"https://host/dav", "alice", "pw", "https://host/dav", alice, alice},
        {"https://host/dav", "alice", "", "https://host/dav", Credentials{"alice", ""}, std::nullopt},
        {"https://host/dav", "", "pw", "https://host/dav", std::nullopt, std::nullopt},
        {"https://carol:hunter2@host:8443/dav", "", "", "https://host:8443/dav", Credentials{"carol", "hunter2"},
         Credentials{"carol", "hunter2"}},
        {"https://carol:hunter2@host/dav", "alice", "pw", "https://host/dav", alice, alice},  // the profile's win
        {"https://carol@host/dav", "", "", "https://host/dav", Credentials{"carol", ""}, std::nullopt},
        {"https://c%40rol:p%3Ass%20w@host/dav", "", "", "https://host/dav", Credentials{"c@rol", "p:ss w"},
         Credentials{"c@rol", "p:ss w"}},
        {"https://a@b:c@host/dav", "", "", "https://host/dav", Credentials{"a@b", "c"}, Credentials{"a@b", "c"}},
        {"https://host/dav/a@b", "", "", "https://host/dav/a@b", std::nullopt, std::nullopt},  // "@" in the path
    };
    for (const auto& c : cases) {
        const auto got = profile_credentials(c.url, c.user, c.password);
        EXPECT_EQ(got.server_url, c.server_url) << c.url;
        EXPECT_EQ(got.listing, c.listing) << c.url;
        EXPECT_EQ(got.daemon, c.daemon) << c.url;
    }
}

}  // namespace
}  // namespace brisvane::sync
