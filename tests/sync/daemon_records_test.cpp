// Pure parts of the daemon client: speed conversion, decimal texts, task records from odd
// replies, and the daemon's command line from the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sync/aria2_controller.h"
#include "sync/daemon.h"

namespace brisvane {
namespace {

using Json = nlohmann::ordered_json;

TEST(SpeedConversion, MegabytesPerSecondBecomeTruncatedBytes) {
    struct Case {
        double mb_s;
        const char* bytes;
    };
    const Case cases[] = {
        {0.0, "0"},         {2.5, "2621440"},  {0.1, "104857"},  // truncated, not rounded
        {5.0, "5242880"},   {20.0, "20971520"}, {1e-7, "0"},      {-1.0, "0"},
        {std::nan(""), "0"}, {std::numeric_limits<double>::infinity(), "0"}, {1e30, "18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(speed_mb_s_to_bytes_text(c.mb_s), c.bytes) << c.mb_s;
}

TEST(DecimalText, OnlyPlainDigitsCount) {
    struct Case {
        std::optional<std::string> text;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {std::nullopt, 7},
        {"", 7},
        {"0", 0},
        {"1572864", 1572864},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 7},  // too large
        {"-5", 7},
        {"+5", 7},
        {" 5", 7},
        {"12abc", 7},
        {"1.5", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(decimal_or(c.text, 7), c.expected) << c.text.value_or("<none>");
}

TEST(TaskRecords, ReadsEveryKeyOfADaemonRecord) {
    const Json reply = Json::parse(R"({"id":"x","jsonrpc":"2.0","result":[
        {"gid":"2089b05ecca3d829","status":"error","totalLength":"1572864","completedLength":"1024",
         "downloadSpeed":"0","files":[{"path":"/d/a.bin","uris":[{"uri":"http://h/a.bin","status":"used"},
         {"uri":"http://h/a.bin","status":"waiting"}]},{"path":"/d/b.bin","uris":[]}],
         "dir":"/d","errorCode":"1","errorMessage":"boom"}]})");
    const auto tasks = parse_task_list(reply);
    ASSERT_EQ(tasks.size(), 1u);
    const DaemonTaskRecord& t = tasks[0];
    EXPECT_EQ(t.gid, "2089b05ecca3d829");
    EXPECT_EQ(t.status, "error");
    EXPECT_EQ(t.total_length, "1572864");
    EXPECT_EQ(t.completed_length, "1024");
    EXPECT_EQ(t.download_speed, "0");
    ASSERT_EQ(t.files.size(), 2u);
    EXPECT_EQ(t.first_path(), "/d/a.bin");
    EXPECT_EQ(t.first_uris(), (std::vector<std::string>{"http://h/a.bin", "http://h/a.bin"}));
    EXPECT_EQ(t.dir, "/d");
    EXPECT_EQ(t.error_code, "1");
    EXPECT_EQ(t.error_message, "boom");
}

TEST(TaskRecords, OddRepliesNeverThrowAndGiveWhatTheyCan) {
    struct Case {
        const char* name;
        std::optional<Json> reply;
        std::size_t count;
    };
    const Case cases[] = {
        {"failed call", std::nullopt, 0},
        {"error reply", Json::parse(R"({"id":"x","error":{"code":1,"message":"Unauthorized"}})"), 0},
        {"result not a list", Json::parse(R"({"result":"OK"})"), 0},
        {"result null", Json::parse(R"({"result":null})"), 0},
        {"reply is a list", Json::parse(R"([{"gid":"a"}])"), 0},
        {"reply is a number", Json(42), 0},
        {"entries that are not objects are skipped", Json::parse(R"({"result":[1,"a",null,[],{"gid":"b"}]})"), 1},
        {"empty list", Json::parse(R"({"result":[]})"), 0},
    };
    for (const Case& c : cases) {
        std::vector<DaemonTaskRecord> tasks;
        EXPECT_NO_THROW(tasks = parse_task_list(c.reply)) << c.name;
        EXPECT_EQ(tasks.size(), c.count) << c.name;
    }
}

TEST(TaskRecords, MissingKeysAndOddTypesCountAsAbsent) {
    const Json entry = Json::parse(R"({"gid":7,"status":null,"totalLength":1048576,"completedLength":"12abc",
        "downloadSpeed":{"v":1},"files":"nope","errorCode":-3})");
    const DaemonTaskRecord t = parse_task_record(entry);
    EXPECT_EQ(t.gid, "7");
    EXPECT_EQ(t.status, "");
    EXPECT_EQ(t.total_length, "1048576");  // a JSON integer becomes its decimal text
    EXPECT_EQ(decimal_or(t.completed_length, 0), 0u);  // kept as sent, read as not decimal
    EXPECT_EQ(t.download_speed, std::nullopt);
    EXPECT_TRUE(t.files.empty());
    EXPECT_EQ(t.first_path(), "");
    EXPECT_TRUE(t.first_uris().empty());
    EXPECT_EQ(decimal_or(t.error_code, 99), 99u);  // "-3" is not a decimal text

    const DaemonTaskRecord bare = parse_task_record(Json::parse(R"({"files":[5,{"uris":"x"},{"path":3}]})"));
    ASSERT_EQ(bare.files.size(), 3u);
    EXPECT_EQ(bare.first_path(), "");
    EXPECT_EQ(bare.files[2].path, "3");
    EXPECT_FALSE(bare.error_code.has_value());  // active tasks have none: not "0"
    EXPECT_FALSE(bare.total_length.has_value());
}

TEST(TaskKeys, NineKeysInTheirOrder) {
    EXPECT_EQ(daemon_task_keys(), (std::vector<std::string>{"gid", "status", "totalLength", "completedLength",
                                                            "downloadSpeed", "files", "dir", "errorCode",
                                                            "errorMessage"}));
}

TEST(DaemonCommandLine, FollowsTheSettingsWithDefaults) {
    struct Case {
        const char* name;
        Json config;
        const char* concurrent;
        const char* connections;
        const char* limit;
    };
    const Case cases[] = {
        {"absent settings give 5, 4 and 5 MB/s", Json::object(), "5", "4", "5242880"},
        {"saved values", Json::parse(R"({"global_speed_limit":2.5,"global_max_concurrent":3,"global_max_connections":16})"),
         "3", "16", "2621440"},
        {"no limit", Json::parse(R"({"global_speed_limit":0})"), "5", "4", "0"},
        {"0.1 MB/s truncated", Json::parse(R"({"global_speed_limit":0.1})"), "5", "4", "104857"},
        {"whole numbers written as 3.0", Json::parse(R"({"global_max_concurrent":3.0,"global_max_connections":8.0})"),
         "3", "8", "5242880"},
        {"values of the wrong type count as absent",
         Json::parse(R"({"global_speed_limit":"fast","global_max_concurrent":"3","global_max_connections":2.5})"), "5",
         "4", "5242880"},
        {"a settings record that is not a map", Json::array(), "5", "4", "5242880"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> expected = {
            "--enable-rpc=true",
            "--rpc-listen-all=false",
            "--rpc-listen-port=6800",
            "--rpc-secret=0123456789abcdef0123456789abcdef",
            std::string("--max-concurrent-downloads=") + c.concurrent,
            std::string("--max-connection-per-server=") + c.connections,
            std::string("--split=") + c.connections,
            std::string("--max-overall-download-limit=") + c.limit,
            "--min-split-size=5M",
            "--auto-file-renaming=true",
            "--daemon=false",
        };
        EXPECT_EQ(aria2_daemon_arguments(c.config, "0123456789abcdef0123456789abcdef"), expected) << c.name;
    }
}

}  // namespace
}  // namespace brisvane
