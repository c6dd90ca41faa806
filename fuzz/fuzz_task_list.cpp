// Any bytes as a reply to a task list call: the SIMD reader either hands the text to the tree
// or gives the records that the tree gives, read in place or from a copy alike.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sync/daemon_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string padded;
    padded.reserve(size + 64);
    padded.assign(reinterpret_cast<const char*>(data), size);
    std::string tight(padded);
    tight.shrink_to_fit();

    const auto in_place = brisvane::read_task_list_fast(padded);
    const auto copied = brisvane::read_task_list_fast(tight);
    if (in_place != copied) __builtin_trap();
    if (!in_place) return 0;
    std::vector<brisvane::DaemonTaskRecord> tree;
    try {
        tree = brisvane::parse_task_list(brisvane::Json::parse(padded));
    } catch (const std::exception&) {
        __builtin_trap();  // taken by the SIMD reader, refused by the tree
    }
    if (*in_place != tree) __builtin_trap();
    return 0;
}
