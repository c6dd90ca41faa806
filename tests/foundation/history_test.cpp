/*
 * Tests loading and saving the download history file inside a scratch work directory, with the
 * wall clock pinned to kNow so that dates derived from "now" can be predicted. The cases cover
 * round trips that keep order, value kinds and bytes; conversion of a legacy list of URLs; and
 * damaged, odd or oversized files, which are moved aside under a ".damaged-" name with two log
 * lines. They also cover pruning by age, failed saves, and the stamp each change moves on a
 * HistoryMap. Every HistoryFile test pins the clock in SetUp and unpins it in TearDown, before the
 * work directory is torn down.
 */
#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "foundation/json_text.h"
#include "foundation/settings.h"
#include "work_dir.h"

namespace brisvane {
namespace {

// The fraction .25 is exact in a double, so timestamps taken from this clock compare exactly.
constexpr double kNow = 1'800'000'000.25;

class HistoryFile : public testing_support::WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        set_wall_clock([] { return kNow; });
    }
    void TearDown() override {
        set_wall_clock(nullptr);
        WorkDirTest::TearDown();
    }
    // Builds a record in the shape the program writes; a null timestamp leaves the key out
    // altogether, which the retention test needs for its "none" record.
    static Json rec(const std::string& url, Json timestamp) {
        Json r = {{"url", url}, {"completed_time", "2027-01-15 08:00:00"}};
        if (!timestamp.is_null()) r["timestamp"] = timestamp;
        r["size_bytes"] = 10;
        r["rel_path"] = "x";
        return r;
    }
    // Keys in iteration order, so comparing these vectors checks order as well as membership.
    static std::vector<std::string> urls(const HistoryMap& h) {
        std::vector<std::string> out;
        for (const auto& [u, r] : h) out.push_back(u);
        return out;
    }
};

TEST_F(HistoryFile, MapRoundTripKeepsOrderKindsAndBytes) {
    const std::string text = std::string("{\n") +
                             "    \"https://h/b.txt\": {\n"
                             "        \"url\": \"https://h/b.txt\",\n"
                             "        \"completed_time\": \"2027-01-15 08:00:00\",\n"
                             "        \"timestamp\": 1800000000.0,\n"
                             "        \"size_bytes\": 123,\n"
                             "        \"rel_path\": \"b.txt\",\n"
                             "        \"extra\": []\n"
                             "    },\n"
                             "    \"https://h/%E4%B8%AD.txt\": {\n"
                             "        \"url\": \"https://h/%E4%B8%AD.txt\",\n"
                             "        \"timestamp\": 1799999999.5,\n"
                             "        \"rel_path\": \"中.txt\"\n"
                             "    },\n"
                             "    \"https://h/odd\": \"not a map\"\n"
                             "}";
    std::string platform_text;
    // The file is written with "\n" but saved with TEXT_LINE_END, so the expected bytes swap each
    // line end; everything else, including 1800000000.0 staying a float, the empty "extra" list
    // and the record that is not a map, must come back unchanged.
    for (char c : text) c == '\n' ? platform_text += TEXT_LINE_END : platform_text += c;
    write_file(HISTORY_FILE, text);
    HistoryMap h = load_history();
    EXPECT_EQ(urls(h), (std::vector<std::string>{"https://h/b.txt", "https://h/%E4%B8%AD.txt", "https://h/odd"}));
    save_history(h);
    EXPECT_EQ(read_file(HISTORY_FILE), platform_text);
    // A record that is not a map is kept as it is, and nothing is logged for it.
    EXPECT_TRUE(log_->records.empty()) << log_->joined();
}

