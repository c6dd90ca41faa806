#pragma once
// The download history in memory: file URL -> HistoryRecord, kept in the order in which the
// records were added, with constant-time look-up by URL (the crawler tests every file it sees).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json.h"

namespace brisvane {

// One finished file: a map with `url`, `completed_time`, `timestamp`, `size_bytes` and
// `rel_path`, in that order. Records read from the history file are taken as they stand, so a
// record may miss keys, hold others or not even be a map: readers supply their defaults.
//
// A record of the usual shape (those five keys in that order, three texts, a fractional
// timestamp and a whole size) is held as its five values, the three texts in one block; any
// other value as a JSON document. Both write the same text (foundation/json_text.h), so a load
// and a save leave the file as it was.
class HistoryRecord {
public:
    // The five values of a record of the usual shape. The texts are views: of the caller's texts
    // when it makes a record, of the record's own block when usual() hands them out.
    struct Usual {
        std::string_view url;
        std::string_view completed_time;
        double timestamp = 0;
        std::int64_t size_bytes = 0;
        std::string_view rel_path;
    };

    // An empty map.
    HistoryRecord();
    // Any JSON value, taken as it stands.
    HistoryRecord(Json value);  // NOLINT(google-explicit-constructor)
    // A record of the usual shape (its texts copied).
    explicit HistoryRecord(const Usual& usual);

    HistoryRecord(const HistoryRecord& other);
    // A record moved from is a usual one with empty texts.
    HistoryRecord(HistoryRecord&& other) noexcept
        : texts_(std::move(other.texts_)),
          url_size_(std::exchange(other.url_size_, 0)),
          time_size_(std::exchange(other.time_size_, 0)),
          rel_path_size_(std::exchange(other.rel_path_size_, 0)),
          timestamp_(other.timestamp_),
          size_bytes_(other.size_bytes_),
          other_(std::move(other.other_)) {}
    HistoryRecord& operator=(const HistoryRecord& other);
    HistoryRecord& operator=(HistoryRecord&& other) noexcept {
        texts_ = std::move(other.texts_);
        url_size_ = std::exchange(other.url_size_, 0);
        time_size_ = std::exchange(other.time_size_, 0);
        rel_path_size_ = std::exchange(other.rel_path_size_, 0);
        timestamp_ = other.timestamp_;
        size_bytes_ = other.size_bytes_;
        other_ = std::move(other.other_);
        return *this;
    }
    ~HistoryRecord();

    // The five values when the record has the usual shape, valid while the record stays as it
    // is; nothing otherwise.
    std::optional<Usual> usual() const {
        if (other_) return std::nullopt;
        const char* p = texts_ ? texts_.get() : "";
        return Usual{{p, url_size_},
                     {p + url_size_, time_size_},
                     timestamp_,
                     size_bytes_,
                     {p + url_size_ + time_size_, rel_path_size_}};
    }
    // The record as a JSON document when it has another shape, else nullptr.
    const Json* other() const { return other_.get(); }

    // The member `key` when the record is a map that holds it as text.
    std::optional<std::string_view> text(std::string_view key) const;
    // The member `key` when the record is a map that holds it as a number, whole or fractional.
    std::optional<double> number(std::string_view key) const;
    // The record as a JSON value.
    Json to_json() const;

    // Equal as JSON values (whole and fractional numbers of the same value are equal).
    friend bool operator==(const HistoryRecord& a, const HistoryRecord& b);

private:
    // url, completed_time and rel_path one after another: one allocation for the three.
    std::unique_ptr<char[]> texts_;
    std::uint32_t url_size_ = 0;
    std::uint32_t time_size_ = 0;
    std::uint32_t rel_path_size_ = 0;
    double timestamp_ = 0;
    std::int64_t size_bytes_ = 0;
    std::unique_ptr<Json> other_;
};

// The record's `timestamp` when it is a number; 0 otherwise (absent, another kind, or the
// record not a map).
double record_timestamp(const HistoryRecord& record);

class HistoryMap {
public:
    using value_type = std::pair<const std::string, HistoryRecord>;

private:
    using Slot = std::optional<value_type>;

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = HistoryMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using Map = std::conditional_t<Const, const HistoryMap, HistoryMap>;

        Iter() = default;
        Iter(Map* map, std::size_t slot) : map_(map), slot_(slot) { skip(); }
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : map_(other.map_), slot_(other.slot_) {}  // NOLINT

        reference operator*() const { return *map_->slot(slot_); }
        pointer operator->() const { return &*map_->slot(slot_); }
        Iter& operator++() {
            ++slot_;
            skip();
            return *this;
        }
        Iter operator++(int) {
            Iter before = *this;
            ++*this;
            return before;
        }
        Iter& operator--() {
            do --slot_;
            while (!map_->slot(slot_));
            return *this;
        }
        Iter operator--(int) {
            Iter before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.slot_ == b.slot_; }

