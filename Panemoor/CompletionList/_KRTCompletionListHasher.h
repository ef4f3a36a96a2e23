// Folds values into one hash, in order; optional values add a present/absent marker first.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

class KRTCompletionListHasher {
public:
    void combine(std::size_t value) { state_ ^= value + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2); }
    template <typename T>
    void add(const T& value) { combine(std::hash<T>{}(value)); }
    template <typename T>
    void addOptional(const std::optional<T>& value) {
        combine(value ? 1 : 0);
        if (value) add(*value);
    }
    std::size_t value() const { return state_; }

private:
    std::size_t state_ = 0;
};
