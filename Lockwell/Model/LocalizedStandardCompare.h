// The order people expect for names: case-insensitive, runs of digits compared by their
// numeric value ("Site 2" before "Site 10"). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace outside::lockwell {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int localizedStandardCompare(std::string_view a, std::string_view b);

// A key whose plain byte order is localizedStandardCompare()'s order: comparing the keys of
// two texts gives the sign of comparing the texts (also 0 exactly when they compare equal).
// Made once per text, it lets a sort of many texts compare bytes (or sortKeyPrefix()
// numbers) instead of lowering and parsing digits at every comparison.
std::string localizedStandardSortKey(std::string_view text);

// The key's first eight bytes, big-endian and padded with zero bytes: numbers that order as
// the keys do wherever they differ there (equal numbers leave the order to the whole keys).
std::uint64_t sortKeyPrefix(std::string_view key);

}  // namespace outside::lockwell
