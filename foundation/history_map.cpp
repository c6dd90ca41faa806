/*
 * Stores history records compactly and indexes them by URL in the order they were added. A
 * HistoryRecord of the usual five-key shape keeps its three texts in one char block beside two
 * numbers; any other JSON lives behind other_, and text, number, to_json and operator== hide the
 * difference. HistoryMap keeps its pairs in 1024-slot blocks that never move, and an
 * open-addressing bucket array holds a 32-bit hash tag and the slot number + 1 for each record.
 * Erasing empties a slot, and adding may compact once the empty slots outnumber the records. The
 * Builder appends without lookups and indexes everything in finish.
 */
#include "foundation/history_map.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>

namespace brisvane {

namespace {

constexpr const char* kUsualKeys[] = {"url", "completed_time", "timestamp", "size_bytes", "rel_path"};

// The five values of `value` when it has the usual shape of a record (views of its texts).
std::optional<HistoryRecord::Usual> usual_shape(const Json& value) {
    // Members are kept in order (usual_json appends them with emplace_back), so the keys are
    // checked by position: the same five keys in another order stay JSON and are written back
    // unchanged.
    if (!value.is_object() || value.size() != 5) return std::nullopt;
    auto it = value.begin();
    for (const char* key : kUsualKeys) {
        if (it.key() != key) return std::nullopt;
        ++it;
    }
    const Json& url = value.at("url");
    const Json& completed_time = value.at("completed_time");
    const Json& timestamp = value.at("timestamp");
    const Json& size_bytes = value.at("size_bytes");
    const Json& rel_path = value.at("rel_path");
    // A whole-number timestamp fails is_number_float and keeps the record as JSON, so it is
    // written back as a whole number.
    if (!url.is_string() || !completed_time.is_string() || !timestamp.is_number_float() || !rel_path.is_string())
        return std::nullopt;
    std::int64_t size = 0;
    if (size_bytes.is_number_unsigned()) {
        const auto v = size_bytes.get<std::uint64_t>();
        // A size above the int64 maximum cannot fit size_bytes_ and keeps the record as JSON.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        size = static_cast<std::int64_t>(v);
    } else if (size_bytes.is_number_integer()) {
        size = size_bytes.get<std::int64_t>();
    } else {
        return std::nullopt;
    }
    return HistoryRecord::Usual{url.get_ref<const std::string&>(), completed_time.get_ref<const std::string&>(),
                                timestamp.get<double>(), size, rel_path.get_ref<const std::string&>()};
}

Json usual_json(const HistoryRecord::Usual& usual) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(5);
    members.emplace_back("url", usual.url);
    members.emplace_back("completed_time", usual.completed_time);
    members.emplace_back("timestamp", usual.timestamp);
    members.emplace_back("size_bytes", usual.size_bytes);
    members.emplace_back("rel_path", usual.rel_path);
    return out;
}

}  // namespace

HistoryRecord::HistoryRecord() : other_(std::make_unique<Json>(Json::object())) {}

HistoryRecord::HistoryRecord(Json value) {
    // The Usual constructor copies the texts out of value, whose views usual holds; the move
    // assignment then takes that copy over.
    if (auto usual = usual_shape(value)) *this = HistoryRecord(*usual);
    else other_ = std::make_unique<Json>(std::move(value));
}

HistoryRecord::HistoryRecord(const Usual& usual) : timestamp_(usual.timestamp), size_bytes_(usual.size_bytes) {
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (usual.url.size() > kMax || usual.completed_time.size() > kMax || usual.rel_path.size() > kMax) {
        other_ = std::make_unique<Json>(usual_json(usual));  // texts too long for the block's sizes
        return;
    }
    url_size_ = static_cast<std::uint32_t>(usual.url.size());
    time_size_ = static_cast<std::uint32_t>(usual.completed_time.size());
    rel_path_size_ = static_cast<std::uint32_t>(usual.rel_path.size());
    // The block holds url, completed_time and rel_path back to back, and usual() slices it again
    // by the three sizes; with all three empty, new char[0] still yields a non-null pointer.
    texts_.reset(new char[std::size_t(url_size_) + time_size_ + rel_path_size_]);
    char* p = texts_.get();
    std::copy(usual.url.begin(), usual.url.end(), p);
    std::copy(usual.completed_time.begin(), usual.completed_time.end(), p + url_size_);
    std::copy(usual.rel_path.begin(), usual.rel_path.end(), p + url_size_ + time_size_);
}

