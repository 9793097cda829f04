#pragma once
// Small open-addressing tables for the per-page lookups of the text code (glyph cells, run
// bands, derived styles): integer keys, no allocation per entry, sized once for the page.

#include <cmath>
#include <cstdint>
#include <vector>

namespace zelk::FlatIndex {

inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// SafeInt::floor, inline for the cell and band of every glyph: NaN gives lo, the rest is
// floored and clamped to [lo, hi]. Bounds within ±2^53.
inline std::int64_t floorIn(double v, std::int64_t lo, std::int64_t hi) {
    if (std::isnan(v) || v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    // Within the bounds the truncation is exact; below zero it is one up from the floor.
    const auto t = static_cast<std::int64_t>(v);
    const std::int64_t f = static_cast<double>(t) > v ? t - 1 : t;
    return f < lo ? lo : f;
}

// Two coordinates within ±2^31 as one key.
inline std::int64_t pair(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(a + 0x80000000LL) << 32) |
                                     (static_cast<std::uint64_t>(b + 0x80000000LL) & 0xFFFFFFFFULL));
}

// Key to a value; holds at most the number of entries it was made for.
class Map {
public:
    explicit Map(std::size_t entries) {
        std::size_t capacity = 16;
        while (capacity < 2 * entries + 2) capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
    }
    // The value's place for the key; `found` says whether it was there.
    std::int32_t& at(std::int64_t key, bool& found) {
        std::size_t i = mix(static_cast<std::uint64_t>(key)) & mask_;
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask_;
        found = slots_[i].used;
        slots_[i].used = true;
        slots_[i].key = key;
        return slots_[i].value;
    }
    const std::int32_t* find(std::int64_t key) const {
        std::size_t i = mix(static_cast<std::uint64_t>(key)) & mask_;
        while (slots_[i].used) {
            if (slots_[i].key == key) return &slots_[i].value;
            i = (i + 1) & mask_;
        }
        return nullptr;
    }

private:
    struct Slot {
        std::int64_t key = 0;
        std::int32_t value = 0;
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Key to the items filed under it, in the order they were added; items are 0 ... count − 1.
class Chains {
public:
    explicit Chains(std::size_t items) : heads_(items), next_(items, -1), tails_(items, -1) {}
    void add(std::int64_t key, std::int32_t item) {
        bool found = false;
        std::int32_t& head = heads_.at(key, found);
        if (!found) {
            head = item;
        } else {
            next_[static_cast<std::size_t>(tails_[static_cast<std::size_t>(head)])] = item;
        }
        tails_[static_cast<std::size_t>(head)] = item;
    }
    // The first item under the key, or −1; then next(item) until −1.
    std::int32_t first(std::int64_t key) const {
        const std::int32_t* head = heads_.find(key);
        return head ? *head : -1;
    }
    std::int32_t next(std::int32_t item) const { return next_[static_cast<std::size_t>(item)]; }

private:
    Map heads_;
    std::vector<std::int32_t> next_;
    // The last item of a chain, kept at the index of the chain's first item.
    std::vector<std::int32_t> tails_;
};

}  // namespace zelk::FlatIndex