    private:
        friend class HistoryMap;
        template <bool>
        friend class Iter;
        void skip() {
            while (slot_ < map_->used_ && !map_->slot(slot_)) ++slot_;
        }
        Map* map_ = nullptr;
        std::size_t slot_ = 0;
    };

public:
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    HistoryMap() = default;
    HistoryMap(const HistoryMap& other);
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
    ~HistoryMap();
    void swap(HistoryMap& other) noexcept;
    HistoryMap(std::initializer_list<value_type> init) {
        for (const auto& v : init) insert_or_assign(v.first, v.second);
    }

    std::size_t size() const noexcept { return live_; }
    bool empty() const noexcept { return live_ == 0; }

    // Changes with every change of the map and every access through which a record could be
    // changed (the non-const accessors), except one: insert_or_assign of a URL the map does not
    // hold, which appends a record (unless it reclaims erased places, which moves records). So
    // while it stays, the first records are the ones a reader saw, unchanged, and what it holds
    // of them (references too) stays valid; only records after them may have been added. No
    // other map has had the same value.
    std::uint64_t stamp() const noexcept { return stamp_; }

    iterator begin() noexcept {
        touch();
        return iterator(this, 0);
    }
    iterator end() noexcept {
        touch();
        return iterator(this, used_);
    }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, used_); }

    bool contains(std::string_view url) const { return find_slot(url) != kNone; }
    iterator find(std::string_view url) {
        touch();
        const std::size_t s = find_slot(url);
        return s == kNone ? end() : iterator(this, s);
    }
    const_iterator find(std::string_view url) const {
        const std::size_t s = find_slot(url);
        return s == kNone ? end() : const_iterator(this, s);
    }
    // Throws std::out_of_range when the URL has no record.
    HistoryRecord& at(std::string_view url);
    const HistoryRecord& at(std::string_view url) const;

    // The record of `url`; a new empty record at the end when there is none.
    HistoryRecord& operator[](const std::string& url);

    // A new URL goes to the end; a known one keeps its place and gets the new contents.
    // Returns true when the URL was new.
    bool insert_or_assign(const std::string& url, HistoryRecord record);
    bool insert_or_assign(std::string&& url, HistoryRecord&& record);

    // Appends a record for a URL that the map does not hold yet (the caller has checked).
    HistoryRecord& emplace_back(std::string&& url, HistoryRecord&& record);

    // Makes room for `count` records in all, so that adding them moves nothing.
    void reserve(std::size_t count);

    // Returns true when a record was removed. Erasing never moves the other records; adding a
    // record may (it reclaims the places of erased ones when they outnumber the records), and
    // then invalidates iterators and references.
    bool erase(std::string_view url);
    iterator erase(const_iterator pos);
    void clear() noexcept;

    friend bool operator==(const HistoryMap& a, const HistoryMap& b);

    // Builds a map from records in the order of a file (below).
    class Builder;

private:
    void touch() noexcept { stamp_ = next_stamp(); }
    static std::uint64_t next_stamp() noexcept;

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kBlockSlots = 1024;

    Slot& slot(std::size_t n) { return blocks_[n / kBlockSlots][n % kBlockSlots]; }
    const Slot& slot(std::size_t n) const { return blocks_[n / kBlockSlots][n % kBlockSlots]; }

    static std::uint64_t hash_of(std::string_view key);
    // The bucket that holds `key`, or the empty bucket where it would go.
    std::size_t probe(std::string_view key, std::uint64_t hash) const;
    std::size_t find_slot(std::string_view key) const;
    HistoryRecord* existing(std::string_view key, std::uint64_t hash);
    // The empty bucket for a key that the map does not hold, after making room for it.
    std::size_t bucket_for_new(std::string_view key, std::uint64_t hash);
    HistoryRecord& append(std::string&& url, HistoryRecord&& record, std::uint64_t hash, std::size_t bucket);
    void unlink(std::size_t bucket);
    void rebuild_index(std::size_t buckets);
    void compact();

    // The records in the order they were added, in blocks that never move; an erased record
    // leaves its slot empty. used_ slots have been handed out, live_ of them hold a record.
    std::uint64_t stamp_ = next_stamp();
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t live_ = 0;
    // Open addressing with linear probing, at most half full: each bucket is 0 (empty) or the
    // low 32 bits of the key's hash above the slot number + 1.
    std::vector<std::uint64_t> buckets_;
};

// append() takes records in the order of a file without looking them up; finish() indexes them
// all at once, a repeated URL keeping its first place and taking the last record.
class HistoryMap::Builder {
public:
    void append(std::string&& url, HistoryRecord&& record);
    HistoryMap finish() &&;

private:
    HistoryMap map_;
};

}  // namespace brisvane