TEST_F(HistoryFile, LegacyListIsConverted) {
    write_file(HISTORY_FILE, R"(["https://h/a%20b/c.txt", "https://h/d.txt", "https://h/a%20b/c.txt"])");
    // Converted records are stamped with kNow, so a 7-day retention keeps them; the repeated URL
    // keeps its first place, and rel_path is the decoded path without the host.
    HistoryMap h = load_history(7);
    ASSERT_EQ(urls(h), (std::vector<std::string>{"https://h/a%20b/c.txt", "https://h/d.txt"}));
    const Json r = h.at("https://h/a%20b/c.txt").to_json();
    char buffer[32];
    const Json expected = {{"url", "https://h/a%20b/c.txt"},
                           {"completed_time", std::string(local_time_text(kNow, buffer))},
                           {"timestamp", kNow},
                           {"size_bytes", 0},
                           {"rel_path", "a b/c.txt"}};
    EXPECT_EQ(r, expected);
    // Conversion alone does not rewrite the file, unlike pruning, which writes at once.
    EXPECT_EQ(read_file(HISTORY_FILE)[0], '[') << "the converted map reaches the file at the next save only";
}

TEST_F(HistoryFile, LegacyListStopsAtAnElementThatIsNoUrl) {
    write_file(HISTORY_FILE, R"(["https://h/1", "https://h/2", 5, "https://h/3"])");
    HistoryMap h = load_history();
    EXPECT_EQ(urls(h), (std::vector<std::string>{"https://h/1", "https://h/2"}));
    ASSERT_EQ(log_->records.size(), 2u);
    const auto names = listing();
    // Only the damaged name is listed, so the file was moved, not copied.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(std::string(HISTORY_FILE) + ".damaged-", 0), 0u) << names[0];
    EXPECT_EQ(read_file(names[0]), R"(["https://h/1", "https://h/2", 5, "https://h/3"])")
        << "the file with the other URLs is kept aside";
    EXPECT_EQ(log_->records[0].message.rfind("Failed to load history: ", 0), 0u);
}

TEST_F(HistoryFile, BadOrOddFiles) {
    struct Case {
        const char* text;
        bool logged;
    };
    // Valid JSON that is neither a map nor a list gives an empty history silently and leaves the
    // file alone; syntax errors, trailing text and the invalid UTF-8 byte are logged and moved
    // aside.
    const Case cases[] = {
        {"42", false},
        {"\"text\"", false},
        {"null", false},
        {"{\"a\": ", true},
        {"[\"https://h/1\", ", true},
        {"{\"a\": 1} x", true},
        {"{\"a\": \"\xC0\"}", true},
    };
    for (const auto& c : cases) {
        // Emptied before each case so that listing() shows only what this case left.
        for (const auto& name : listing()) std::filesystem::remove(name);
        write_file(HISTORY_FILE, c.text);
        log_->records.clear();
        EXPECT_TRUE(load_history(30).empty()) << c.text;
        EXPECT_EQ(log_->records.size(), c.logged ? 2u : 0u) << c.text;
        auto names = listing();
        ASSERT_EQ(names.size(), 1u) << c.text;
        if (c.logged) {
            EXPECT_EQ(names[0].rfind(std::string(HISTORY_FILE) + ".damaged-", 0), 0u) << names[0];
            EXPECT_EQ(read_file(names[0]), c.text) << "kept aside as it was";
            // The second log record names where the damaged file went.
            EXPECT_NE(log_->records[1].message.find(names[0]), std::string::npos) << log_->records[1].message;
        } else {
            EXPECT_EQ(read_file(HISTORY_FILE), c.text) << "never rewritten";
        }
    }
    for (const auto& name : listing()) std::filesystem::remove(name);
    EXPECT_TRUE(load_history().empty());
    EXPECT_TRUE(listing().empty());
}

TEST_F(HistoryFile, RetentionPrunesAndRewritesAtOnce) {
    // Pruning against kNow: "old" at 8 days goes, "edge" at exactly 7 days stays, and "new", with
    // a whole-number timestamp, stays. "none", "text_ts" and "not_map" have no numeric timestamp,
    // count as 0 and go.
    const double day = 86400;
    HistoryMap h;
    h.insert_or_assign("old", rec("old", kNow - 8 * day));
    h.insert_or_assign("edge", rec("edge", kNow - 7 * day));
    h.insert_or_assign("none", rec("none", Json()));
    h.insert_or_assign("text_ts", rec("text_ts", "123"));
    h.insert_or_assign("not_map", Json(5));
    h.insert_or_assign("new", rec("new", static_cast<std::int64_t>(kNow - 6 * day)));
    save_history(h);

    // A retention of 0, or of a negative number other than -1, keeps all six records.
    EXPECT_EQ(load_history(0).size(), 6u);
    EXPECT_EQ(load_history(-3).size(), 6u);
    EXPECT_TRUE(load_history(-1).empty());

    HistoryMap kept = load_history(7);
    EXPECT_EQ(urls(kept), (std::vector<std::string>{"edge", "new"}));
    // Reading with 0 does not prune, so equality shows that load_history(7) already saved the
    // pruned map.
    EXPECT_EQ(load_history(0), kept) << "the pruned map was written at once";
}

TEST_F(HistoryFile, NothingToPruneWritesNothing) {
    // 1000.25 s older than kNow, well within one day; a rewrite would have changed the compact
    // spacing.
    const std::string compact = R"({"u": {"timestamp": 1799999000.0}})";
    write_file(HISTORY_FILE, compact);
    EXPECT_EQ(load_history(1).size(), 1u);
    EXPECT_EQ(read_file(HISTORY_FILE), compact);
}

// A history file far larger than any history is not read: one line says so, and the file is
// kept aside as it was (not copied), so that the next save does not replace it.
TEST_F(HistoryFile, AFileBeyondAnyHistoryIsNotReadAndKeptAside) {
    write_file(HISTORY_FILE, "");
    std::filesystem::resize_file(HISTORY_FILE, MAX_HISTORY_FILE_BYTES + 1);  // sparse: no disk used
    EXPECT_TRUE(load_history(7).empty());
    ASSERT_EQ(log_->records.size(), 2u) << log_->joined();
    EXPECT_EQ(log_->records[0].level, LogLevel::Error);
    EXPECT_EQ(log_->records[0].message, "Failed to load history: download_history.json holds " +
                                            std::to_string(MAX_HISTORY_FILE_BYTES + 1) + " bytes, more than " +
                                            std::to_string(MAX_HISTORY_FILE_BYTES) +
                                            ": far beyond any history, it is not read");
    auto names = listing();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(std::string(HISTORY_FILE) + ".damaged-", 0), 0u) << names[0];
    // The aside file has the full oversized length, so it was renamed rather than copied.
    EXPECT_EQ(std::filesystem::file_size(names[0]), MAX_HISTORY_FILE_BYTES + 1);

    HistoryMap h;
    h.insert_or_assign("u", rec("u", 1.0));
    // A later save makes a fresh history file and leaves the file set aside untouched.
    save_history(h);
    EXPECT_EQ(load_history(), h);
    EXPECT_EQ(std::filesystem::file_size(names[0]), MAX_HISTORY_FILE_BYTES + 1);
}

// The error naming a damaged file quotes a bounded head of what the parser stopped at, however
// long that is.
TEST_F(HistoryFile, TheErrorOfADamagedFileQuotesABoundedHead) {
    // An unterminated string of 2 MiB; the quoted head must stay short and say how much was left
    // out.
    write_file(HISTORY_FILE, "{\"https://h/a\": {\"url\": \"" + std::string(2 << 20, 'a'));
    EXPECT_TRUE(load_history().empty());
    ASSERT_FALSE(log_->records.empty());
    const std::string& line = log_->records[0].message;
    EXPECT_EQ(line.rfind("Failed to load history: ", 0), 0u) << line.substr(0, 200);
    EXPECT_LT(line.size(), 600u);
    EXPECT_NE(line.find(" bytes left out]"), std::string::npos) << line;
}

TEST_F(HistoryFile, MinusOneDoesNotReadTheFile) {
    // Even a broken file is neither logged nor moved when -1 turns reading off.
    write_file(HISTORY_FILE, "{broken");
    EXPECT_TRUE(load_history(-1).empty());
    EXPECT_TRUE(log_->records.empty());
}

TEST_F(HistoryFile, FailedSaveKeepsTheOldFileAndTheMap) {
    // A directory under the history file's name makes the save fail.
    std::filesystem::create_directory(HISTORY_FILE);
    write_file(std::string(HISTORY_FILE) + "/keep", "x");
    HistoryMap h;
    h.insert_or_assign("u", rec("u", 1.0));
    save_history(h);
    ASSERT_EQ(log_->records.size(), 1u);
    EXPECT_EQ(log_->records[0].level, LogLevel::Error);
    EXPECT_EQ(log_->records[0].message.rfind("Failed to save history: ", 0), 0u) << log_->records[0].message;
    EXPECT_EQ(read_file(std::string(HISTORY_FILE) + "/keep"), "x");
    // Only the directory is listed: no temporary file is left behind, and nothing is renamed.
    EXPECT_EQ(listing(), std::vector<std::string>{HISTORY_FILE});
    EXPECT_EQ(h.size(), 1u);
}

TEST_F(HistoryFile, RecordOfAFinishedFile) {
    // rel_path is the URL path without the host and the query, percent-decoded; comparing dump()
    // texts checks key order and number forms, not only equal values.
    Json r = make_history_record("https://h/dir/%E6%96%87%20x.mkv?sig=1", 1800000000.5, 4096).to_json();
    char buffer[32];
    EXPECT_EQ(r.dump(), Json({{"url", "https://h/dir/%E6%96%87%20x.mkv?sig=1"},
                              {"completed_time", std::string(local_time_text(1800000000.5, buffer))},
                              {"timestamp", 1800000000.5},
                              {"size_bytes", 4096},
                              {"rel_path", "dir/文 x.mkv"}})
                            .dump());
}

}  // namespace
}  // namespace brisvane

