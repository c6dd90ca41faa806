#pragma once
// The download history in memory: file URL -> HistoryRecord, kept in the order in which the
// records were added, with constant-time look-up by URL (the crawler tests every file it sees).
#include <cstddef>
#include <cstdint>
#include <list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace brisvane {

// One finished file: a string-keyed map with `url`, `completed_time`, `timestamp`,
// `size_bytes` and `rel_path`, in that order. Records read from the history file are taken as
// they stand, so a record may miss keys or even not be a map: readers supply their defaults.
using HistoryRecord = nlohmann::ordered_json;

// The record's `timestamp` when it is a number; 0 otherwise (absent, another kind, or the
// record not a map).
double record_timestamp(const HistoryRecord& record);

class HistoryMap {
public:
    using value_type = std::pair<const std::string, HistoryRecord>;
    using list_type = std::list<value_type>;
    using iterator = list_type::iterator;
    using const_iterator = list_type::const_iterator;

    HistoryMap() = default;
    HistoryMap(const HistoryMap& other) : items_(other.items_) { reindex(); }
    HistoryMap(HistoryMap&& other) noexcept { swap(other); }
    HistoryMap& operator=(const HistoryMap& other) {
        if (this != &other) {
            HistoryMap copy(other);
            swap(copy);
        }
        return *this;
    }
    HistoryMap& operator=(HistoryMap&& other) noexcept {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    void swap(HistoryMap& other) noexcept {
        items_.swap(other.items_);
        index_.swap(other.index_);
        touch();
        other.touch();
    }
    HistoryMap(std::initializer_list<value_type> init) {
        for (const auto& v : init) insert_or_assign(v.first, v.second);
    }

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }

    // Changes with every change of the map and every access through which a record could be
    // changed (the non-const accessors), except one: insert_or_assign of a URL the map does not
    // hold, which appends a record. So while it stays, the first records are the ones a reader
    // saw, unchanged, and what it holds of them (references too) stays valid; only records after
    // them may have been added. No other map has had the same value.
    std::uint64_t stamp() const noexcept { return stamp_; }

    iterator begin() noexcept {
        touch();
        return items_.begin();
    }
    iterator end() noexcept {
        touch();
        return items_.end();
    }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }

    bool contains(std::string_view url) const { return index_.count(url) != 0; }
    iterator find(std::string_view url) {
        touch();
        auto it = index_.find(url);
        return it == index_.end() ? items_.end() : it->second;
    }
    const_iterator find(std::string_view url) const {
        auto it = index_.find(url);
        return it == index_.end() ? items_.end() : const_iterator(it->second);
    }
    // Throws std::out_of_range when the URL has no record.
    HistoryRecord& at(std::string_view url);
    const HistoryRecord& at(std::string_view url) const;

    // The record of `url`; a new null record at the end when there is none.
    HistoryRecord& operator[](const std::string& url);

    // A new URL goes to the end; a known one keeps its place and gets the new contents.
    // Returns true when the URL was new.
    bool insert_or_assign(const std::string& url, HistoryRecord record);

    // Appends a record for a URL that the map does not hold yet (the caller has checked).
    HistoryRecord& emplace_back(std::string&& url, HistoryRecord&& record);

    // Returns true when a record was removed.
    bool erase(std::string_view url);
    iterator erase(const_iterator pos);
    void clear() noexcept {
        index_.clear();
        items_.clear();
        touch();
    }

    friend bool operator==(const HistoryMap& a, const HistoryMap& b) { return a.items_ == b.items_; }

private:
    void reindex();
    void touch() noexcept { stamp_ = next_stamp(); }
    static std::uint64_t next_stamp() noexcept;

    std::uint64_t stamp_ = next_stamp();
    list_type items_;
    // Keys point into the list nodes, which never move.
    std::unordered_map<std::string_view, iterator> index_;
};

}  // namespace brisvane
