#pragma once
// The JSON text of the settings and history files: indent 4, keys in the map's order,
// non-ASCII written as itself, whole and fractional numbers kept apart.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/history_map.h"
#include "foundation/json.h"

namespace brisvane {

// The platform's text line end: "\r\n" on Windows, "\n" elsewhere.
#ifdef _WIN32
inline constexpr std::string_view TEXT_LINE_END = "\r\n";
#else
inline constexpr std::string_view TEXT_LINE_END = "\n";
#endif

// The deepest nesting of lists and maps that the settings and history files may hold; the
// top-level map is level 1. The files need three levels. The bound keeps every step that walks a
// document by recursion (copies, comparisons, the writer) far inside the smallest stack the
// program runs on, and the written text within about 70 times the size of the text read (each
// level adds four blanks of indent to every line below it).
inline constexpr std::size_t MAX_JSON_NESTING = 32;

// Reads a JSON text into an ordered document in time linear in its size: keys in the text's
// order; a repeated key keeps its first place and takes the last value. A leading byte-order
// mark is skipped. Throws std::runtime_error for a text that is not JSON or that nests lists and
// maps deeper than MAX_JSON_NESTING.
Json parse_json_text(std::string_view text);

// The reader behind parse_json_text, for a caller that takes the members of the top-level map
// (or the elements of the top-level list) one by one as each is complete, instead of one
// document: override take_member / take_element. Fed by nlohmann::json::sax_parse.
class JsonTreeReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    JsonTreeReader();
    virtual ~JsonTreeReader();
    JsonTreeReader(const JsonTreeReader&) = delete;
    JsonTreeReader& operator=(const JsonTreeReader&) = delete;

    // Reads `text`; the same errors as parse_json_text.
    void read(std::string_view text);
    // The document read, when the top-level value was no container or the hooks kept it.
    Json& document() { return root_; }

    bool null();
    bool boolean(bool v);
    bool number_integer(number_integer_t v);
    bool number_unsigned(number_unsigned_t v);
    bool number_float(number_float_t v, const string_t&);
    bool string(string_t& v);
    bool binary(binary_t& v);
    bool start_object(std::size_t);
    bool start_array(std::size_t);
    bool end_object();
    bool end_array();
    bool key(string_t& k);
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex);

protected:
    // A complete member of the top-level map / element of the top-level list. By default they
    // go into document().
    virtual void take_member(std::string&& key, Json&& value);
    virtual void take_element(Json&& value);

private:
    // An open list or map. A map that has grown past a few members gets an index of its keys,
    // so that finding a repeated key never scans it.
    struct Open {
        Json* container;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };
    static Json& member_slot(Open& map, std::string&& key);
    Json* place(Json&& value);
    bool open(Json&& empty);
    bool close();

    Json root_;
    std::vector<Open> open_;  // outermost first
    std::string key_;         // the key of the next member
    std::string top_key_;     // the key of the top-level member being built
    Json top_value_;          // the top-level member or element being built
};

// A fractional number in the shortest form that reads back to the same value, always with a
// decimal point or an exponent: 5.0, 0.15, 1e+16, 1e-05. Not finite: "NaN", "Infinity".
std::string format_float(double value);

// Appends `value` as an indented document (no line end after the last bracket). Empty lists
// and maps are "[]" and "{}". Non-finite numbers are written as null so that the file stays
// readable. Text that is not well-formed UTF-8 is repaired with U+FFFD.
void append_json(std::string& out, const Json& value, std::string_view line_end = TEXT_LINE_END);
std::string to_json_text(const Json& value, std::string_view line_end = TEXT_LINE_END);

// The history map as the same kind of document: a map of URL -> record.
std::string to_json_text(const HistoryMap& history, std::string_view line_end = TEXT_LINE_END);
// The same text handed to `sink` in pieces of about a megabyte, so that a large history is
// never held twice in memory.
void write_json_text(const HistoryMap& history, std::string_view line_end,
                     const std::function<void(std::string_view)>& sink);

// Appends `text` as a quoted JSON string: only the quotation mark, the backslash and control
// characters are escaped.
void append_json_string(std::string& out, std::string_view text);

// Whether a value counts as switched on: false for null, false, zero, "" and empty lists and
// maps; true for everything else.
bool json_truthy(const Json& value);

}  // namespace brisvane
