#include "sync/daemon_records.h"

#include <limits>
#include <type_traits>
#include <utility>

#include "foundation/simd_json.h"

namespace brisvane {
namespace {

using Json = nlohmann::ordered_json;

// A member that the daemon sends as text (numbers too); a JSON integer becomes its decimal
// text; any other type counts as missing.
std::optional<std::string> member_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    return std::nullopt;
}

DaemonFileRecord parse_file(const Json& file) {
    DaemonFileRecord record;
    if (!file.is_object()) return record;
    record.path = member_text(file, "path").value_or(std::string());
    auto uris = file.find("uris");
    if (uris != file.end() && uris->is_array()) {
        for (const Json& uri : *uris) {
            if (uri.is_object()) {
                if (auto text = member_text(uri, "uri")) record.uris.push_back(std::move(*text));
            } else if (uri.is_string()) {
                record.uris.push_back(uri.get<std::string>());
            }
        }
    }
    return record;
}

}  // namespace

const std::vector<std::string>& daemon_task_keys() {
    static const std::vector<std::string> keys = {"gid",   "status", "totalLength", "completedLength", "downloadSpeed",
                                                  "files", "dir",    "errorCode",   "errorMessage"};
    return keys;
}

DaemonTaskRecord parse_task_record(const Json& entry) {
    DaemonTaskRecord task;
    if (!entry.is_object()) return task;
    task.gid = member_text(entry, "gid").value_or(std::string());
    task.status = member_text(entry, "status").value_or(std::string());
    task.total_length = member_text(entry, "totalLength");
    task.completed_length = member_text(entry, "completedLength");
    task.download_speed = member_text(entry, "downloadSpeed");
    auto files = entry.find("files");
    if (files != entry.end() && files->is_array()) {
        task.files.reserve(files->size());
        for (const Json& file : *files) task.files.push_back(parse_file(file));
    }
    task.dir = member_text(entry, "dir").value_or(std::string());
    task.error_code = member_text(entry, "errorCode");
    task.error_message = member_text(entry, "errorMessage").value_or(std::string());
    return task;
}

std::vector<DaemonTaskRecord> parse_task_list(const std::optional<Json>& reply) {
    std::vector<DaemonTaskRecord> tasks;
    if (!reply || !reply->is_object()) return tasks;
    auto result = reply->find("result");
    if (result == reply->end() || !result->is_array()) return tasks;
    tasks.reserve(result->size());
    for (const Json& entry : *result) {
        if (entry.is_object()) tasks.push_back(parse_task_record(entry));
    }
    return tasks;
}

namespace {

// Replies nest three levels for a URI; deeper values are only checked, up to this bound, past
// which the tree reads the reply.
constexpr std::size_t kMaxDepth = 1024;

// Reads the members of a reply, a task, a file or a URI in the reply's order, each one
// replacing what an earlier member of the same key gave: the same result as the tree, which
// keeps the last value of a repeated key. Every value is read or checked, so that a reply that
// is not JSON is never taken.
class TaskListReader {
public:
    SimdText text;

    // member_text of the tree reader: a text, or a whole number as its decimal text; any other
    // value (checked) gives nothing.
    bool text_of(ondemand::value value, std::size_t depth, std::optional<std::string>& out) {
        ondemand::json_type type;
        if (value.type().get(type)) return false;
        out.reset();
        if (type == ondemand::json_type::string) {
            std::string_view s;
            if (!text.text_of(value, s)) return false;
            out.emplace(s);
            return true;
        }
        if (type == ondemand::json_type::number) {
            ondemand::number_type kind;
            if (value.get_number_type().get(kind)) return false;
            if (kind == ondemand::number_type::signed_integer) {
                std::int64_t v;
                if (value.get_int64().get(v)) return false;
                out = std::to_string(v);
                return true;
            }
            if (kind == ondemand::number_type::unsigned_integer) {
                std::uint64_t v;
                if (value.get_uint64().get(v)) return false;
                out = std::to_string(v);
                return true;
            }
        }
        return check(value, depth);
    }

    bool check(ondemand::value value, std::size_t depth) {
        JsonCheckOnly sink;
        return text.walk(value, sink, depth, kMaxDepth);
    }

    // Calls `take(key, value)` for each member of the map `value`.
    template <class Take>
    bool members(ondemand::value value, Take&& take) {
        ondemand::object map;
        if (value.get_object().get(map)) return false;
        for (auto member : map) {
            ondemand::field field;
            std::string_view key;
            if (std::move(member).get(field) || !text.unescape(field.key(), key)) return false;
            if (!take(key, field.value())) return false;
        }
        return true;
    }

