// Memberwise hashing of the model's values: each field is mixed into a running seed in
// declaration order; an optional feeds its presence (0 or 1) and then its value, a list its
// length and then its elements, a shared object its presence and then its own hash. Equal
// values hash equally.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

namespace vx::hashing {

inline void mix(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

inline std::size_t hashOf(const std::string& s) { return std::hash<std::string>{}(s); }
inline std::size_t hashOf(const outside::Data& d) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}
inline std::size_t hashOf(const outside::Date& d) { return std::hash<double>{}(d.secondsSinceReferenceDate); }
inline std::size_t hashOf(bool b) { return b ? 1 : 0; }
template <typename Tag, typename Raw>
std::size_t hashOf(const KRTSavedAccount::Identifier<Tag, Raw>& id) { return hashOf(id.rawValue); }
// An object that hashes itself.
template <typename T>
    requires requires(const T& t) { { t.hash() } -> std::convertible_to<std::size_t>; }
std::size_t hashOf(const T& value) { return value.hash(); }

template <typename T>
void feed(std::size_t& seed, const T& value) { mix(seed, hashOf(value)); }
template <typename T>
void feed(std::size_t& seed, const std::optional<T>& value) {
    mix(seed, value ? 1 : 0);
    if (value) feed(seed, *value);
}
template <typename T>
void feed(std::size_t& seed, const std::shared_ptr<const T>& value) {
    mix(seed, value ? 1 : 0);
    if (value) feed(seed, *value);
}
template <typename T>
void feed(std::size_t& seed, const std::vector<T>& values) {
    mix(seed, values.size());
    for (const auto& v : values) feed(seed, v);
}

// The hash of the fields, fed in the order given.
template <typename... T>
std::size_t hashAll(const T&... fields) {
    std::size_t seed = 0;
    (feed(seed, fields), ...);
    return seed;
}

}  // namespace vx::hashing
