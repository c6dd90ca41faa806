#pragma once
// Damaged copies of a text for differential tests of readers: cut short, bytes dropped, bytes
// and pieces of JSON syntax put in or over (quotes, backslashes, brackets, escapes, numbers past
// 64 bits, bytes that are not UTF-8, a byte-order mark), slices repeated. The same seed gives
// the same copies.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brisvane::testing_support {

inline std::vector<std::string> damaged_copies(const std::string& text, std::size_t count, std::uint32_t seed) {
    static const std::string_view bytes[] = {"\"", "\\", "{", "}", "[",    "]",    ",",    ":",    "0",    "-", ".",
                                             "e",  "t",  "n", " ", "\x01", "\xC0", "\xFF", "\xE6", "\x7F", "/"};
    static const std::string_view pieces[] = {
        "\\u",  "\\ud800", "\\udc00", "\\ud83d\\ude00",     "1e400", "-0", "1.5", "18446744073709551616",
        "\\x",  "tru",     "nul",     "\xEF\xBB\xBF",       "[[[[",  "]]", "{}",  "\"k\": 1,",
        "null", "\\u0000", "\"",      "9223372036854775808"};
    std::mt19937 gen(seed);
    auto below = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(gen() % n); };
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string t = text;
        for (std::size_t edits = 1 + below(3); edits > 0; --edits) {
            const std::size_t at = below(t.size() + 1);
            switch (gen() % 6) {
                case 0: t.resize(at); break;
                case 1:
                    if (at < t.size()) t.erase(at, 1);
                    break;
                case 2: t.insert(at, bytes[below(std::size(bytes))]); break;
                case 3:
                    if (at < t.size()) t.replace(at, 1, bytes[below(std::size(bytes))]);
                    break;
                case 4: t.insert(at, pieces[below(std::size(pieces))]); break;
                default: {
                    const std::size_t from = below(t.size() + 1);
                    t.insert(at, t.substr(from, below(40)));
                }
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

// The files of one corpus folder, by name, in name order.
inline std::vector<std::pair<std::string, std::string>> corpus_files(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace brisvane::testing_support
