#include "sync/logic/daemon_options.h"

#include <gtest/gtest.h>

namespace brisvane::sync {
namespace {

Credentials creds(const char* user, const char* password) {
    return {user, SecretText(password)};
}

TEST(DaemonOptions, KeysInOrderCredentialsAndRedirectedFiles) {
    struct Case {
        std::optional<Credentials> credentials;
        bool redirected;
        std::vector<std::string> extra_keys;
    };
    const Case cases[] = {
        {std::nullopt, false, {}},
        {creds("alice", "s3cret"), false, {"http-user", "http-passwd", "http-auth-challenge"}},
        {std::nullopt, true, {"split", "uri-selector"}},
    };
    for (const auto& c : cases) {
        const auto options = per_file_daemon_options("/dl/Season 1", "e01.mkv", c.credentials, c.redirected);
        std::vector<std::string> keys;
        for (const auto& [key, value] : options.items()) keys.push_back(key);
        std::vector<std::string> expected = {"dir", "out", "continue", "allow-overwrite", "auto-file-renaming"};
        expected.insert(expected.end(), c.extra_keys.begin(), c.extra_keys.end());
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(options["dir"], "/dl/Season 1");
        EXPECT_EQ(options["out"], "e01.mkv");
        EXPECT_EQ(options["continue"], "true");
        EXPECT_EQ(options["allow-overwrite"], "true");
        EXPECT_EQ(options["auto-file-renaming"], "false");
    }
    const auto with = per_file_daemon_options("/d", "f", creds("j\xC3\xBCrgen", "p\xC3\xA4ss"));
    EXPECT_EQ(with["http-user"], "j\xC3\xBCrgen");
    EXPECT_EQ(with["http-passwd"], "p\xC3\xA4ss");
    EXPECT_EQ(with["http-auth-challenge"], "true");
    const auto redirected = per_file_daemon_options("/d", "f", std::nullopt, true);
    EXPECT_EQ(redirected["split"], "1");
    EXPECT_EQ(redirected["uri-selector"], "inorder");
}

TEST(DownloadRedirects, OnlyTheProfilesOriginKeepsTheCredentials) {
    using Kind = RedirectStep::Kind;
    struct Case {
        int status;
        const char* location;
        Kind kind;
        const char* url;
    };
    const char* server = "https://host/dav";
    const char* asked = "https://host/dav/a/f.bin";
    const Case cases[] = {
        {200, "", Kind::Stay, ""},
        {206, "https://elsewhere/x", Kind::Stay, ""},  // a Location without a redirect means nothing
        {404, "", Kind::Stay, ""},
        {302, "", Kind::Stay, ""},
        {301, "/dav/b/f.bin", Kind::Follow, "https://host/dav/b/f.bin"},
        {307, "g.bin", Kind::Follow, "https://host/dav/a/g.bin"},
        {308, "https://HOST:443/dav/c", Kind::Follow, "https://HOST:443/dav/c"},
        {302, "https://u:p@host/dav/d#frag", Kind::Follow, "https://host/dav/d"},
        {302, "https://cdn.example/blob?sig=a b", Kind::Leave, "https://cdn.example/blob?sig=a%20b"},
        {303, "//cdn.example/x", Kind::Leave, "https://cdn.example/x"},
        {302, "http://host/dav/a/f.bin", Kind::Leave, "http://host/dav/a/f.bin"},  // https down to http
        {302, "https://host:8443/dav/a/f.bin", Kind::Leave, "https://host:8443/dav/a/f.bin"},
        {302, "ftp://host/f.bin", Kind::Refuse, "ftp://host/f.bin"},
        {302, "file:///etc/passwd", Kind::Refuse, "file:///etc/passwd"},
    };
    for (const auto& c : cases) {
        const auto step = download_redirect_step(asked, c.status, c.location, server);
        EXPECT_EQ(step.kind, c.kind) << c.status << " " << c.location;
        if (c.kind != Kind::Stay) {
            EXPECT_EQ(step.url, c.url) << c.location;
        }
    }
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
