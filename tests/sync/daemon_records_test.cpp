// Pure parts of the daemon client: speed conversion, decimal texts, task records from odd
// replies, and the daemon's command line from the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "support/damaged_texts.h"
#include "sync/aria2_controller.h"
#include "sync/daemon.h"
#include "sync/daemon_records.h"

namespace brisvane {
namespace {

TEST(SpeedConversion, MegabytesPerSecondBecomeTruncatedBytes) {
    struct Case {
        double mb_s;
        const char* bytes;
    };
    const Case cases[] = {
        {0.0, "0"},
        {2.5, "2621440"},
        {0.1, "104857"},  // truncated, not rounded
        {5.0, "5242880"},
        {20.0, "20971520"},
        {1e-7, "0"},
        {1e30, "9223372036854775807"},  // the most the daemon takes
        {8796093022208.0, "9223372036854775807"},
        {8796093022207.0, "9223372036853727232"},
        {-1.0, nullptr},  // no speed: nothing to send
        {-0.0001, nullptr},
        {std::nan(""), nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const Case& c : cases) {
        const auto text = speed_mb_s_to_bytes_text(c.mb_s);
        if (c.bytes) EXPECT_EQ(text, c.bytes) << c.mb_s;
        else EXPECT_FALSE(text.has_value()) << c.mb_s;
    }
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
    EXPECT_EQ(t.total_length, "1048576");              // a JSON integer becomes its decimal text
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

// The list methods read replies without building the JSON tree: the records must be the same
// as those of the tree, and a text that is not JSON must fail.
TEST(TaskRecords, ListReaderAgreesWithTheTree) {
    const char* bodies[] = {
        R"({"result":[{"gid":"a","status":"active","totalLength":"10","completedLength":"5","downloadSpeed":"1",
            "files":[{"path":"/p","uris":[{"uri":"u1","status":"used"},{"uri":"u2"}],"length":"10"}],"dir":"/d"}]})",
        R"({"error":{"code":1,"message":"Unauthorized"},"id":"x"})",
        R"({"result":"OK"})",
        R"([{"result":[{"gid":"a"}]}])",
        R"({"result":[1,"a",null,[],{"gid":"b"},{"gid":{"x":1},"status":["s"]}]})",
        R"({"result":[{"gid":"a"}],"result":[{"gid":"b"},{"gid":"c"}]})",
        R"({"result":[{"gid":"a"}],"result":7})",
        R"({"result":[{"gid":"a","gid":"b","files":[{"path":"x"}],"files":"none"}]})",
        R"({"result":[{"files":[5,[1],{"path":3,"uris":["s",7,{"uri":9},{"uri":1.5},{"uri":{"a":1}},[]]},
            {"path":"p","path":{},"uris":[{"uri":"a","uri":"b"}],"uris":3}]}]})",
        R"({"result":[{"totalLength":-5,"completedLength":1.5,"downloadSpeed":true,"errorCode":18446744073709551615}]})",
        R"({"nested":{"result":[{"gid":"deep"}]},"result":[{"gid":"top","files":[{"uris":[{"uri":"u","x":{"uri":"no"}}]}]}]})",
        R"("text")",
        R"(null)",
    };
    for (const char* body : bodies) {
        const auto streamed = read_task_list(body);
        ASSERT_TRUE(streamed.has_value()) << body;
        EXPECT_EQ(*streamed, parse_task_list(Json::parse(body))) << body;
    }
    for (const char* bad : {"", "<html>busy</html>", R"({"result":[{"gid":"a")", R"({"result":[]} trailing)"}) {
        std::string error;
        EXPECT_FALSE(read_task_list(bad, &error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Random replies shaped like the daemon's, with odd values mixed in at every level: both
// readers agree.
TEST(TaskRecords, ListReaderAgreesOnRandomReplies) {
    std::mt19937 gen(12345);
    auto chance = [&](int percent) { return static_cast<int>(gen() % 100) < percent; };
    const std::vector<std::string> task_keys = {"gid",   "status", "totalLength", "completedLength", "downloadSpeed",
                                                "files", "dir",    "errorCode",   "errorMessage",    "x"};
    std::function<Json(int)> odd = [&](int depth) -> Json {
        switch (gen() % (depth > 2 ? 6 : 8)) {
            case 0: return nullptr;
            case 1: return static_cast<int>(gen() % 2000) - 1000;
            case 2: return std::to_string(gen() % 100000);
            case 3: return 1.5;
            case 4: return gen() % 2 == 0;
            case 5: return "t" + std::to_string(gen() % 10);
            case 6: return Json::array({odd(depth + 1), odd(depth + 1)});
            default:
                return Json::object({{task_keys[gen() % task_keys.size()], odd(depth + 1)}, {"uri", odd(depth + 1)}});
        }
    };
    auto uri = [&]() -> Json {
        if (chance(25)) return odd(0);
        Json u = Json::object();
        if (chance(90)) u["uri"] = chance(80) ? Json("http://h/" + std::to_string(gen() % 9)) : odd(0);
        if (chance(50)) u["status"] = "used";
        if (chance(10)) u["uri"] = odd(0);  // the same key again
        return u;
    };
    auto file = [&]() -> Json {
        if (chance(15)) return odd(0);
        Json f = Json::object();
        for (const char* k : {"completedLength", "index", "length", "path", "selected", "uris"}) {
            if (!chance(85)) continue;
            if (std::string(k) == "uris" && chance(85)) {
                Json list = Json::array();
                for (int i = gen() % 5; i > 0; --i) list.push_back(uri());
                f[k] = list;
            } else {
                f[k] = chance(70) ? Json("/d/f" + std::to_string(gen() % 9)) : odd(0);
            }
        }
        return f;
    };
    auto task = [&]() -> Json {
        if (chance(10)) return odd(0);
        Json t = Json::object();
        for (const std::string& k : task_keys) {
            if (!chance(80)) continue;
            if (k == "files" && chance(85)) {
                Json list = Json::array();
                for (int i = gen() % 3; i > 0; --i) list.push_back(file());
                t[k] = list;
            } else {
                t[k] = chance(70) ? Json(std::to_string(gen() % 100000)) : odd(0);
            }
        }
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        Json reply = Json::object();
        if (chance(30)) reply["id"] = odd(0);
        Json list = Json::array();
        for (int i = gen() % 4; i > 0; --i) list.push_back(task());
        reply["result"] = chance(10) ? odd(0) : list;
        if (chance(10)) reply["error"] = odd(0);
        const std::string body = reply.dump();
        const auto streamed = read_task_list(body);
        ASSERT_TRUE(streamed.has_value()) << body;
        ASSERT_EQ(*streamed, parse_task_list(reply)) << body;
    }
}

// The list methods' SIMD reader against the tree, over replies of a real daemon (captured by
// fuzz/capture_daemon_replies.sh), odd replies and damaged copies of all of them: the same
// records or the same error text, and never a reply taken that the tree refuses.
struct ListReading {
    bool fast_took = false;
    std::optional<std::vector<DaemonTaskRecord>> tasks;
    std::string error;
};

ListReading read_both_ways(const std::string& body, bool padded, const std::string& label) {
    std::string text;
    text.reserve(body.size() + (padded ? 64 : 0));
    text = body;
    if (!padded) text.shrink_to_fit();
    ListReading fast;
    const auto direct = read_task_list_fast(text);
    fast.fast_took = direct.has_value();
    fast.tasks = read_task_list(text, &fast.error);
    if (direct) {
        EXPECT_EQ(*direct, fast.tasks.value_or(std::vector<DaemonTaskRecord>{})) << label;
    }

    ListReading tree;
    try {
        tree.tasks = parse_task_list(Json::parse(body));
    } catch (const std::exception& e) {
        tree.error = e.what();
    }
    EXPECT_EQ(fast.tasks, tree.tasks) << label;
    EXPECT_EQ(fast.error, tree.error) << label;
    return fast;
}

TEST(TaskRecords, CapturedAndOddRepliesAreReadAsTheTreeReadsThem) {
    // Whether the SIMD reader reads a reply itself; the others go to the tree.
    const std::map<std::string, bool> taken = {
        {"aria2-tell-active-all-keys.json", true},
        {"aria2-tell-active.json", true},
        {"aria2-tell-stopped-past-the-end.json", true},
        {"aria2-tell-stopped.json", true},
        {"aria2-tell-waiting.json", true},
        {"aria2-wrong-secret.json", true},
        {"bad-escape-in-skipped-member.json", false},
        {"bad-literal.json", false},
        {"bad-number-in-skipped-member.json", false},
        {"big-number.json", false},  // a whole number past 64 bits
        {"byte-order-mark.json", true},
        {"entries-not-maps.json", true},
        {"escapes.json", true},
        {"html.json", false},
        {"nested-result.json", true},
        {"numbers.json", true},
        {"odd-kinds.json", true},
        {"repeated-keys.json", true},
        {"reply-is-a-list.json", false},  // no map: the tree's
        {"result-not-a-list.json", true},
        {"trailing.json", false},
        {"truncated.json", false},
    };
    const auto files = testing_support::corpus_files(BRISVANE_CORPUS_DIR "/task_list");
    ASSERT_EQ(files.size(), taken.size());
    for (const auto& [name, body] : files) {
        ASSERT_TRUE(taken.count(name)) << name;
        for (const bool padded : {true, false}) EXPECT_EQ(read_both_ways(body, padded, name).fast_took, taken.at(name));
    }
    const auto stopped = read_task_list(files[3].second);
    ASSERT_TRUE(stopped && stopped->size() == 4u);
    EXPECT_EQ((*stopped)[1].first_path().substr((*stopped)[1].first_path().rfind('/')),
              "/\xE6\x96\x87\xE4\xBB\xB6.txt");
    EXPECT_EQ((*stopped)[3].error_code, "3");
}

TEST(TaskRecords, DamagedRepliesAreReadAsTheTreeReadsThem) {
    std::uint32_t seed = 7;
    std::size_t total = 0;
    for (const auto& [name, body] : testing_support::corpus_files(BRISVANE_CORPUS_DIR "/task_list")) {
        for (const std::string& damaged : testing_support::damaged_copies(body, 300, seed++)) {
            read_both_ways(damaged, ++total % 2 == 0, name + " damaged: " + damaged.substr(0, 300));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TaskKeys, NineKeysInTheirOrder) {
    EXPECT_EQ(daemon_task_keys(),
              (std::vector<std::string>{"gid", "status", "totalLength", "completedLength", "downloadSpeed", "files",
                                        "dir", "errorCode", "errorMessage"}));
}

TEST(DaemonCommandLine, FollowsTheSettingsWithDefaults) {
    struct Case {
        const char* name;
        const char* settings;
        const char* concurrent;
        const char* connections;
        const char* limit;
    };
    const Case cases[] = {
        {"absent settings give 5, 4 and 5 MB/s", "{}", "5", "4", "5242880"},
        {"saved values", R"({"global_speed_limit":2.5,"global_max_concurrent":3,"global_max_connections":16})", "3",
         "16", "2621440"},
        {"no limit", R"({"global_speed_limit":0})", "5", "4", "0"},
        {"0.1 MB/s truncated", R"({"global_speed_limit":0.1})", "5", "4", "104857"},
        {"whole numbers written as 3.0", R"({"global_max_concurrent":3.0,"global_max_connections":8.0})", "3", "8",
         "5242880"},
        {"values of the wrong type count as absent",
         R"({"global_speed_limit":"fast","global_max_concurrent":"3","global_max_connections":2.5})", "5", "4",
         "5242880"},
        {"a negative limit never lifts the limit: the default holds", R"({"global_speed_limit":-3})", "5", "4",
         "5242880"},
        {"a limit above what the daemon takes is the most it takes", R"({"global_speed_limit":1e30})", "5", "4",
         "9223372036854775807"},
        // Values the daemon refuses to start with, however they are spelt: the defaults instead.
        {"concurrency 2^64 - 1", R"({"global_max_concurrent":18446744073709551615})", "5", "4", "5242880"},
        {"concurrency 1.8e19", R"({"global_max_concurrent":1.8e19})", "5", "4", "5242880"},
        {"concurrency -1", R"({"global_max_concurrent":-1})", "5", "4", "5242880"},
        {"concurrency 0", R"({"global_max_concurrent":0})", "5", "4", "5242880"},
        {"concurrency 2^31", R"({"global_max_concurrent":2147483648})", "5", "4", "5242880"},
        {"connections 17", R"({"global_max_connections":17})", "5", "4", "5242880"},
        {"connections 0.0", R"({"global_max_connections":0.0})", "5", "4", "5242880"},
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
        const ConfigRecord config = ConfigRecord::from_json(Json::parse(c.settings));
        EXPECT_EQ(aria2_daemon_arguments(config, "0123456789abcdef0123456789abcdef"), expected) << c.name;
    }
}

}  // namespace
}  // namespace brisvane
