/*
 * Tests the JSON text writer used for the program's files: shortest round-trip float text with a
 * point or exponent, four-space layout with a line end the caller picks, and minimal string
 * escaping with invalid bytes replaced. It also checks truthiness of values and the
 * insertion-ordered HistoryMap. The last tests check that HistoryMap output matches byte for byte
 * the text of an equal Json object. That covers records written by their own writer and text
 * handed out in pieces through a callback.
 */
#include "foundation/json_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

namespace brisvane {
namespace {

TEST(FormatFloat, ShortestRoundTripWithPoint) {
    // Whole values gain .0, and plain notation holds from 0.0001 up to 1e15. At 1e16 and at 1.5e-5
    // the text switches to an exponent with a sign and at least two digits.
    const std::pair<double, const char*> cases[] = {
        {5.0, "5.0"},
        {0.15, "0.15"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {8.0, "8.0"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-2.5, "-2.5"},
        {1700000000.123456, "1700000000.123456"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(format_float(v), text);
}

TEST(JsonText, LayoutOfTheFiles) {
    Json doc = Json::parse(R"({"b": 1, "a": [1, 2.0, "x"], "e": [], "m": {}, "n": {"k": null, "t": true}})");
    // Keys keep their parsed order (b before a), empty containers stay on one line as [] and {},
    // each level indents four more spaces, and the float 2.0 keeps its point.
    EXPECT_EQ(to_json_text(doc, "\n"),
              "{\n"
              "    \"b\": 1,\n"
              "    \"a\": [\n"
              "        1,\n"
              "        2.0,\n"
              "        \"x\"\n"
              "    ],\n"
              "    \"e\": [],\n"
              "    \"m\": {},\n"
              "    \"n\": {\n"
              "        \"k\": null,\n"
              "        \"t\": true\n"
              "    }\n"
              "}");
    EXPECT_EQ(to_json_text(Json::object(), "\n"), "{}");
    // The line end argument is used for each break, including those between nested levels, while
    // indentation stays the same.
    EXPECT_EQ(to_json_text(Json::parse(R"({"a": [1]})"), "\r\n"), "{\r\n    \"a\": [\r\n        1\r\n    ]\r\n}");
}

TEST(JsonText, StringsEscapeOnlyWhatTheyMust) {
    const std::pair<std::string, std::string> cases[] = {
        {"中文 ü 😀", "\"中文 ü 😀\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {"bad\xFFtext", "\"bad\xEF\xBF\xBDtext\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_json_text(Json(in)), out);
}

TEST(JsonText, NumbersKeepTheirKindThroughParseAndWrite) {
    // Integers stay integers and floats keep their point or exponent. The largest unsigned 64-bit
    // value survives parsing without turning into a float.
    const char* text = "[\n    5.0,\n    5,\n    0.15,\n    -7,\n    18446744073709551615,\n    1e+16,\n    2.5e-07\n]";
    EXPECT_EQ(to_json_text(Json::parse(text), "\n"), text);
    // Infinity has no JSON form and is written as null.
    EXPECT_EQ(to_json_text(Json(std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonTruthy, EmptyAndZeroAreOff) {
    // Null, false, zero of each numeric kind, the empty string and empty containers are false. The
    // string "0" and containers that hold only false values count as true.
    const std::pair<Json, bool> cases[] = {
        {Json(), false},
        {Json(false), false},
        {Json(0), false},
        {Json(0u), false},
        {Json(0.0), false},
        {Json(""), false},
        {Json::array(), false},
        {Json::object(), false},
        {Json(true), true},
        {Json(-1), true},
        {Json(18446744073709551615u), true},
        {Json(0.5), true},
        {Json("0"), true},
        {Json::array({0}), true},
        {Json::object({{"k", nullptr}}), true},
    };
    for (const auto& [value, on] : cases) EXPECT_EQ(json_truthy(value), on) << value.dump();
}

TEST(JsonText, HistoryMapInOrder) {
    HistoryMap h;
    h.insert_or_assign("u2", Json{{"url", "u2"}, {"timestamp", 2.0}});
    h.insert_or_assign("u1", Json{{"url", "u1"}});
    // Assigning to an existing key replaces the value but keeps the key's first position, so u2 is
    // written before u1.
    h.insert_or_assign("u2", Json::object());  // keeps its place
    EXPECT_EQ(to_json_text(h, "\n"), "{\n    \"u2\": {},\n    \"u1\": {\n        \"url\": \"u1\"\n    }\n}");
    EXPECT_EQ(to_json_text(HistoryMap(), "\n"), "{}");
}

// Records of the usual shape are written by a writer of their own: the same text as the
// document writer gives for their JSON value, on both kinds of line end.
TEST(JsonText, UsualRecordsWriteAsTheirJsonValue) {
    HistoryMap h;
    Json reference = Json::object();
    // The numbers include a negative fraction, a tiny and a huge double, the largest int64 and
    // NaN. Each URL carries non-ASCII text, quotes, a backslash and a tab, so both writers must
    // agree on escaping and number text.
    const std::pair<double, std::int64_t> numbers[] = {
        {1800000000.25, 4096}, {-0.5, -7}, {1e-300, 0}, {1e22, 9223372036854775807}, {std::nan(""), 1}};
    int i = 0;
    for (const auto& [timestamp, size] : numbers) {
        const std::string url = "https://h/" + std::to_string(i++) + "/\xE6\x96\x87 \"q\"\\\t";
        HistoryRecord record(
            HistoryRecord::Usual{url, "2027-01-15 08:00:00", timestamp, size, "\x01\x7F\xF0\x9F\x8E\xAC"});
        ASSERT_TRUE(record.usual());
        // emplace_back on the underlying object appends, so the reference keeps the same key order
        // as the HistoryMap.
        reference.get_ref<Json::object_t&>().emplace_back(url, record.to_json());
        h.insert_or_assign(url, std::move(record));
    }
    for (const char* line_end : {"\n", "\r\n"}) EXPECT_EQ(to_json_text(h, line_end), to_json_text(reference, line_end));
}

TEST(HistoryMapType, LookupEraseAndCopy) {
    HistoryMap h;
    for (int i = 0; i < 5; ++i) h["k" + std::to_string(i)] = Json(i);
    // erase reports whether a key was removed, so erasing k2 a second time gives false.
    EXPECT_TRUE(h.erase("k2"));
    EXPECT_FALSE(h.erase("k2"));
    // Clearing h afterwards leaves the copy's entries in place.
    HistoryMap copy = h;
    h.clear();
    EXPECT_TRUE(copy.contains("k4"));
    EXPECT_FALSE(copy.contains("k2"));
    copy.erase(copy.find("k0"));
    std::string order;
    // Iteration follows insertion order with erased keys gone: k0 was erased by iterator and k2 by
    // key.
    for (const auto& [k, v] : copy) order += k;
    EXPECT_EQ(order, "k1k3k4");
    HistoryMap moved = std::move(copy);
    EXPECT_EQ(moved.at("k3"), Json(3));
    EXPECT_EQ(moved.find("k1")->second, Json(1));
    // at throws std::out_of_range for a missing key, as the standard maps do.
    EXPECT_THROW(moved.at("nope"), std::out_of_range);
}

}  // namespace
}  // namespace brisvane

namespace brisvane {
namespace {

TEST(JsonText, LargeHistoryMadeInPiecesEqualsTheWholeDocument) {
    HistoryMap h;
    Json reference = Json::object();
    // 10,001 records make the text long enough that write_json_text hands it out in more than one
    // piece.
    for (int i = 0; i < 10'001; ++i) {
        const std::string url = "https://h/" + std::to_string(i) + "/\xE6\x96\x87 \"q\"";
        Json record = {{"url", url}, {"timestamp", 1.5 * i}, {"size_bytes", i}};
        h.insert_or_assign(url, record);
        reference.get_ref<Json::object_t&>().emplace_back(url, record);
    }
    const std::string whole = to_json_text(reference, "\n");
    EXPECT_EQ(to_json_text(h, "\n"), whole);
    std::string pieces;
    int calls = 0;
    // Pieces arrive in order, so appending them must rebuild exactly the whole-document text.
    write_json_text(h, "\n", [&](std::string_view piece) {
        pieces.append(piece);
        ++calls;
    });
    EXPECT_EQ(pieces, whole);
    EXPECT_GT(calls, 1);
}

}  // namespace
}  // namespace brisvane
