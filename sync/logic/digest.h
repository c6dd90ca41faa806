#pragma once
// A small non-cryptographic digest of texts (64-bit FNV-1a, then a finishing mix), for telling
// listings apart cheaply. Not for anything a remote party could profit from colliding.
#include <cstdint>
#include <string_view>

namespace brisvane::sync {

constexpr std::uint64_t DIGEST_START = 14695981039346656037ull;

// Continues the digest `state` with `bytes`: digest_bytes(digest_bytes(s, "ab"), "c") equals
// digest_bytes(s, "abc"), so text that arrives in pieces digests as a whole.
constexpr std::uint64_t digest_bytes(std::uint64_t state, std::string_view bytes) {
    for (unsigned char c : bytes) {
        state ^= c;
        state *= 1099511628211ull;
    }
    return state;
}

// Spreads every input bit over the whole result (the finaliser of splitmix64), so that sums of
// mixed digests make order-independent digests of sets.
constexpr std::uint64_t digest_mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

}  // namespace brisvane::sync
