#include "sync/logic/daemon_options.h"

#include <gtest/gtest.h>

namespace brisvane::sync {
namespace {

Credentials creds(const char* user, const char* password) {
    return {user, SecretText(password)};
}

// The daemon gets the file's place and nothing that could carry credentials.
TEST(DaemonOptions, KeysInOrderAndNoCredentials) {
    const auto options = per_file_daemon_options("/dl/Season 1", "e01.mkv");
    std::vector<std::string> keys;
    for (const auto& [key, value] : options.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"dir", "out", "continue", "allow-overwrite", "auto-file-renaming"}));
    EXPECT_EQ(options["dir"], "/dl/Season 1");
    EXPECT_EQ(options["out"], "e01.mkv");
    EXPECT_EQ(options["continue"], "true");
    EXPECT_EQ(options["allow-overwrite"], "true");
    EXPECT_EQ(options["auto-file-renaming"], "false");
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
    const Credentials alice = creds("alice", "pw");
    const Case cases[] = {
        {"https://host/dav", "alice", "pw", "https://host/dav", alice, alice},
        {"https://host/dav", "alice", "", "https://host/dav", creds("alice", ""), std::nullopt},
        {"https://host/dav", "", "pw", "https://host/dav", std::nullopt, std::nullopt},
        {"https://carol:hunter2@host:8443/dav", "", "", "https://host:8443/dav", creds("carol", "hunter2"),
         creds("carol", "hunter2")},
        {"https://carol:hunter2@host/dav", "alice", "pw", "https://host/dav", alice, alice},  // the profile's win
        {"https://carol@host/dav", "", "", "https://host/dav", creds("carol", ""), std::nullopt},
        {"https://c%40rol:p%3Ass%20w@host/dav", "", "", "https://host/dav", creds("c@rol", "p:ss w"),
         creds("c@rol", "p:ss w")},
        {"https://a@b:c@host/dav", "", "", "https://host/dav", creds("a@b", "c"), creds("a@b", "c")},
        {"https://host/dav/a@b", "", "", "https://host/dav/a@b", std::nullopt, std::nullopt},  // "@" in the path
    };
    for (const auto& c : cases) {
        const auto got = profile_credentials(c.url, c.user, SecretText(c.password));
        EXPECT_EQ(got.server_url, c.server_url) << c.url;
        EXPECT_EQ(got.listing, c.listing) << c.url;
        EXPECT_EQ(got.daemon, c.daemon) << c.url;
    }
}

}  // namespace
}  // namespace brisvane::sync
