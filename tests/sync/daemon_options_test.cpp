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

}  // namespace
}  // namespace brisvane::sync