HistoryRecord::HistoryRecord(const HistoryRecord& other)
    : url_size_(other.url_size_),
      time_size_(other.time_size_),
      rel_path_size_(other.rel_path_size_),
      timestamp_(other.timestamp_),
      size_bytes_(other.size_bytes_),
      other_(other.other_ ? std::make_unique<Json>(*other.other_) : nullptr) {
    if (other.texts_) {
        const std::size_t size = std::size_t(url_size_) + time_size_ + rel_path_size_;
        texts_.reset(new char[size]);
        std::copy(other.texts_.get(), other.texts_.get() + size, texts_.get());
    }
}

HistoryRecord& HistoryRecord::operator=(const HistoryRecord& other) {
    if (this != &other) {
        HistoryRecord copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HistoryRecord::~HistoryRecord() = default;

std::optional<std::string_view> HistoryRecord::text(std::string_view key) const {
    if (const auto u = usual()) {
        if (key == "url") return u->url;
        if (key == "completed_time") return u->completed_time;
        if (key == "rel_path") return u->rel_path;
        return std::nullopt;
    }
    if (!other_->is_object()) return std::nullopt;
    auto it = other_->find(key);
    if (it == other_->end() || !it->is_string()) return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

std::optional<double> HistoryRecord::number(std::string_view key) const {
    if (!other_) {
        if (key == "timestamp") return timestamp_;
        if (key == "size_bytes") return static_cast<double>(size_bytes_);
        return std::nullopt;
    }
    if (!other_->is_object()) return std::nullopt;
    auto it = other_->find(key);
    if (it == other_->end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

Json HistoryRecord::to_json() const {
    if (other_) return *other_;
    return usual_json(*usual());
}

bool operator==(const HistoryRecord& a, const HistoryRecord& b) {
    const auto x = a.usual(), y = b.usual();
    if (x && y) {
        return x->url == y->url && x->completed_time == y->completed_time && x->timestamp == y->timestamp &&
               x->size_bytes == y->size_bytes && x->rel_path == y->rel_path;
    }
    if (a.other_ && b.other_) return *a.other_ == *b.other_;
    // Mixed shapes are compared as JSON, so a usual record equals a JSON-held record with the same
    // members and values.
    return a.to_json() == b.to_json();
}

double record_timestamp(const HistoryRecord& record) {
    return record.number("timestamp").value_or(0);
}

// ---------------------------------------------------------------------------------------------

std::uint64_t HistoryMap::next_stamp() noexcept {
    // Shared by all maps and threads, so no stamp value is handed out twice unless the counter
    // wraps.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

HistoryMap::HistoryMap(const HistoryMap& other) {
    // The copy walks in order and skips erased slots, so it comes out packed, with slot numbers
    // starting again from 0.
    reserve(other.live_);
    for (const auto& [url, record] : other) {
        std::string key = url;
        HistoryRecord copy = record;
        const std::uint64_t hash = hash_of(key);
        append(std::move(key), std::move(copy), hash, probe(url, hash));
    }
}

HistoryMap::~HistoryMap() = default;

void HistoryMap::swap(HistoryMap& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(used_, other.used_);
    std::swap(live_, other.live_);
    buckets_.swap(other.buckets_);
    touch();
    other.touch();
}

void HistoryMap::clear() noexcept {
    touch();
    blocks_.clear();
    buckets_.clear();
    used_ = 0;
    live_ = 0;
}

std::uint64_t HistoryMap::hash_of(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

std::size_t HistoryMap::probe(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = buckets_.size() - 1;
    // Only the low 32 bits of the hash are kept as a tag, and a matching tag is confirmed by
    // comparing keys. The loop ends because the index stays at most half full, but it needs a
    // non-empty index: callers test live_ or make room first.
    const std::uint64_t tag = hash & 0xFFFFFFFFu;
    for (std::size_t b = hash & mask;; b = (b + 1) & mask) {
        const std::uint64_t entry = buckets_[b];
        if (entry == 0) return b;
        if ((entry >> 32) == tag && slot((entry & 0xFFFFFFFFu) - 1)->first == key) return b;
    }
}

std::size_t HistoryMap::find_slot(std::string_view key) const {
    if (live_ == 0) return kNone;
    const std::uint64_t entry = buckets_[probe(key, hash_of(key))];
    return entry == 0 ? kNone : static_cast<std::size_t>((entry & 0xFFFFFFFFu) - 1);
}

HistoryRecord& HistoryMap::at(std::string_view url) {
    touch();
    const std::size_t s = find_slot(url);
    if (s == kNone) throw std::out_of_range("no history record for " + std::string(url));
    return slot(s)->second;
}

const HistoryRecord& HistoryMap::at(std::string_view url) const {
    const std::size_t s = find_slot(url);
    if (s == kNone) throw std::out_of_range("no history record for " + std::string(url));
    return slot(s)->second;
}

void HistoryMap::reserve(std::size_t count) {
    // A slot number must fit the 32 bits a bucket keeps of it.
    if (count >= std::numeric_limits<std::uint32_t>::max() / 2) throw std::length_error("history too large");
    std::size_t buckets = 16;
    while (buckets < count * 2) buckets *= 2;
    if (buckets > buckets_.size()) rebuild_index(buckets);
    // Only the vector of block pointers is reserved; the slots themselves are allocated a block at
    // a time by append.
    blocks_.reserve((count + kBlockSlots - 1) / kBlockSlots);
}

void HistoryMap::rebuild_index(std::size_t buckets) {
    std::vector<std::uint64_t> old;
    old.swap(buckets_);
    buckets_.assign(buckets, 0);
    const std::size_t mask = buckets - 1;
    for (const std::uint64_t entry : old) {
        if (entry == 0) continue;
        // The home bucket comes from the stored tag, so the keys need no rehashing; the tag is
        // enough because a mask never exceeds 32 bits, the size limit in reserve keeping buckets
        // at or below 2^32.
        std::size_t b = (entry >> 32) & mask;
        while (buckets_[b] != 0) b = (b + 1) & mask;
        buckets_[b] = entry;
    }
}

HistoryRecord& HistoryMap::append(std::string&& url, HistoryRecord&& record, std::uint64_t hash, std::size_t bucket) {
    // A block is added only when every handed-out slot is in use; earlier blocks stay put, so
    // references to records survive growth.
    if (used_ == blocks_.size() * kBlockSlots) blocks_.push_back(std::make_unique<Slot[]>(kBlockSlots));
    Slot& s = slot(used_);
    s.emplace(std::move(url), std::move(record));
    // Example: slot 0 with tag 0xABCD is stored as (0xABCD << 32) | 1; the +1 keeps 0 free to mean
    // an empty bucket.
    buckets_[bucket] = ((hash & 0xFFFFFFFFu) << 32) | (used_ + 1);
    ++used_;
    ++live_;
    return s->second;
}

std::size_t HistoryMap::bucket_for_new(std::string_view key, std::uint64_t hash) {
    // `key` is not in the map: reclaiming the erased slots cannot pull it from under the caller.
    if (used_ - live_ >= kBlockSlots && used_ - live_ > live_) compact();
    // Example: 16 records in 32 buckets; a 17th asks reserve for 34, which builds 128 buckets, so
    // many inserts follow before the next rebuild.
    if ((live_ + 1) * 2 > buckets_.size()) reserve(std::max<std::size_t>(live_ + 1, 8) * 2);
    return probe(key, hash);
}

HistoryRecord* HistoryMap::existing(std::string_view key, std::uint64_t hash) {
    if (live_ == 0) return nullptr;
    const std::uint64_t entry = buckets_[probe(key, hash)];
    return entry == 0 ? nullptr : &slot((entry & 0xFFFFFFFFu) - 1)->second;
}

bool HistoryMap::insert_or_assign(const std::string& url, HistoryRecord record) {
    const std::uint64_t hash = hash_of(url);
    // A known URL is assigned in place: its slot and order stay, but the stamp changes because its
    // contents did.
    if (HistoryRecord* known = existing(url, hash)) {
        touch();
        *known = std::move(record);
        return false;
    }
    // This path alone leaves the stamp as it was, as stamp() promises; a compaction inside
    // bucket_for_new still changes it through swap.
    append(std::string(url), std::move(record), hash, bucket_for_new(url, hash));
    return true;
}

bool HistoryMap::insert_or_assign(std::string&& url, HistoryRecord&& record) {
    const std::uint64_t hash = hash_of(url);
    if (HistoryRecord* known = existing(url, hash)) {
        touch();
        *known = std::move(record);
        return false;
    }
    const std::size_t b = bucket_for_new(url, hash);
    append(std::move(url), std::move(record), hash, b);
    return true;
}

HistoryRecord& HistoryMap::operator[](const std::string& url) {
    // Even a lookup changes the stamp, since the returned reference lets the caller alter the
    // record.
    touch();
    const std::uint64_t hash = hash_of(url);
    if (HistoryRecord* known = existing(url, hash)) return *known;
    return append(std::string(url), HistoryRecord(), hash, bucket_for_new(url, hash));
}

HistoryRecord& HistoryMap::emplace_back(std::string&& url, HistoryRecord&& record) {
    touch();
    const std::uint64_t hash = hash_of(url);
    const std::size_t b = bucket_for_new(url, hash);
    return append(std::move(url), std::move(record), hash, b);
}

void HistoryMap::unlink(std::size_t bucket) {
    // Backward-shift deletion: every entry after the hole that could live in it moves up, so
    // that no search stops early at the hole.
    const std::size_t mask = buckets_.size() - 1;
    std::size_t hole = bucket;
    buckets_[hole] = 0;
    for (std::size_t b = (hole + 1) & mask; buckets_[b] != 0; b = (b + 1) & mask) {
        const std::size_t home = (buckets_[b] >> 32) & mask;
        // The entry stays when its home lies in the cyclic range (hole, b].
        const bool stays = hole <= b ? (hole < home && home <= b) : (hole < home || home <= b);
        if (stays) continue;
        buckets_[hole] = buckets_[b];
        buckets_[b] = 0;
        hole = b;
    }
}

bool HistoryMap::erase(std::string_view url) {
    touch();
    if (live_ == 0) return false;
    const std::size_t b = probe(url, hash_of(url));
    if (buckets_[b] == 0) return false;
    const std::size_t s = (buckets_[b] & 0xFFFFFFFFu) - 1;
    unlink(b);
    // The slot is emptied but kept, so the other records keep their slot numbers and the remaining
    // bucket entries stay valid.
    slot(s).reset();
    --live_;
    return true;
}

HistoryMap::iterator HistoryMap::erase(const_iterator pos) {
    touch();
    const std::size_t s = pos.slot_;
    const std::string_view url = slot(s)->first;
    unlink(probe(url, hash_of(url)));
    slot(s).reset();
    --live_;
    return iterator(this, s + 1);
}

void HistoryMap::compact() {
    HistoryMap packed;
    packed.reserve(live_);
    for (std::size_t n = 0; n < used_; ++n) {
        Slot& s = slot(n);
        if (!s) continue;
        // The key is const inside the pair: it is taken out by a copy, the record by a move.
        std::string url = s->first;
        const std::uint64_t hash = hash_of(url);
        const std::size_t b = packed.probe(url, hash);
        // packed is fresh and reserved for live_ records, so it needs no compaction and gets its
        // slots densely from 0.
        packed.append(std::move(url), std::move(s->second), hash, b);
        s.reset();
    }
    swap(packed);  // a new stamp: records have moved
}

void HistoryMap::Builder::append(std::string&& url, HistoryRecord&& record) {
    HistoryMap& m = map_;
    if (m.used_ == m.blocks_.size() * kBlockSlots) m.blocks_.push_back(std::make_unique<Slot[]>(kBlockSlots));
    m.slot(m.used_).emplace(std::move(url), std::move(record));
    ++m.used_;
    ++m.live_;
}

HistoryMap HistoryMap::Builder::finish() && {
    HistoryMap& m = map_;
    const std::size_t count = m.used_;
    m.buckets_.clear();
    // The builder's map has no buckets yet, so reserve builds an all-empty index sized for count
    // with nothing to carry over.
    m.reserve(count);
    // The keys are hashed in one pass; the buckets, scattered over the index, are asked for
    // a few records ahead of their use, so that the waits for memory overlap.
    std::vector<std::uint64_t> hashes(count);
    for (std::size_t n = 0; n < count; ++n) hashes[n] = hash_of(m.slot(n)->first);
    const std::size_t mask = m.buckets_.size() - 1;
    constexpr std::size_t kAhead = 16;
    for (std::size_t n = 0; n < count; ++n) {
#if defined(__GNUC__)
        if (n + kAhead < count) __builtin_prefetch(&m.buckets_[hashes[n + kAhead] & mask]);
#endif
        Slot& s = m.slot(n);
        const std::size_t b = m.probe(s->first, hashes[n]);
        // Example: "a", "b", "a" leaves slots 0 and 1 live, slot 0 holding the third record; slot
        // 2 is emptied and live_ drops to 2.
        if (m.buckets_[b] != 0) {  // a repeated URL: its first place takes the record
            m.slot((m.buckets_[b] & 0xFFFFFFFFu) - 1)->second = std::move(s->second);
            s.reset();
            --m.live_;
            continue;
        }
        m.buckets_[b] = ((hashes[n] & 0xFFFFFFFFu) << 32) | (n + 1);
    }
    return std::move(m);
}

bool operator==(const HistoryMap& a, const HistoryMap& b) {
    if (a.size() != b.size()) return false;
    // Equal sizes let both iterators advance together; order counts, so the same records in
    // another order compare unequal.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !(x->second == y->second)) return false;
    return true;
}

}  // namespace brisvane
