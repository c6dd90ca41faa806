// The history map against a plain model (a list in insertion order): random additions,
// replacements, erasures by URL and by position, look-ups and copies, with enough erasures that
// the map reclaims its erased slots and the index shifts entries back over holes; and a map
// built from a file's records with repeated URLs.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>

#include "foundation/history_map.h"

namespace brisvane {
namespace {

using Model = std::list<std::pair<std::string, int>>;

void expect_same(const HistoryMap& map, const Model& model, const std::string& when) {
    ASSERT_EQ(map.size(), model.size()) << when;
    auto it = map.begin();
    for (const auto& [url, n] : model) {
        ASSERT_EQ(it->first, url) << when;
        ASSERT_EQ(it->second.number("n"), n) << when;
        ASSERT_TRUE(map.contains(url)) << when;
        ASSERT_EQ(map.find(url), it) << when;
        ++it;
    }
    ASSERT_EQ(it, map.end()) << when;
}

TEST(HistoryMapModel, RandomOperationsAgreeWithAPlainList) {
    std::mt19937 gen(2024);
    HistoryMap map;
    Model model;
    auto record = [](int n) { return HistoryRecord(Json{{"n", n}}); };
    for (int step = 0; step < 60'000; ++step) {
        // Few keys at a time, so that the same URLs come and go; phases of mostly erasing.
        const std::string url = "https://h/" + std::to_string(gen() % (step < 30'000 ? 5000 : 300));
        const int op = static_cast<int>(gen() % 10);
        const bool erasing = (step / 5000) % 2 == 1;
        auto found = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == url; });
        if (op < (erasing ? 2 : 6)) {
            const bool added = map.insert_or_assign(url, record(step));
            EXPECT_EQ(added, found == model.end());
            if (found == model.end()) model.emplace_back(url, step);
            else found->second = step;
        } else if (op < 9) {
            EXPECT_EQ(map.erase(url), found != model.end());
            if (found != model.end()) model.erase(found);
        } else if (!model.empty()) {
            // Erase through an iterator: the next record comes back.
            const std::size_t at = gen() % model.size();
            auto pos = std::next(map.begin(), static_cast<std::ptrdiff_t>(at));
            auto next = map.erase(pos);
            auto model_next = model.erase(std::next(model.begin(), static_cast<std::ptrdiff_t>(at)));
            if (model_next == model.end()) EXPECT_EQ(next, map.end());
            else EXPECT_EQ(next->first, model_next->first);
        }
        if (step % 997 == 0) {
            expect_same(map, model, "step " + std::to_string(step));
            if (::testing::Test::HasFatalFailure()) return;
            HistoryMap copy = map;
            expect_same(copy, model, "copy at step " + std::to_string(step));
        }
        EXPECT_FALSE(map.contains("https://h/none"));
    }
    expect_same(map, model, "end");
}

TEST(HistoryMapModel, BuiltFromAFileRepeatedUrlsKeepTheirFirstPlace) {
    HistoryMap::Builder builder;
    const std::pair<const char*, int> file[] = {{"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}, {"b", 5}, {"a", 6}};
    for (const auto& [url, n] : file) builder.append(url, HistoryRecord(Json{{"n", n}}));
    HistoryMap map = std::move(builder).finish();
    expect_same(map, Model{{"a", 6}, {"b", 5}, {"c", 4}}, "built");
    map.insert_or_assign("d", HistoryRecord(Json{{"n", 7}}));
    EXPECT_TRUE(map.erase("a"));
    expect_same(map, Model{{"b", 5}, {"c", 4}, {"d", 7}}, "after changes");
}

}  // namespace
}  // namespace brisvane
