// The history file's two readers side by side: the SIMD reader must give the history (and so
// the written file) and the error text of the tree reader for every text it takes, over the
// corpus and damaged copies of it; the corpus table pins which texts it takes at all.
#include <gtest/gtest.h>

#include <map>

#include "foundation/clock.h"
#include "foundation/history_text.h"
#include "foundation/json_text.h"
#include "support/damaged_texts.h"

namespace brisvane {
namespace {

struct Reading {
    bool fast_took = false;
    HistoryMap history;
    std::string error;  // the reader's exception text, empty when it read the text
};

// With `padded` the text has the spare bytes to be read in place, else it is copied.
Reading read_fast_then_tree(const std::string& bytes, bool padded) {
    std::string text;
    text.reserve(bytes.size() + (padded ? SIMD_READ_PADDING : 0));
    text = bytes;
    if (!padded) text.shrink_to_fit();
    Reading r;
    HistoryMap probe;
    r.fast_took = read_history_text_fast(text, probe);
    try {
        read_history_text(text, r.history);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    if (r.fast_took) {
        EXPECT_EQ(probe, r.history);
    }
    return r;
}

Reading read_tree(const std::string& text) {
    Reading r;
    try {
        read_history_text_tree(text, r.history);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    return r;
}

// Compares one text; returns whether the fast reader took it.
bool same_reading(const std::string& text, bool padded, const std::string& label) {
    const Reading fast = read_fast_then_tree(text, padded);
    const Reading tree = read_tree(text);
    EXPECT_EQ(fast.error, tree.error) << label;
    EXPECT_EQ(fast.history, tree.history) << label;
    EXPECT_EQ(to_json_text(fast.history), to_json_text(tree.history)) << label;
    if (fast.fast_took) {
        EXPECT_TRUE(tree.error.empty()) << label << ": the fast reader took a text the tree refuses";
    }
    return fast.fast_took;
}

class HistoryReaders : public ::testing::Test {
protected:
    void SetUp() override {
        set_wall_clock([] { return 1'800'000'000.25; });
    }
    void TearDown() override { set_wall_clock(nullptr); }
};

TEST_F(HistoryReaders, CorpusIsReadAlikeAndTheFastReaderTakesWhatItShould) {
    // Whether the fast reader reads a file itself; the rest it hands to the tree reader.
    const std::map<std::string, bool> taken = {
        {"byte-order-mark.json", true},
        {"empty-map.json", true},
        {"empty.json", false},
        {"legacy-list-with-a-number.json", false},  // lists are the tree reader's
        {"legacy-list.json", false},
        {"lone-surrogate.json", false},
        {"nesting-at-the-bound.json", true},
        {"nesting-past-the-bound.json", false},
        {"not-utf8.json", false},
        {"number-overflow.json", false},
        {"numbers.json", false},  // whole numbers past 64 bits
        {"raw-control-character.json", false},
        {"records-of-other-shapes.json", true},
        {"scalar.json", false},
        {"single-quotes.json", false},
        {"text.json", false},
        {"trailing-comma.json", false},
        {"trailing-text.json", false},
        {"truncated.json", false},
        {"windows-line-ends.json", true},
        {"written-by-the-program.json", true},
    };
    const auto files = testing_support::corpus_files(BRISVANE_CORPUS_DIR "/history");
    ASSERT_EQ(files.size(), taken.size());
    for (const auto& [name, text] : files) {
        ASSERT_TRUE(taken.count(name)) << name;
        for (const bool padded : {true, false}) EXPECT_EQ(same_reading(text, padded, name), taken.at(name)) << name;
    }
}

TEST_F(HistoryReaders, DamagedCopiesAreReadAlike) {
    std::size_t took = 0, maps = 0, total = 0;
    std::uint32_t seed = 1;
    for (const auto& [name, text] : testing_support::corpus_files(BRISVANE_CORPUS_DIR "/history")) {
        for (const std::string& damaged : testing_support::damaged_copies(text, 400, seed++)) {
            took += same_reading(damaged, total % 2 == 0, name + " damaged: " + damaged.substr(0, 300));
            const Reading tree = read_tree(damaged);
            maps += tree.error.empty() && !tree.history.empty() && damaged.find('[') != 0;
            ++total;
            if (::testing::Test::HasFailure()) return;
        }
    }
    // A damaged map that the tree reader still reads goes the fast way, unless the damage put
    // in a number past 64 bits.
    EXPECT_GT(took * 10, maps * 8) << took << " taken by the fast reader, " << maps << " maps read, " << total
                                   << " texts";
}

// A file written by the program comes back byte for byte, whichever reader reads it.
TEST_F(HistoryReaders, WrittenFileComesBackByteForByte) {
    for (const auto& [name, text] : testing_support::corpus_files(BRISVANE_CORPUS_DIR "/history")) {
        Reading tree = read_tree(text);
        if (!tree.error.empty() || tree.history.empty()) continue;
        const std::string written = to_json_text(tree.history);
        const Reading again = read_fast_then_tree(written + std::string(SIMD_READ_PADDING, ' '), true);
        EXPECT_TRUE(again.fast_took) << name;
        EXPECT_EQ(to_json_text(again.history), written) << name;
    }
}

}  // namespace
}  // namespace brisvane
