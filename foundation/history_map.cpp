#include "foundation/history_map.h"

#include <atomic>
#include <stdexcept>

namespace brisvane {

double record_timestamp(const HistoryRecord& record) {
    if (!record.is_object()) return 0;
    auto it = record.find("timestamp");
    if (it == record.end() || !it->is_number()) return 0;
    return it->get<double>();
}

std::uint64_t HistoryMap::next_stamp() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

HistoryRecord& HistoryMap::at(std::string_view url) {
    touch();
    auto it = index_.find(url);
    if (it == index_.end()) throw std::out_of_range("no history record for " + std::string(url));
    return it->second->second;
}

const HistoryRecord& HistoryMap::at(std::string_view url) const {
    auto it = index_.find(url);
    if (it == index_.end()) throw std::out_of_range("no history record for " + std::string(url));
    return it->second->second;
}

HistoryRecord& HistoryMap::operator[](const std::string& url) {
    touch();
    auto it = index_.find(url);
    if (it != index_.end()) return it->second->second;
    items_.emplace_back(url, HistoryRecord());
    auto node = std::prev(items_.end());
    index_.emplace(std::string_view(node->first), node);
    return node->second;
}

bool HistoryMap::insert_or_assign(const std::string& url, HistoryRecord record) {
    auto it = index_.find(url);
    if (it != index_.end()) {
        touch();
        it->second->second = std::move(record);
        return false;
    }
    items_.emplace_back(url, std::move(record));
    auto node = std::prev(items_.end());
    index_.emplace(std::string_view(node->first), node);
    return true;
}

HistoryRecord& HistoryMap::emplace_back(std::string&& url, HistoryRecord&& record) {
    touch();
    items_.emplace_back(std::move(url), std::move(record));
    auto node = std::prev(items_.end());
    index_.emplace(std::string_view(node->first), node);
    return node->second;
}

bool HistoryMap::erase(std::string_view url) {
    touch();
    auto it = index_.find(url);
    if (it == index_.end()) return false;
    auto node = it->second;
    index_.erase(it);
    items_.erase(node);
    return true;
}

HistoryMap::iterator HistoryMap::erase(const_iterator pos) {
    touch();
    index_.erase(std::string_view(pos->first));
    return items_.erase(pos);
}

void HistoryMap::reindex() {
    index_.clear();
    index_.reserve(items_.size());
    for (auto it = items_.begin(); it != items_.end(); ++it) index_.emplace(std::string_view(it->first), it);
}

}  // namespace brisvane
