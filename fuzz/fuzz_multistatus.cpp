// Any bytes as a WebDAV reply body: the parser either returns entries or throws
// MultistatusError, whole or fed in two pieces, and both ways agree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<brisvane::MultistatusEntry> whole;
    bool whole_ok = true;
    try {
        whole = brisvane::parse_multistatus(body);
    } catch (const brisvane::MultistatusError&) {
        whole_ok = false;
    }
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    bool pieces_ok = true;
    std::vector<brisvane::MultistatusEntry> pieces;
    try {
        brisvane::MultistatusParser parser;
        parser.feed(body.substr(0, split));
        parser.feed(body.substr(split));
        pieces = parser.finish();
    } catch (const brisvane::MultistatusError&) {
        pieces_ok = false;
    }
    if (whole_ok != pieces_ok) __builtin_trap();
    if (whole_ok) {
        if (whole.size() != pieces.size()) __builtin_trap();
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (whole[i].href != pieces[i].href || whole[i].is_dir != pieces[i].is_dir) __builtin_trap();
        }
    }
    return 0;
}
