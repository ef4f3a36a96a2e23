// Ownership of libcbor items for the .cpp files that read or write COSE and attestation
// structures (their maps have integer keys, which outside::Value dictionaries cannot hold).
// Included by implementation files only, never by a public header, so libcbor stays private.
//
// Stateless helpers; an item belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <cbor.h>

#include "Outside/Base/Value.h"

namespace outside::crypto::cbor {

struct ItemRelease {
    void operator()(cbor_item_t* item) const {
        if (item != nullptr) cbor_decref(&item);
    }
};
using Item = std::unique_ptr<cbor_item_t, ItemRelease>;

// Decodes one well-formed CBOR item from the front of `bytes`; `consumed` receives its length.
// Null for malformed or truncated input.
Item loadPrefix(std::span<const std::uint8_t> bytes, std::size_t& consumed);

// The integer value of an unsigned or negative integer item that fits in int64.
std::optional<std::int64_t> intValue(const cbor_item_t* item);
// The bytes of a definite byte string.
std::optional<std::span<const std::uint8_t>> byteValue(const cbor_item_t* item);
// The text of a definite text string.
std::optional<std::string_view> textValue(const cbor_item_t* item);

// The value of a definite map under an integer or text key, or null when absent. A key that
// appears twice is reported through `duplicate`: such a map is not well-formed for our uses.
const cbor_item_t* mapValue(const cbor_item_t* map, std::int64_t key, bool& duplicate);
const cbor_item_t* mapValue(const cbor_item_t* map, std::string_view key, bool& duplicate);
// The same for several text keys in one pass over the map: values[i] is the value under
// keys[i] (the last one when it repeats); `duplicate` tells whether any of them appears twice.
void mapValues(const cbor_item_t* map, std::span<const std::string_view> keys, std::span<const cbor_item_t*> values,
               bool& duplicate);

Item integer(std::int64_t value);
Item bytes(std::span<const std::uint8_t> value);
Item text(std::string_view value);
// Adds a pair to a map made by cbor_new_definite_map; the map takes both items.
bool addPair(cbor_item_t* map, Item key, Item value);
// A definite map of `pairs` with its keys in CTAP2's canonical order (by encoded length, then
// bytewise). Null when an item is null or a key appears twice: such a map has no canonical form.
Item canonicalMap(std::vector<std::pair<Item, Item>> pairs);
Data serialize(const cbor_item_t* item);

}  // namespace outside::crypto::cbor
