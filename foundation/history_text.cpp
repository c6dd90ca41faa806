#include "foundation/history_text.h"

#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/clock.h"
#include "foundation/json_text.h"
#include "foundation/simd_json.h"
#include "foundation/url_text.h"

namespace brisvane {
namespace {

static_assert(SIMD_READ_PADDING >= simdjson::SIMDJSON_PADDING, "the history text is read in place");

// The tree reader of the history file: the members of a top-level map go straight into a
// HistoryMap as each is complete, the elements of the legacy list into a vector.
class HistoryReader : public JsonTreeReader {
public:
    HistoryMap map;
    std::vector<Json> list;

protected:
    void take_member(std::string&& url, Json&& record) override {
        map.insert_or_assign(std::move(url), HistoryRecord(std::move(record)));
    }
    void take_element(Json&& element) override { list.push_back(std::move(element)); }
};

// The list form of earlier versions: one record per URL, made now, a repeated URL taking the
// earlier one's place. An entry that is not a URL stops the conversion.
void convert_url_list(const std::vector<Json>& list, HistoryMap& history) {
    const double now = wall_time_now();
    char buffer[32];
    const std::string now_text(local_time_text(now, buffer));
    for (const auto& element : list) {
        if (!element.is_string())
            throw std::runtime_error(std::string("a history entry is ") + element.type_name() + ", not a URL");
        const auto& url = element.get_ref<const std::string&>();
        const std::string rel_path = rel_path_from_url(url);
        history.insert_or_assign(url, HistoryRecord(HistoryRecord::Usual{url, now_text, now, 0, rel_path}));
    }
}

constexpr std::string_view kUsualKeys[] = {"url", "completed_time", "timestamp", "size_bytes", "rel_path"};

// The value of member `index` of the usual shape into `usual`: 1 when it has the usual kind,
// 0 when it has another (and is left unread, the scratch text untouched), -1 when it is not
// well-formed. A text is unescaped `at` bytes into the scratch buffer, and `at` moved past it.
int take_usual(SimdText& reader, ondemand::value& value, std::size_t index, HistoryRecord::Usual& usual,
               std::size_t& at) {
    ondemand::json_type type;
    if (value.type().get(type)) return -1;
    if (index == 2 || index == 3) {
        if (type != ondemand::json_type::number) return 0;
        ondemand::number_type kind;
        if (value.get_number_type().get(kind)) return -1;
        if (index == 2) {
            if (kind != ondemand::number_type::floating_point_number) return 0;
            return value.get_double().get(usual.timestamp) ? -1 : 1;
        }
        if (kind != ondemand::number_type::signed_integer) return 0;
        return value.get_int64().get(usual.size_bytes) ? -1 : 1;
    }
    if (type != ondemand::json_type::string) return 0;
    std::string_view text;
    if (!reader.text_of(value, text, at)) return -1;
    at += text.size();
    (index == 0 ? usual.url : index == 1 ? usual.completed_time : usual.rel_path) = text;
    return 1;
}

// A tree reader that has been handed the opening of a map and the first `count` members of the
// usual shape.
std::unique_ptr<JsonTreeReader> tree_with(const HistoryRecord::Usual& usual, std::size_t count) {
    auto tree = std::make_unique<JsonTreeReader>();
    tree->start_object(std::size_t(-1));
    for (std::size_t i = 0; i < count; ++i) {
        std::string key(kUsualKeys[i]);
        tree->key(key);
        std::string text;
        switch (i) {
            case 0: tree->string(text.assign(usual.url)); break;
            case 1: tree->string(text.assign(usual.completed_time)); break;
            case 2: tree->number_float(usual.timestamp, std::string()); break;
            case 3:
                if (usual.size_bytes >= 0) tree->number_unsigned(static_cast<std::uint64_t>(usual.size_bytes));
                else tree->number_integer(usual.size_bytes);
                break;
            default: tree->string(text.assign(usual.rel_path)); break;
        }
    }
    return tree;
}

// One record: one of the usual shape straight into its five values, any other value through
// the tree reader's rules (a repeated key keeps its first place and takes the last value).
// The texts of the usual shape are unescaped side by side into the scratch buffer, and keys
// after them, so that a record that turns out to have another shape still has them.
bool read_record(SimdText& reader, ondemand::value value, std::optional<HistoryRecord>& record) {
    ondemand::json_type type;
    if (value.type().get(type)) return false;
    if (type != ondemand::json_type::object) {
        JsonTreeReader tree;
        if (!reader.walk(value, tree, 1, MAX_JSON_NESTING)) return false;
        record.emplace(std::move(tree.document()));
        return true;
    }
    ondemand::object members;
    if (value.get_object().get(members)) return false;
    HistoryRecord::Usual usual;
    std::size_t matched = 0;
    std::size_t at = 0;                    // where the next text goes in the scratch buffer
    std::unique_ptr<JsonTreeReader> tree;  // once the record shows another shape
    for (auto member : members) {
        ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field)) return false;
        // The keys of the usual shape, as the program writes them, are compared as they stand.
        if (!tree && matched < 5 && field.key().unsafe_is_equal(kUsualKeys[matched])) key = kUsualKeys[matched];
        else if (!reader.unescape(field.key(), key, at)) return false;
        if (!tree) {
            if (matched < 5 && key == kUsualKeys[matched]) {
                const int taken = take_usual(reader, field.value(), matched, usual, at);
                if (taken < 0) return false;
                if (taken > 0) {
                    ++matched;
                    continue;
                }
            }
            tree = tree_with(usual, matched);
        }
        std::string k(key);
        tree->key(k);
        if (!reader.walk(field.value(), *tree, 2, MAX_JSON_NESTING)) return false;
    }
    if (!tree && matched == 5) {
        record.emplace(usual);
        return true;
    }
    if (!tree) tree = tree_with(usual, matched);
    tree->end_object();
    record.emplace(std::move(tree->document()));
    return true;
}

}  // namespace

bool read_history_text_fast(const std::string& text, HistoryMap& history) {
    SimdText reader;
    ondemand::document doc;
    ondemand::json_type type;
    // A list of URLs (the form of earlier versions) and any other value: the tree reader.
    if (!reader.start(text, doc) || doc.type().get(type) || type != ondemand::json_type::object) return false;
    ondemand::object map;
    if (doc.get_object().get(map)) return false;
    HistoryMap::Builder read;
    for (auto member : map) {
        ondemand::field field;
        std::string_view url;
        if (std::move(member).get(field) || !reader.unescape(field.key(), url)) return false;
        std::string key(url);
        std::optional<HistoryRecord> record;
        if (!read_record(reader, field.value(), record)) return false;
        read.append(std::move(key), std::move(*record));
    }
    if (!SimdText::at_end(doc)) return false;
    history = std::move(read).finish();
    return true;
}

void read_history_text_tree(std::string_view text, HistoryMap& history) {
    HistoryReader reader;
    reader.read(text);  // a map that fails to read leaves the history empty
    if (reader.document().is_object()) history = std::move(reader.map);
    else if (reader.document().is_array()) convert_url_list(reader.list, history);
}

void read_history_text(const std::string& text, HistoryMap& history) {
    if (!read_history_text_fast(text, history)) read_history_text_tree(text, history);
}

}  // namespace brisvane
