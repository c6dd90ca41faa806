#include "foundation/simd_json.h"

#include <cstring>

namespace brisvane {

bool SimdText::start(const std::string& text, ondemand::document& doc) {
    std::size_t skip = 0;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
    const char* data = text.data() + skip;
    const std::size_t length = text.size() - skip;
    std::size_t allocated = text.capacity() - skip;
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
    end_ = data + length;
    return !parser_.iterate(data, length, allocated).get(doc);
}

bool SimdText::unescape(ondemand::raw_json_string raw, std::string_view& out) {
    // A string without a backslash is its own text: the first parse has checked that it is
    // UTF-8 and holds no control character. It is handed out in place.
    const char* start = raw.raw();
    const void* quote = std::memchr(start, '"', static_cast<std::size_t>(end_ - start));
    if (quote && !std::memchr(start, '\\', static_cast<std::size_t>(static_cast<const char*>(quote) - start))) {
        out = std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(quote) - start));
        return true;
    }
    std::uint8_t* end = scratch_.get();
    return !parser_.unescape(raw, end).get(out);
}

}  // namespace brisvane
