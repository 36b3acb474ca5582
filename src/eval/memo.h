// Results kept by the exact bits of two double arguments, in one flat
// table: a look-up costs one hash and, mostly, one small slot and the value
// it points to, where a node-based map costs several places in memory.
// Printouts of many participants repeat the same hits and trials counts over
// and over, so the exact figures of a count are computed once and then found
// here.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace aumi::eval {

template <class V>
class FlatMemo {
  public:
    // The value kept for (a, b), computed by compute() when there is none.
    // The reference holds until the next call.
    template <class F>
    V& get(double a, double b, F compute) {
        const uint64_t ka = std::bit_cast<uint64_t>(a);
        const uint64_t kb = std::bit_cast<uint64_t>(b);
        if (slots_.empty()) slots_.resize(kFirstSize);
        size_t mask = slots_.size() - 1;
        for (size_t i = hash(ka, kb) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.value == 0) break;
            if (s.a == ka && s.b == kb) return values_[s.value - 1];
        }
        // Not kept: compute it, then make room (growing to keep the table at
        // most half full, or starting afresh past the bound on memory).
        V value = compute();
        if (2 * (values_.size() + 1) > slots_.size()) {
            if (slots_.size() >= kMaxSize) {
                clear();
            } else {
                grow();
            }
            mask = slots_.size() - 1;
        }
        size_t i = hash(ka, kb) & mask;
        while (slots_[i].value != 0) i = (i + 1) & mask;
        values_.push_back(std::move(value));
        slots_[i] = {ka, kb, static_cast<uint32_t>(values_.size())};
        return values_.back();
    }

  private:
    static constexpr size_t kFirstSize = 1024;
    static constexpr size_t kMaxSize = size_t{1} << 17;

    // The slots hold the keys and where their value is (1-based, 0 for an
    // empty slot), so that a look-up reads small slots and one value, and
    // the values take only the room of those kept.
    struct Slot {
        uint64_t a = 0;
        uint64_t b = 0;
        uint32_t value = 0;
    };

    static size_t hash(uint64_t a, uint64_t b) {
        // splitmix64's finaliser over both words.
        uint64_t x = a * 0x9e3779b97f4a7c15u ^ (b + 0x632be59bd9b4e019u);
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
        return static_cast<size_t>(x ^ (x >> 31));
    }

    void clear() {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        values_.clear();
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        const size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.value == 0) continue;
            size_t i = hash(s.a, s.b) & mask;
            while (slots_[i].value != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::vector<V> values_;
};

}  // namespace aumi::eval
