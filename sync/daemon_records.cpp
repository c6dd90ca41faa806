/*
 * Turns the daemon's JSON-RPC replies into task records and per-call multicall results by two
 * routes that give the same records: a tree route over the Json type (parse_task_list,
 * parse_task_record, multicall_from_tree) and a simdjson DOM route (read_task_list_fast,
 * read_task, multicall_fast) that writes records directly. The public readers try the simdjson
 * route first. When it gives nothing or throws, they parse the text again into the tree, which
 * also supplies the error text. Both routes read each member as text: integers become decimal
 * strings and other types count as missing. Each thread keeps its own simdjson parser between
 * calls.
 */
#include "sync/daemon_records.h"

#include <simdjson.h>

#include <utility>

namespace brisvane {
namespace {

// A member that the daemon sends as text (numbers too); a JSON integer becomes its decimal
// text; any other type counts as missing.
std::optional<std::string> member_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // Unsigned is tested before signed, so a value stored as unsigned is printed from its unsigned
    // form.
    if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    return std::nullopt;
}

DaemonFileRecord parse_file(const Json& file) {
    DaemonFileRecord record;
    // A file entry that is not an object gives an empty record rather than being dropped, so file
    // positions stay as the daemon listed them.
    if (!file.is_object()) return record;
    record.path = member_text(file, "path").value_or(std::string());
    auto uris = file.find("uris");
    if (uris != file.end() && uris->is_array()) {
        for (const Json& uri : *uris) {
            // A URI may come as an object with a "uri" member or as a bare string; any other entry
            // is skipped.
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
    // These are exactly the nine members that parse_task_record and read_task read; a key added
    // here is read only once both readers handle it.
    static const std::vector<std::string> keys = {"gid",   "status", "totalLength", "completedLength", "downloadSpeed",
                                                  "files", "dir",    "errorCode",   "errorMessage"};
    return keys;
}

DaemonTaskRecord parse_task_record(const Json& entry) {
    DaemonTaskRecord task;
    if (!entry.is_object()) return task;
    // gid, status, dir and errorMessage fall back to empty text, while the lengths, speed and
    // errorCode stay optional, so a missing length can be told from "0" later (card_view counts a
    // missing total as 1).
    task.gid = member_text(entry, "gid").value_or(std::string());
    task.status = member_text(entry, "status").value_or(std::string());
    task.total_length = member_text(entry, "totalLength");
    task.completed_length = member_text(entry, "completedLength");
    task.download_speed = member_text(entry, "downloadSpeed");
    auto files = entry.find("files");
    if (files != entry.end() && files->is_array()) {
        task.files.reserve(files->size());
        // Every element, object or not, adds one file record through parse_file.
        for (const Json& file : *files) task.files.push_back(parse_file(file));
    }
    task.dir = member_text(entry, "dir").value_or(std::string());
    task.error_code = member_text(entry, "errorCode");
    task.error_message = member_text(entry, "errorMessage").value_or(std::string());
    return task;
}

std::vector<DaemonTaskRecord> parse_task_list(const std::optional<Json>& reply) {
    std::vector<DaemonTaskRecord> tasks;
    // For example an error reply {"error":{...}} has no "result" and gives an empty list.
    if (!reply || !reply->is_object()) return tasks;
    auto result = reply->find("result");
    if (result == reply->end() || !result->is_array()) return tasks;
    tasks.reserve(result->size());
    for (const Json& entry : *result) {
        // Non-object entries are skipped, so the list may be shorter than the reply's array.
        if (entry.is_object()) tasks.push_back(parse_task_record(entry));
    }
    return tasks;
}

namespace {

namespace dom = simdjson::dom;

// The map or list that `value` is (the caller has checked its type).
dom::object object_of(dom::element value) {
    // value_unsafe skips the error check, so a call with the wrong type is undefined; every caller
    // tests type() first.
    return value.get_object().value_unsafe();
}
dom::array array_of(dom::element value) {
    return value.get_array().value_unsafe();
}

// member_text of the tree reader into `out`: a text, or a whole number as its decimal text.
// False (and `out` empty) for any other value.
bool text_into(dom::element value, std::string& out) {
    switch (value.type()) {
        case dom::element_type::STRING: out.assign(value.get_string().value_unsafe()); return true;
        case dom::element_type::INT64: out = std::to_string(value.get_int64().value_unsafe()); return true;
        case dom::element_type::UINT64: out = std::to_string(value.get_uint64().value_unsafe()); return true;
        // A double, bool, null, array or object clears the target, e.g. "totalLength": 12.5 reads
        // as empty text.
        default: out.clear(); return false;
    }
}

void text_into(dom::element value, std::optional<std::string>& out) {
    // Emplaces an empty optional to write into, then resets it when the value is not text, so an
    // unreadable repeat of a key also undoes an earlier readable one, as member_text does on the
    // tree.
    if (!text_into(value, out ? *out : out.emplace())) out.reset();
}

// The members of a reply, a task, a file or a URI are read in the reply's order, each one
// replacing what an earlier member of the same key gave: the same result as the tree, which
// keeps the last value of a repeated key.

void read_uri(dom::element value, std::vector<std::string>& uris) {
    if (value.type() == dom::element_type::STRING) {
        uris.emplace_back(value.get_string().value_unsafe());
        return;
    }
    // Any element that is neither text nor an object adds nothing, as in parse_file.
    if (value.type() != dom::element_type::OBJECT) return;
    std::optional<std::string> found;
    for (const dom::key_value_pair member : object_of(value))
        if (member.key == "uri") text_into(member.value, found);
    // Only a readable "uri" adds an entry; an object without one adds nothing.
    if (found) uris.push_back(std::move(*found));
}

void read_file(dom::element value, DaemonFileRecord& file) {
    if (value.type() != dom::element_type::OBJECT) return;
    for (const dom::key_value_pair member : object_of(value)) {
        if (member.key == "path") {
            text_into(member.value, file.path);
        } else if (member.key == "uris") {
            // Cleared on each "uris" member so that a repeated key replaces the earlier list; a
            // non-array value leaves it empty, as parse_file does.
            file.uris.clear();
            if (member.value.type() != dom::element_type::ARRAY) continue;
            const dom::array list = array_of(member.value);
            file.uris.reserve(list.size());
            for (const dom::element uri : list) read_uri(uri, file.uris);
        }
    }
}

void read_task(dom::object entry, DaemonTaskRecord& task) {
    for (const dom::key_value_pair member : entry) {
        const std::string_view key = member.key;
        if (key == "files") {
            task.files.clear();
            if (member.value.type() != dom::element_type::ARRAY) continue;
            const dom::array list = array_of(member.value);
            task.files.reserve(list.size());
            // Every element gets a record, including a non-object one, which read_file leaves
            // empty; this keeps the count equal to the tree's.
            for (const dom::element file : list) read_file(file, task.files.emplace_back());
            continue;
        }
        // Keys whose records stay optional; a missing or unreadable value leaves them empty rather
        // than empty text.
        std::optional<std::string>* optional_target = key == "totalLength"       ? &task.total_length
                                                      : key == "completedLength" ? &task.completed_length
                                                      : key == "downloadSpeed"   ? &task.download_speed
                                                      : key == "errorCode"       ? &task.error_code
                                                                                 : nullptr;
        if (optional_target) {
            text_into(member.value, *optional_target);
            continue;
        }
        // Any key not listed here or above is ignored.
        std::string* target = key == "gid"            ? &task.gid
                              : key == "status"       ? &task.status
                              : key == "dir"          ? &task.dir
                              : key == "errorMessage" ? &task.error_message
                                                      : nullptr;
        if (target) text_into(member.value, *target);
    }
}

// The parser of the calling thread, kept for the next reply: its buffers, once touched, cost
// nothing more. One that grew for an unusually large reply is given up after it.
constexpr std::size_t kKeptParserCapacity = std::size_t(16) << 20;

}  // namespace

std::optional<std::vector<DaemonTaskRecord>> read_task_list_fast(const std::string& reply_body) {
    // One parser per thread, so crawler threads and the event loop never share its buffers.
    thread_local dom::parser parser;
    std::size_t skip = 0;  // a byte-order mark
    // The three bytes of a UTF-8 byte-order mark are not handed to simdjson.
    if (reply_body.size() >= 3 && reply_body.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
    // simdjson may read up to SIMDJSON_PADDING bytes past the text; when the string's spare
    // capacity covers that, it parses in place, otherwise the parser copies the text into a padded
    // buffer. Skipping the mark leaves the end, and so the padding, unchanged.
    const bool padded = reply_body.capacity() - reply_body.size() >= simdjson::SIMDJSON_PADDING;
    dom::element reply;
    const simdjson::error_code failed =
        parser.parse(reply_body.data() + skip, reply_body.size() - skip, !padded).get(reply);
    std::optional<std::vector<DaemonTaskRecord>> tasks;
    // A reply that is no map, or no JSON at all: the tree.
    if (!failed && reply.type() == dom::element_type::OBJECT) {
        // A map without "result" gives an empty list rather than nothing, as parse_task_list does.
        tasks.emplace();
        for (const dom::key_value_pair member : object_of(reply)) {
            if (member.key != "result") continue;
            // Each "result" member restarts the list so that the last one counts; if that one is
            // no array, the list stays empty.
            tasks->clear();
            if (member.value.type() != dom::element_type::ARRAY) continue;
            const dom::array result = array_of(member.value);
            tasks->reserve(result.size());
            for (const dom::element entry : result)
                if (entry.type() == dom::element_type::OBJECT) read_task(object_of(entry), tasks->emplace_back());
        }
    }
    // For example, after a 20 MiB reply the capacity exceeds the limit, and the next call starts
    // with a fresh parser whose buffers are freed.
    if (parser.capacity() > kKeptParserCapacity) parser = dom::parser();
    return tasks;
}

namespace {

// The entries of a multicall reply through the tree; the caller has parsed the reply.
std::optional<std::vector<DaemonCallResult>> multicall_from_tree(const Json& reply, const std::vector<bool>& task_lists,
                                                                 std::string* error) {
    // One default entry per call, filled in place by position.
    std::vector<DaemonCallResult> results(task_lists.size());
    if (reply.is_object()) {
        auto result = reply.find("result");
        // The reply must hold exactly one entry per call; e.g. three calls answered by two entries
        // fall through to the error check below.
        if (result != reply.end() && result->is_array() && result->size() == task_lists.size()) {
            for (std::size_t i = 0; i < task_lists.size(); ++i) {
                const Json& entry = (*result)[i];
                // A call that succeeded is a one-element list holding its value; a list call whose
                // value is not an array keeps empty tasks.
                if (entry.is_array() && entry.size() == 1) {
                    if (!task_lists[i]) results[i].result = entry[0];
                    else if (entry[0].is_array())
                        for (const Json& task : entry[0])
                            if (task.is_object()) results[i].tasks.push_back(parse_task_record(task));
                } else {
                    // Anything else is kept as the daemon's fault for that call, unchanged.
                    results[i].fault = entry;
                }
            }
            return results;
        }
        auto whole = reply.find("error");
        // A whole-reply error counts only when there is no "result" at all; a "result" of the
        // wrong shape gives nothing, even beside an "error".
        if (whole != reply.end() && result == reply.end()) {
            for (auto& r : results) r.fault = *whole;
            return results;
        }
    }
    if (error)
        *error = "the reply does not hold one entry for each of the " + std::to_string(task_lists.size()) + " calls";
    return std::nullopt;
}

// The same through the SIMD parser, straight into records for the list calls; nothing for what
// it leaves to the tree.
std::optional<std::vector<DaemonCallResult>> multicall_fast(const std::string& reply_body,
                                                            const std::vector<bool>& task_lists) {
    thread_local dom::parser parser;
    std::size_t skip = 0;
    if (reply_body.size() >= 3 && reply_body.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
    const bool padded = reply_body.capacity() - reply_body.size() >= simdjson::SIMDJSON_PADDING;
    dom::element reply;
    std::optional<std::vector<DaemonCallResult>> results;
    // get() returns the error code, which is zero (false) on success.
    if (!parser.parse(reply_body.data() + skip, reply_body.size() - skip, !padded).get(reply) &&
        reply.type() == dom::element_type::OBJECT) {
        dom::element entries;
        if (!object_of(reply)["result"].get(entries) && entries.type() == dom::element_type::ARRAY &&
            array_of(entries).size() == task_lists.size()) {
            // Results are made only once the shape matches, so whole-reply errors and wrong counts
            // give nothing here and are left to the tree, which supplies the fault or the message.
            results.emplace(task_lists.size());
            std::size_t i = 0;
            for (const dom::element entry : array_of(entries)) {
                DaemonCallResult& r = (*results)[i];
                if (entry.type() == dom::element_type::ARRAY && array_of(entry).size() == 1) {
                    const dom::element value = array_of(entry).at(0).value_unsafe();
                    if (!task_lists[i]) {
                        // The value is minified back to text and parsed by Json, which may throw;
                        // read_multicall_reply catches that and reads again through the tree.
                        r.result = Json::parse(simdjson::minify(value));
                    } else if (value.type() == dom::element_type::ARRAY) {
                        r.tasks.reserve(array_of(value).size());
                        for (const dom::element task : array_of(value))
                            if (task.type() == dom::element_type::OBJECT)
                                read_task(object_of(task), r.tasks.emplace_back());
                    }
                } else {
                    r.fault = Json::parse(simdjson::minify(entry));
                }
                // The array iterator has no index, so i tracks the position; the size check above
                // keeps it within results.
                ++i;
            }
        }
    }
    // The same size limit as the task-list parser, applied to this thread's second parser.
    if (parser.capacity() > kKeptParserCapacity) parser = dom::parser();
    return results;
}

}  // namespace

std::optional<std::vector<DaemonCallResult>> read_multicall_reply(const std::string& reply_body,
                                                                  const std::vector<bool>& task_lists,
                                                                  std::string* error) {
    try {
        if (auto results = multicall_fast(reply_body, task_lists)) return results;
    } catch (const std::exception&) {
        // A value the tree reader does not take as the SIMD parser wrote it: the tree decides.
    }
    Json reply;
    try {
        // Parses the whole text again; a text that is not JSON gives Json's exception message as
        // the error.
        reply = Json::parse(reply_body);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
    return multicall_from_tree(reply, task_lists, error);
}

std::optional<std::vector<DaemonTaskRecord>> read_task_list(const std::string& reply_body, std::string* error) {
    // Any reply whose root is a map is taken here, even without a "result" list.
    if (auto tasks = read_task_list_fast(reply_body)) return tasks;
    // What the fast reader does not take, the tree reader reads, or names the error of.
    std::optional<Json> reply;
    try {
        reply = Json::parse(reply_body);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
    // Reached for JSON that the fast reader did not take: a root that is no map, e.g. "[]", gives
    // an empty list rather than nothing.
    return parse_task_list(reply);
}

}  // namespace brisvane
