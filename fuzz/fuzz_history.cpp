// Any bytes as the history file: the SIMD reader either hands the text to the tree reader or
// gives the history the tree reader gives, read in place or from a copy alike.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/history_text.h"
#include "foundation/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string padded;
    padded.reserve(size + brisvane::SIMD_READ_PADDING);
    padded.assign(reinterpret_cast<const char*>(data), size);
    std::string tight(padded);
    tight.shrink_to_fit();

    brisvane::HistoryMap in_place, copied, tree;
    const bool took = brisvane::read_history_text_fast(padded, in_place);
    if (brisvane::read_history_text_fast(tight, copied) != took) __builtin_trap();
    bool tree_read = true;
    try {
        brisvane::read_history_text_tree(padded, tree);
    } catch (const std::exception&) {
        tree_read = false;
    }
    if (!took) return 0;
    if (!tree_read || !(in_place == tree) || !(copied == tree)) __builtin_trap();
    if (brisvane::to_json_text(in_place) != brisvane::to_json_text(tree)) __builtin_trap();
    return 0;
}
