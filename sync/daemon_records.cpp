#include "sync/daemon_records.h"

#include <limits>
#include <utility>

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

// Reads a list reply straight into task records, without building the JSON tree first. Gives
// the same records as parse_task_list over the parsed reply (a key given twice: the last one
// counts), and fails exactly where the JSON parser fails.
class TaskListReader final : public nlohmann::json_sax<Json> {
public:
    std::vector<DaemonTaskRecord> tasks;
    std::string error;

    bool null() override { return scalar(std::nullopt, false); }
    bool boolean(bool) override { return scalar(std::nullopt, false); }
    bool number_integer(number_integer_t v) override { return scalar(std::to_string(v), false); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v), false); }
    bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt, false); }
    bool string(string_t& v) override { return scalar(std::move(v), true); }
    bool binary(binary_t&) override { return scalar(std::nullopt, false); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }

private:
    enum class Ctx { Root, ResultList, Task, Files, File, Uris, Uri, Skip };

    Ctx top() const { return stack_.back(); }

    // A value that is not a text, a whole number, a list or a map, or a nested value, under a
    // key of the task: the key counts as missing, as in parse_task_record.
    void task_member(std::optional<std::string> text) {
        if (key_ == "gid") task_.gid = text.value_or(std::string());
        else if (key_ == "status") task_.status = text.value_or(std::string());
        else if (key_ == "totalLength") task_.total_length = std::move(text);
        else if (key_ == "completedLength") task_.completed_length = std::move(text);
        else if (key_ == "downloadSpeed") task_.download_speed = std::move(text);
        else if (key_ == "files") task_.files.clear();
        else if (key_ == "dir") task_.dir = text.value_or(std::string());
        else if (key_ == "errorCode") task_.error_code = std::move(text);
        else if (key_ == "errorMessage") task_.error_message = text.value_or(std::string());
    }

    bool scalar(std::optional<std::string> text, bool is_string) {
        if (stack_.empty()) return true;
        switch (top()) {
            case Ctx::Root:
                if (key_ == "result") tasks.clear();
                break;
            case Ctx::Task: task_member(std::move(text)); break;
            case Ctx::Files: task_.files.emplace_back(); break;
            case Ctx::File:
                if (key_ == "path") file_.path = text.value_or(std::string());
                else if (key_ == "uris") file_.uris.clear();
                break;
            case Ctx::Uris:
                if (is_string && text) file_.uris.push_back(std::move(*text));
                break;
            case Ctx::Uri:
                if (key_ == "uri") uri_ = std::move(text);
                break;
            default: break;
        }
        return true;
    }

    bool open(bool object) {
        Ctx next = Ctx::Skip;
        if (stack_.empty()) {
            next = object ? Ctx::Root : Ctx::Skip;
        } else {
            switch (top()) {
                case Ctx::Root:
                    if (key_ == "result") {
                        tasks.clear();
                        if (!object) next = Ctx::ResultList;
                    }
                    break;
                case Ctx::ResultList:
                    if (object) {
                        task_ = DaemonTaskRecord{};
                        next = Ctx::Task;
                    }
                    break;
                case Ctx::Task:
                    if (key_ == "files") {
                        task_.files.clear();
                        if (!object) next = Ctx::Files;
                    } else {
                        task_member(std::nullopt);
                    }
                    break;
                case Ctx::Files:
                    if (object) {
                        file_ = DaemonFileRecord{};
                        next = Ctx::File;
                    } else {
                        task_.files.emplace_back();
                    }
                    break;
                case Ctx::File:
                    if (key_ == "uris") {
                        file_.uris.clear();
                        if (!object) next = Ctx::Uris;
                    } else if (key_ == "path") {
                        file_.path.clear();
                    }
                    break;
                case Ctx::Uris:
                    if (object) {
                        uri_.reset();
                        next = Ctx::Uri;
                    }
                    break;
                case Ctx::Uri:
                    if (key_ == "uri") uri_.reset();
                    break;
                case Ctx::Skip: break;
            }
        }
        stack_.push_back(next);
        return true;
    }

    bool close() {
        const Ctx done = top();
        stack_.pop_back();
        if (done == Ctx::Task) tasks.push_back(std::move(task_));
        else if (done == Ctx::File) task_.files.push_back(std::move(file_));
        else if (done == Ctx::Uri && uri_) file_.uris.push_back(std::move(*uri_));
        return true;
    }

    std::vector<Ctx> stack_;
    std::string key_;
    DaemonTaskRecord task_;
    DaemonFileRecord file_;
    std::optional<std::string> uri_;
};

}  // namespace

std::optional<std::vector<DaemonTaskRecord>> read_task_list(std::string_view reply_body, std::string* error) {
    TaskListReader reader;
    bool ok = false;
    try {
        ok = Json::sax_parse(reply_body, &reader);
    } catch (const std::exception& e) {
        reader.error = e.what();
    }
    if (!ok) {
        if (error) *error = reader.error.empty() ? std::string("invalid JSON reply") : reader.error;
        return std::nullopt;
    }
    return std::move(reader.tasks);
}

}  // namespace brisvane
