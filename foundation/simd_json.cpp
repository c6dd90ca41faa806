/*
 * Sets up On-Demand parsing of a text and unescapes its strings into the shared scratch buffer.
 * start() must run before unescape() so that the buffer is sized for the text.
 */
#include "foundation/simd_json.h"

namespace brisvane {

bool SimdText::start(const std::string& text, ondemand::document& doc) {
    std::size_t skip = 0;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
    const char* data = text.data() + skip;
    const std::size_t length = text.size() - skip;
    std::size_t allocated = text.capacity() - skip;
    // simdjson reads up to SIMDJSON_PADDING bytes past the end, so the text is copied into a
    // padded string when its spare capacity falls short.
    if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) {
        copy_ = std::make_unique<simdjson::padded_string>(data, length);
        data = copy_->data();
        allocated = length + simdjson::SIMDJSON_PADDING;
    }
    // Room for the longest string the text can hold (uninitialised: only what is used is touched).
    if (scratch_size_ < length + simdjson::SIMDJSON_PADDING) {
        scratch_size_ = length + simdjson::SIMDJSON_PADDING;
        scratch_.reset(new std::uint8_t[scratch_size_]);
    }
    return !parser_.iterate(data, length, allocated).get(doc);
}

bool SimdText::unescape(ondemand::raw_json_string raw, std::string_view& out, std::size_t at) {
    std::uint8_t* end = scratch_.get() + at;
    return !parser_.unescape(raw, end).get(out);
}

}  // namespace brisvane