    // Calls `take(element)` for each element of the list `value`, after `reserve(count)` with
    // the number of elements unless `reserve` is nullptr.
    template <class Take, class Reserve>
    bool elements(ondemand::value value, Take&& take, Reserve&& reserve) {
        ondemand::array list;
        if (value.get_array().get(list)) return false;
        if constexpr (!std::is_null_pointer_v<std::decay_t<Reserve>>) {
            std::size_t count = 0;
            if (list.count_elements().get(count)) return false;
            reserve(count);
        }
        for (auto item : list) {
            ondemand::value element;
            if (std::move(item).get(element) || !take(element)) return false;
        }
        return true;
    }

    static bool is(ondemand::value& value, ondemand::json_type wanted) {
        ondemand::json_type type;
        return !value.type().get(type) && type == wanted;
    }

    bool uri(ondemand::value value, std::vector<std::string>& uris) {
        if (is(value, ondemand::json_type::string)) {
            std::string_view s;
            if (!text.text_of(value, s)) return false;
            uris.emplace_back(s);
            return true;
        }
        if (!is(value, ondemand::json_type::object)) return check(value, 4);
        std::optional<std::string> found;
        if (!members(value, [&](std::string_view key, ondemand::value member) {
                return key == "uri" ? text_of(member, 5, found) : check(member, 5);
            }))
            return false;
        if (found) uris.push_back(std::move(*found));
        return true;
    }

    bool file(ondemand::value value, DaemonFileRecord& file) {
        if (!is(value, ondemand::json_type::object)) return check(value, 3);
        return members(value, [&](std::string_view key, ondemand::value member) {
            if (key == "path") {
                std::optional<std::string> path;
                if (!text_of(member, 4, path)) return false;
                file.path = path.value_or(std::string());
                return true;
            }
            if (key != "uris") return check(member, 4);
            file.uris.clear();
            if (!is(member, ondemand::json_type::array)) return check(member, 4);
            return elements(
                member, [&](ondemand::value element) { return uri(element, file.uris); },
                [&](std::size_t count) { file.uris.reserve(count); });
        });
    }

    bool task(ondemand::value value, DaemonTaskRecord& task) {
        return members(value, [&](std::string_view key, ondemand::value member) {
            std::optional<std::string> got;
            if (key == "files") {
                task.files.clear();
                if (!is(member, ondemand::json_type::array)) return check(member, 3);
                return elements(
                    member,
                    [&](ondemand::value element) {
                        task.files.emplace_back();
                        return file(element, task.files.back());
                    },
                    [&](std::size_t count) { task.files.reserve(count); });
            }
            std::optional<std::string>* optional_target = key == "totalLength"       ? &task.total_length
                                                          : key == "completedLength" ? &task.completed_length
                                                          : key == "downloadSpeed"   ? &task.download_speed
                                                          : key == "errorCode"       ? &task.error_code
                                                                                     : nullptr;
            if (optional_target) return text_of(member, 3, *optional_target);
            std::string* target = key == "gid"            ? &task.gid
                                  : key == "status"       ? &task.status
                                  : key == "dir"          ? &task.dir
                                  : key == "errorMessage" ? &task.error_message
                                                          : nullptr;
            if (!target) return check(member, 3);
            if (!text_of(member, 3, got)) return false;
            *target = got.value_or(std::string());
            return true;
        });
    }

    bool result(ondemand::value value, std::vector<DaemonTaskRecord>& tasks) {
        if (!is(value, ondemand::json_type::array)) return check(value, 1);
        // Not counted first: that would walk the whole list twice.
        return elements(
            value,
            [&](ondemand::value entry) {
                if (!is(entry, ondemand::json_type::object)) return check(entry, 2);
                tasks.emplace_back();
                return task(entry, tasks.back());
            },
            nullptr);
    }
};

}  // namespace

std::optional<std::vector<DaemonTaskRecord>> read_task_list_fast(const std::string& reply_body) {
    TaskListReader reader;
    ondemand::document doc;
    ondemand::json_type type;
    // A reply that is no map, or no JSON at all: the tree.
    if (!reader.text.start(reply_body, doc) || doc.type().get(type) || type != ondemand::json_type::object)
        return std::nullopt;
    ondemand::object reply;
    if (doc.get_object().get(reply)) return std::nullopt;
    std::vector<DaemonTaskRecord> tasks;
    for (auto member : reply) {
        ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field) || !reader.text.unescape(field.key(), key)) return std::nullopt;
        if (key == "result") {
            tasks.clear();
            if (!reader.result(field.value(), tasks)) return std::nullopt;
        } else if (!reader.check(field.value(), 1)) {
            return std::nullopt;
        }
    }
    if (!SimdText::at_end(doc)) return std::nullopt;
    return tasks;
}

std::optional<std::vector<DaemonTaskRecord>> read_task_list(const std::string& reply_body, std::string* error) {
    if (auto tasks = read_task_list_fast(reply_body)) return tasks;
    // What the fast reader does not take, the tree reader reads, or names the error of.
    std::optional<Json> reply;
    try {
        reply = Json::parse(reply_body);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
    return parse_task_list(reply);
}

}  // namespace brisvane
