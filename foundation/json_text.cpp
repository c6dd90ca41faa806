#include "foundation/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/number_format.h"
#include "base/text.h"

namespace brisvane {

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    return shortest_float_text(value);
}

namespace {

// The most of a parser's error text that an error keeps (the text and the token it quotes).
constexpr std::size_t kErrorTextBytes = 512;

std::runtime_error nesting_error() {
    return std::runtime_error("lists and maps nest deeper than " + std::to_string(MAX_JSON_NESTING) + " levels");
}

// Bytes that end a run of plain characters: controls, '"', '\\' and every non-ASCII byte
// (which is checked for well-formed UTF-8).
struct SpecialTable {
    bool special[256];
    constexpr SpecialTable() : special() {
        for (int i = 0; i < 256; ++i) special[i] = i < 0x20 || i == '"' || i == '\\' || i >= 0x80;
    }
};
constexpr SpecialTable kSpecial;

void append_escaped_ascii(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: {
            static const char hex[] = "0123456789abcdef";
            char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(esc, 6);
        }
    }
}

void append_indent(std::string& out, std::string_view line_end, int level) {
    out += line_end;
    out.append(static_cast<std::size_t>(level) * 4, ' ');
}

void append_number_integer(std::string& out, long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void append_number_unsigned(std::string& out, unsigned long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// Non-finite numbers are written as null so that the file stays readable.
void append_number_float(std::string& out, double d) {
    if (std::isfinite(d)) {
        char buf[kShortestFloatChars];
        out.append(buf, format_shortest(d, buf));
    } else {
        out += "null";
    }
}

void append_value(std::string& out, const Json& v, std::string_view line_end, int level) {
    using T = Json::value_t;
    // What could not be read back is not written: a document nested past the bound fails the
    // write (and leaves the file as it was) instead of recursing deeper.
    if (v.is_structured() && static_cast<std::size_t>(level) >= MAX_JSON_NESTING) throw nesting_error();
    switch (v.type()) {
        case T::null: out += "null"; return;
        case T::boolean: out += v.get_ref<const bool&>() ? "true" : "false"; return;
        case T::number_integer: append_number_integer(out, v.get_ref<const std::int64_t&>()); return;
        case T::number_unsigned: append_number_unsigned(out, v.get_ref<const std::uint64_t&>()); return;
        case T::number_float: append_number_float(out, v.get_ref<const double&>()); return;
        case T::string: append_json_string(out, v.get_ref<const std::string&>()); return;
        case T::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                append_indent(out, line_end, level + 1);
                append_value(out, item, line_end, level + 1);
            }
            append_indent(out, line_end, level);
            out += ']';
            return;
        }
        case T::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                append_indent(out, line_end, level + 1);
                append_json_string(out, it.key());
                out += ": ";
                append_value(out, it.value(), line_end, level + 1);
            }
            append_indent(out, line_end, level);
            out += '}';
            return;
        }
        default:  // binary and discarded values never come from our files
            out += "null";
            return;
    }
}

// A history record at `level`: the same text as its JSON value would give.
void append_record(std::string& out, const HistoryRecord& record, std::string_view line_end, int level) {
    const std::optional<HistoryRecord::Usual> usual = record.usual();
    if (!usual) {
        append_value(out, *record.other(), line_end, level);
        return;
    }
    // Opens the member `key`: after a comma unless it is the first, on a line of its own.
    bool first = true;
    auto member = [&](std::string_view key) -> std::string& {
        if (!first) out += ',';
        first = false;
        append_indent(out, line_end, level + 1);
        out += '"';
        out += key;
        out += "\": ";
        return out;
    };
    out += '{';
    append_json_string(member("url"), usual->url);
    append_json_string(member("completed_time"), usual->completed_time);
    append_number_float(member("timestamp"), usual->timestamp);
    append_number_integer(member("size_bytes"), usual->size_bytes);
    append_json_string(member("rel_path"), usual->rel_path);
    append_indent(out, line_end, level);
    out += '}';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t run = 0, i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (!kSpecial.special[c]) {
            ++i;
            continue;
        }
        out.append(text.data() + run, i - run);
        if (c < 0x80) {
            append_escaped_ascii(out, c);
            ++i;
        } else {
            std::size_t start = i;
            char32_t cp = utf8_next(text, i);
            if (cp == 0xFFFD && !(i - start == 3 && p[start] == 0xEF)) out += "\xEF\xBF\xBD";
            else out.append(text.data() + start, i - start);
        }
        run = i;
    }
    out.append(text.data() + run, n - run);
    out += '"';
}

