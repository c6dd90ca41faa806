#include <gtest/gtest.h>

#include <string>

#include "base/number_format.h"
#include "base/text.h"

namespace brisvane {
namespace {

TEST(ShortenMiddle, KeepsWholeCharactersAroundTheEllipsis) {
    const std::string long_name = std::string(5000, 'a') + "Z";
    const struct {
        std::string text;
        std::size_t max;
        std::string shown;
    } cases[] = {
        {"Profile 1", 9, "Profile 1"},
        {"Profile 12", 9, "Profi… 12"},
        {"設定檔一二三四五", 5, "設定…四五"},
        {"ab📄cdéfg", 6, "ab📄…fg"},
        {long_name, 7, "aaaa…aZ"},
        {"abc", 1, "…"},
        {"abc", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shorten_middle(c.text, c.max), c.shown) << c.text.substr(0, 20) << " " << c.max;
}

TEST(Utf8Lower, LowersEveryScriptWithCaseAndKeepsTheRest) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"D:\\Sync\\Work", "d:\\sync\\work"},
        {"ÉMILE Ÿ Ł", "émile ÿ ł"},        // Latin-1, the odd one out of Latin-1, Latin Extended-A
        {"ФИЛЬМЫ Ωμέγα", "фильмы ωμέγα"},  // Cyrillic, Greek
        {"ＡＢＣ", "ａｂｃ"},              // full width
        {"𐐀", "𐐨"},                        // outside the basic plane
        {"İ", "i\xCC\x87"},                // the one letter whose lower case is two code points
        {"映画 123 _-.", "映画 123 _-."},  // nothing to lower
        {"A\xFF"
         "B\xC3",
         "a\xFF"
         "b\xC3"},                         // ill-formed bytes stay as they were
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a real U+FFFD stays too
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lower(c.in), c.out) << c.in;
}

TEST(FixedOneDecimal, RoundsTheExactValueWithTiesToEven) {
    const struct {
        double value;
        const char* text;
        double rounded;
    } cases[] = {
        {7.25, "7.2", 7.2},  // an exact tie goes to the even digit
        {7.35, "7.3", 7.3},  // 7.35 is a little below 7.35 in binary
        {0.05, "0.1", 0.1},  // and 0.05 a little above
        {25, "25.0", 25.0}, {0, "0.0", 0.0}, {-1.06, "-1.1", -1.1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed1_text(c.value), c.text) << c.value;
        EXPECT_EQ(round_one_decimal(c.value), c.rounded) << c.value;
    }
}

}  // namespace
}  // namespace brisvane
