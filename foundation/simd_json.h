#pragma once
// The SIMD JSON parser (simdjson's On-Demand front end) as the history reader uses it.
//
// On-Demand parses only what its caller asks for, and checks only that: a reader built on it
// must visit every value of the text (walk() below visits and checks a value it has no use for),
// so that it refuses every text that the tree reader refuses. Strings are unescaped into one
// scratch buffer that is used again for each, so that a large text touches no more memory than
// itself, its structure index and what the caller keeps.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace brisvane {

namespace ondemand = simdjson::ondemand;

class SimdText {
public:
    // Starts reading `text` (a leading byte-order mark skipped) into `doc`. The text is read in
    // place when its string has simdjson::SIMDJSON_PADDING bytes of spare capacity, from a copy
    // otherwise. False when the text is not JSON at its first look (empty, not UTF-8, an open
    // string, a control character inside a string, ...).
    bool start(const std::string& text, ondemand::document& doc);

    // The unescaped text of a string or a key, written `at` bytes into the scratch buffer and
    // valid until a later call writes over it: texts that follow one another in the input can be
    // kept side by side (the first at 0, each next one where the one before ends). False for an
    // escape that JSON does not allow (a lone surrogate among them).
    bool unescape(ondemand::raw_json_string raw, std::string_view& out, std::size_t at = 0);
    // Whether the whole text has been read: true when nothing but blanks follows the top-level
    // value.
    static bool at_end(ondemand::document& doc) { return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; }

    bool text_of(ondemand::value& value, std::string_view& out, std::size_t at = 0) {
        ondemand::raw_json_string raw;
        return !value.get_raw_json_string().get(raw) && unescape(raw, out, at);
    }

    // Visits `value` and everything inside it, handing each part to `sink` in the order of the
    // text as the tree reader's own parser would (the sink has its event methods: null(),
    // boolean(), number_integer(), number_unsigned(), number_float(), string(), key(),
    // start_object(), end_object(), start_array(), end_array()). `depth` is the nesting level of
    // the lists and maps around `value`; a list or map deeper than `max_depth` ends the walk.
    // False when the value is not well-formed or nests too deep.
    template <class Sink>
    bool walk(ondemand::value value, Sink& sink, std::size_t depth, std::size_t max_depth);

private:
    ondemand::parser parser_;
    std::unique_ptr<simdjson::padded_string> copy_;
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::size_t scratch_size_ = 0;
};

// A sink for walk() that keeps nothing: the value is only checked.
struct JsonCheckOnly {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
};

// Hands a number to `sink` with the kind that the tree reader gives it: every whole number of
// 0 or more is unsigned. False for a number that is not well-formed or that the fast reader
// leaves to the tree reader (a whole number beyond 64 bits).
template <class Sink>
bool walk_number(ondemand::value& value, Sink& sink) {
    ondemand::number_type type;
    if (value.get_number_type().get(type)) return false;
    switch (type) {
        case ondemand::number_type::floating_point_number: {
            double v;
            if (value.get_double().get(v)) return false;
            sink.number_float(v, std::string());
            return true;
        }
        case ondemand::number_type::signed_integer: {
            std::int64_t v;
            if (value.get_int64().get(v)) return false;
            if (v >= 0) sink.number_unsigned(static_cast<std::uint64_t>(v));
            else sink.number_integer(v);
            return true;
        }
        case ondemand::number_type::unsigned_integer: {
            std::uint64_t v;
            if (value.get_uint64().get(v)) return false;
            sink.number_unsigned(v);
            return true;
        }
    }
    return false;
}

template <class Sink>
bool SimdText::walk(ondemand::value value, Sink& sink, std::size_t depth, std::size_t max_depth) {
    constexpr bool keeps_text = !std::is_same_v<Sink, JsonCheckOnly>;
    ondemand::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
        case ondemand::json_type::object: {
            if (depth + 1 > max_depth) return false;
            ondemand::object map;
            if (value.get_object().get(map)) return false;
            sink.start_object(std::size_t(-1));
            for (auto member : map) {
                ondemand::field field;
                std::string_view key;
                if (std::move(member).get(field) || !unescape(field.key(), key)) return false;
                std::string k = keeps_text ? std::string(key) : std::string();
                sink.key(k);
                if (!walk(field.value(), sink, depth + 1, max_depth)) return false;
            }
            sink.end_object();
            return true;
        }
        case ondemand::json_type::array: {
            if (depth + 1 > max_depth) return false;
            ondemand::array list;
            if (value.get_array().get(list)) return false;
            sink.start_array(std::size_t(-1));
            for (auto item : list) {
                ondemand::value element;
                // NOLINTNEXTLINE(performance-move-const-arg): simdjson reads a result as an rvalue only
                if (std::move(item).get(element) || !walk(element, sink, depth + 1, max_depth)) return false;
            }
            sink.end_array();
            return true;
        }
        case ondemand::json_type::string: {
            std::string_view text;
            if (!text_of(value, text)) return false;
            std::string s = keeps_text ? std::string(text) : std::string();
            sink.string(s);
            return true;
        }
        case ondemand::json_type::number: return walk_number(value, sink);
        case ondemand::json_type::boolean: {
            bool v;
            if (value.get_bool().get(v)) return false;
            sink.boolean(v);
            return true;
        }
        case ondemand::json_type::null: {
            bool is_null = false;
            if (value.is_null().get(is_null) || !is_null) return false;
            sink.null();
            return true;
        }
    }
    return false;
}

}  // namespace brisvane