void append_json(std::string& out, const Json& value, std::string_view line_end) {
    append_value(out, value, line_end, 0);
}

std::string to_json_text(const Json& value, std::string_view line_end) {
    std::string out;
    append_json(out, value, line_end);
    return out;
}

void write_json_text(const HistoryMap& history, std::string_view line_end,
                     const std::function<void(std::string_view)>& sink) {
    if (history.empty()) {
        sink("{}");
        return;
    }
    // The records are cut into pieces that are written out in order; a large history has its
    // pieces made on a few threads at once, while the finished ones are handed to `sink`.
    constexpr std::size_t kPieceRecords = 4096;
    std::vector<HistoryMap::const_iterator> starts;
    std::size_t index = 0;
    for (auto it = history.begin(); it != history.end(); ++it, ++index)
        if (index % kPieceRecords == 0) starts.push_back(it);
    auto make_piece = [&history, &starts, line_end](std::size_t piece) {
        std::string out;
        out.reserve(kPieceRecords * 512);
        auto it = starts[piece];
        const auto end = piece + 1 < starts.size() ? starts[piece + 1] : history.end();
        bool first = piece == 0;
        if (first) out += '{';
        for (; it != end; ++it) {
            if (!first) out += ',';
            first = false;
            append_indent(out, line_end, 1);
            append_json_string(out, it->first);
            out += ": ";
            append_record(out, it->second, line_end, 1);
        }
        if (piece + 1 == starts.size()) {
            append_indent(out, line_end, 0);
            out += '}';
        }
        return out;
    };
    const unsigned hw = std::thread::hardware_concurrency();
    const std::size_t window = std::min<std::size_t>(hw > 1 ? hw - 1 : 1, 4);
    if (starts.size() < 3 || window < 2) {
        for (std::size_t p = 0; p < starts.size(); ++p) sink(make_piece(p));
        return;
    }
    std::deque<std::future<std::string>> pending;
    std::size_t next = 0;
    while (next < starts.size() || !pending.empty()) {
        while (next < starts.size() && pending.size() < window) {
            try {
                pending.push_back(std::async(std::launch::async, make_piece, next));
            } catch (const std::system_error&) {  // no thread to be had: make it here
                std::promise<std::string> done;
                done.set_value(make_piece(next));
                pending.push_back(done.get_future());
            }
            ++next;
        }
        std::string piece = pending.front().get();
        pending.pop_front();
        sink(piece);
    }
}

std::string to_json_text(const HistoryMap& history, std::string_view line_end) {
    std::string out;
    write_json_text(history, line_end, [&](std::string_view chunk) { out.append(chunk); });
    return out;
}

JsonTreeReader::JsonTreeReader() = default;
JsonTreeReader::~JsonTreeReader() = default;

void JsonTreeReader::read(std::string_view text) {
    // Blanks at the end change nothing in what a text says, and the parser keeps every blank it
    // skips until the next token: a file that ends in (or is nothing but) megabytes of blanks
    // would cost that much memory again, and the error would quote them all.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
        text.remove_suffix(1);
    Json::sax_parse(text, this);
}

Json parse_json_text(std::string_view text) {
    JsonTreeReader reader;
    reader.read(text);
    return std::move(reader.document());
}