namespace brisvane {
namespace {

TEST_F(HistoryFile, RepeatedUrlKeepsItsFirstPlaceWithTheLastValue) {
    // A repeated URL keeps the place of its first occurrence and the value of its last.
    write_file(HISTORY_FILE, R"({"a": {"n": 1}, "b": {"n": 2}, "a": {"n": 3}})");
    HistoryMap h = load_history();
    EXPECT_EQ(urls(h), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(h.at("a").number("n"), 3);
}

// What the history manager relies on to keep what it derived from the map between renderings
// (and to read only what was added since).
TEST(HistoryMapStamp, ChangesWithEveryChangeButAnAppendAndWithEveryWritableAccess) {
    HistoryMap h{{"a", Json{{"n", 1}}}};
    const HistoryMap& ro = h;
    std::uint64_t last = h.stamp();
    const auto changed = [&] {
        const bool moved = h.stamp() != last;
        last = h.stamp();
        return moved;
    };
    // Reading through a const map leaves it.
    (void)ro.find("a");
    (void)ro.at("a");
    (void)ro.contains("a");
    for (const auto& [url, record] : ro) (void)url;
    EXPECT_FALSE(changed());
    // A record added at the end leaves it: the records before stand as they were.
    h.insert_or_assign("b", Json{{"n", 2}});
    EXPECT_FALSE(changed());
    EXPECT_EQ(h.size(), 2u);
    // Every other change, and every access that hands out a writable record, moves it.
    h.insert_or_assign("a", Json{{"n", 3}});  // a known URL, replaced in place
    EXPECT_TRUE(changed());
    // A writable at() counts as a change even before anything is stored through it.
    h.at("a") = Json{{"n", 4}};
    EXPECT_TRUE(changed());
    h["c"] = Json{{"n", 5}};
    EXPECT_TRUE(changed());
    h.find("c")->second = Json{{"n", 6}};
    EXPECT_TRUE(changed());
    h.begin()->second = Json{{"n", 7}};
    EXPECT_TRUE(changed());
    h.erase("c");
    EXPECT_TRUE(changed());
    // Erasing through a const iterator still moves the stamp.
    h.erase(ro.begin());
    EXPECT_TRUE(changed());
    h.clear();
    EXPECT_TRUE(changed());
    // A map put in its place never carries a stamp the old one had.
    HistoryMap other{{"a", Json{{"n", 1}}}};
    const std::uint64_t other_stamp = other.stamp();
    // Copying or moving another map in gives a stamp unlike the source's, so nothing derived from
    // either map can match the result.
    h = other;
    EXPECT_TRUE(changed());
    EXPECT_NE(h.stamp(), other_stamp);
    h = std::move(other);
    EXPECT_TRUE(changed());
    EXPECT_NE(h.stamp(), other_stamp);
}

TEST(HistoryMapStamp, RecordTimestampIsANumberOrZero) {
    // Both integer and floating timestamps are read as numbers.
    EXPECT_EQ(record_timestamp(Json{{"timestamp", 12.5}}), 12.5);
    EXPECT_EQ(record_timestamp(Json{{"timestamp", 12}}), 12);
    // Strings, booleans, null, a missing key and records that are not maps all give 0, which is
    // why such records fall to any positive retention.
    for (const Json& odd : {Json{{"timestamp", "12"}}, Json{{"timestamp", true}}, Json{{"timestamp", nullptr}},
                            Json::object(), Json("text"), Json::array({1, 2})})
        EXPECT_EQ(record_timestamp(odd), 0) << odd.dump();
}

}  // namespace
}  // namespace brisvane