Json& JsonTreeReader::member_slot(Open& map, std::string&& key) {
    // nlohmann's ordered map finds a key by scanning its members: past a few members an index
    // of our own keeps a large map linear to read.
    constexpr std::size_t kScanned = 8;
    Json::object_t::Container& members = map.container->get_ref<Json::object_t&>();
    if (!map.index && members.size() >= kScanned) {
        map.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        map.index->reserve(members.size() * 2);
        for (std::size_t i = 0; i < members.size(); ++i) map.index->emplace(members[i].first, i);
    }
    if (map.index) {
        auto [it, added] = map.index->try_emplace(key, members.size());
        if (!added) return members[it->second].second;
    } else {
        for (auto& member : members)
            if (member.first == key) return member.second;
    }
    members.emplace_back(std::move(key), Json());
    return members.back().second;
}

Json* JsonTreeReader::place(Json&& value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    if (open_.size() == 1) {
        // A member or element of the top-level container: handed over whole.
        const bool in_map = root_.is_object();
        if (!value.is_structured()) {
            if (in_map) take_member(std::move(key_), std::move(value));
            else take_element(std::move(value));
            return nullptr;
        }
        if (in_map) top_key_ = std::move(key_);
        top_value_ = std::move(value);
        return &top_value_;
    }
    Json& parent = *open_.back().container;
    if (parent.is_array()) {
        auto& items = parent.get_ref<Json::array_t&>();
        items.push_back(std::move(value));
        return &items.back();
    }
    Json& slot = member_slot(open_.back(), std::move(key_));
    slot = std::move(value);
    return &slot;
}

bool JsonTreeReader::open(Json&& empty) {
    if (open_.size() >= MAX_JSON_NESTING) throw nesting_error();
    Json* container = place(std::move(empty));
    open_.push_back(Open{container, nullptr});
    return true;
}

bool JsonTreeReader::close() {
    open_.pop_back();
    if (open_.size() == 1) {
        if (root_.is_object()) take_member(std::move(top_key_), std::move(top_value_));
        else take_element(std::move(top_value_));
        top_value_ = Json();
    }
    return true;
}

void JsonTreeReader::take_member(std::string&& key, Json&& value) {
    member_slot(open_.front(), std::move(key)) = std::move(value);
}

void JsonTreeReader::take_element(Json&& value) {
    root_.get_ref<Json::array_t&>().push_back(std::move(value));
}

bool JsonTreeReader::null() {
    place(Json());
    return true;
}
bool JsonTreeReader::boolean(bool v) {
    place(Json(v));
    return true;
}
bool JsonTreeReader::number_integer(number_integer_t v) {
    place(Json(v));
    return true;
}
bool JsonTreeReader::number_unsigned(number_unsigned_t v) {
    place(Json(v));
    return true;
}
bool JsonTreeReader::number_float(number_float_t v, const string_t&) {
    place(Json(v));
    return true;
}
bool JsonTreeReader::string(string_t& v) {
    place(Json(std::move(v)));
    return true;
}
bool JsonTreeReader::binary(binary_t& v) {
    place(Json::binary(std::move(v)));
    return true;
}
bool JsonTreeReader::start_object(std::size_t) {
    return open(Json::object());
}
bool JsonTreeReader::start_array(std::size_t) {
    return open(Json::array());
}
bool JsonTreeReader::end_object() {
    return close();
}
bool JsonTreeReader::end_array() {
    return close();
}
bool JsonTreeReader::key(string_t& k) {
    key_ = std::move(k);
    return true;
}
bool JsonTreeReader::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The parser quotes the token it failed on, which may be the rest of the file: a bounded head.
    throw std::runtime_error(log_message_text(ex.what(), kErrorTextBytes));
}

bool json_truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return v.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return v.get<long long>() != 0;
        case Json::value_t::number_float: return v.get<double>() != 0.0;
        case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !v.empty();
        default: return true;
    }
}

}  // namespace brisvane
