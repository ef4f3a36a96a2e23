/*
 * Decodes and builds CBOR on top of libcbor. Input passes through loadPrefix, which measures the
 * first item with its own bounded walk and then lets libcbor decode exactly that many bytes. The
 * value readers and map look-ups return views and pointers into the decoded tree, valid only while
 * the owning Item lives. The look-ups still return a value when a key repeats, so callers have to
 * test `duplicate` as well. In the other direction, built items are handed over to a map, and
 * canonicalMap orders them by their serialized keys.
 */
#include "Outside/Crypto/CborItem.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace outside::crypto::cbor {

namespace {

// Arrays, maps and tags each count as one level, even when empty: 32 nested arrays pass and a 33rd
// is refused.
constexpr std::size_t kMaxDepth = 32;

// The encoded length of the first item of `bytes`, checked before libcbor sees the bytes:
// libcbor reserves memory for every element a definite array or map declares before reading
// any, so eleven hostile bytes could ask for gigabytes. Refused here: a declared length or
// count that the remaining bytes cannot hold, indefinite lengths (authenticators write
// definite ones), reserved heads, and nesting deeper than kMaxDepth.
std::optional<std::size_t> boundedFirstItemLength(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    // Items still to read at each open level, the innermost last: the top level and at most
    // kMaxDepth nested ones, plus the one that is refused for going deeper.
    std::array<std::uint64_t, kMaxDepth + 2> pending{};
    std::size_t levels = 0;
    pending[levels++] = 1;
    const auto open = [&](std::uint64_t items) { pending[levels++] = items; };
    // For 82 01 41 AA, the array head opens a level of 2 items, 01 uses one, and 41 uses the other
    // and skips its one content byte. Both levels then drain and the result is 4.
    while (levels > 0) {
        if (pending[levels - 1] == 0) {
            --levels;
            continue;
        }
        // Counted off before the item is read, because a container pushes its own level on top and
        // this one is no longer the innermost.
        --pending[levels - 1];
        if (pos >= size) return std::nullopt;
        const std::uint8_t initial = bytes[pos++];
        const int major = initial >> 5;
        const int info = initial & 0x1F;
        std::uint64_t argument = 0;
        if (info < 24) {
            argument = static_cast<std::uint64_t>(info);
        } else if (info <= 27) {
            // Info 24, 25, 26 and 27 mean 1, 2, 4 and 8 big-endian argument bytes. For example, 19
            // 01 00 has info 25 and gives 256.
            const std::size_t width = std::size_t{1} << (info - 24);
            if (size - pos < width) return std::nullopt;
            for (std::size_t i = 0; i < width; ++i) argument = (argument << 8) | bytes[pos++];
        } else {
            return std::nullopt;
        }
        const std::uint64_t left = size - pos;
        switch (major) {
        case 2:
        case 3:
            // Compared with what is left rather than by adding to pos, since an argument near 2^64
            // would wrap the sum.
            if (argument > left) return std::nullopt;
            pos += static_cast<std::size_t>(argument);
            break;
        case 4:
            // Every element takes at least one byte, so a count above the remaining bytes can
            // never be satisfied.
            if (argument > left) return std::nullopt;
            open(argument);
            break;
        case 5:
            // A pair takes at least two bytes. Halving `left` instead of doubling the argument
            // keeps the test free of overflow, and makes the doubling below fit.
            if (argument > left / 2) return std::nullopt;
            open(argument * 2);
            break;
        case 6:
            // A tag is followed by exactly one item, its content.
            open(1);
            break;
        default:
            // Integers, simple values and floats end with their head, whose argument bytes are
            // already consumed.
            break;
        }
        // Checked after the push, which is why `pending` has one slot beyond the permitted levels.
        if (levels > kMaxDepth + 1) return std::nullopt;
    }
    return pos;
}

}  // namespace

Item loadPrefix(std::span<const std::uint8_t> bytes, std::size_t& consumed) {
    // Stays 0 on every failure; bytes after the first item are not an error, and the caller sees
    // them by comparing `consumed` with its input size.
    consumed = 0;
    const auto length = boundedFirstItemLength(bytes);
    if (!length) return nullptr;
    cbor_load_result result{};
    Item item(cbor_load(bytes.data(), *length, &result));
    // libcbor must agree with the walk on where the item ends. A rejected item is released by its
    // Item on return.
    if (!item || result.error.code != CBOR_ERR_NONE || result.read != *length) return nullptr;
    consumed = result.read;
    return item;
}

std::optional<std::int64_t> intValue(const cbor_item_t* item) {
    if (item == nullptr) return std::nullopt;
    if (cbor_isa_uint(item)) {
        const std::uint64_t v = cbor_get_int(item);
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (cbor_isa_negint(item)) {
        // A negative integer n stands for -1 - n.
        const std::uint64_t n = cbor_get_int(item);
        // The largest n accepted, 2^63 - 1, gives -2^63, the lowest int64, so the subtraction
        // below cannot overflow.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return -1 - static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> byteValue(const cbor_item_t* item) {
    if (item == nullptr || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item))
        return std::nullopt;
    // Borrows the item's own buffer, so the span must not outlive the item.
    return std::span<const std::uint8_t>(cbor_bytestring_handle(item), cbor_bytestring_length(item));
}

std::optional<std::string_view> textValue(const cbor_item_t* item) {
    if (item == nullptr || !cbor_isa_string(item) || !cbor_string_is_definite(item)) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(cbor_string_handle(item)),
                            cbor_string_length(item));
}

namespace {

// Walks the whole map even after a match, since stopping early would miss a repeated key. The last
// matching value wins, and the pointer returned is borrowed from the map without a new reference.
template <typename Match>
const cbor_item_t* findInMap(const cbor_item_t* map, bool& duplicate, Match match) {
    duplicate = false;
    if (map == nullptr || !cbor_isa_map(map) || !cbor_map_is_definite(map)) return nullptr;
    const cbor_pair* pairs = cbor_map_handle(map);
    const cbor_item_t* found = nullptr;
    for (std::size_t i = 0; i < cbor_map_size(map); ++i) {
        if (!match(pairs[i].key)) continue;
        if (found != nullptr) duplicate = true;
        found = pairs[i].value;
    }
    return found;
}

}  // namespace

const cbor_item_t* mapValue(const cbor_item_t* map, std::int64_t key, bool& duplicate) {
    // A key that is no int64 integer yields an empty optional, which never equals `key`, so keys
    // of other types are passed over.
    return findInMap(map, duplicate, [key](const cbor_item_t* k) { return intValue(k) == key; });
}

const cbor_item_t* mapValue(const cbor_item_t* map, std::string_view key, bool& duplicate) {
    return findInMap(map, duplicate, [key](const cbor_item_t* k) { return textValue(k) == key; });
}

void mapValues(const cbor_item_t* map, std::span<const std::string_view> keys, std::span<const cbor_item_t*> values,
               bool& duplicate) {
    duplicate = false;
    // Cleared first because a null slot means "not seen yet" below, and stays null for an absent
    // key.
    std::fill(values.begin(), values.end(), nullptr);
    if (map == nullptr || !cbor_isa_map(map) || !cbor_map_is_definite(map)) return;
    const cbor_pair* pairs = cbor_map_handle(map);
    for (std::size_t i = 0; i < cbor_map_size(map); ++i) {
        const auto text = textValue(pairs[i].key);
        if (!text) continue;
        // There is no break on a match, so a text listed twice in `keys` fills both of its slots.
        for (std::size_t k = 0; k < keys.size() && k < values.size(); ++k) {
            if (*text != keys[k]) continue;
            if (values[k] != nullptr) duplicate = true;
            values[k] = pairs[i].value;
        }
    }
}

namespace {

// The shortest head that holds `n` (deterministic encoding, as authenticators write it).
cbor_item_t* shortestInt(std::uint64_t n, bool negative) {
    // libcbor writes values up to 23 inside the initial byte, so this branch gives one byte for 10
    // and two for 200; 500 takes the 16-bit branch.
    if (n <= 0xFF) return negative ? cbor_build_negint8(static_cast<std::uint8_t>(n)) : cbor_build_uint8(static_cast<std::uint8_t>(n));
    if (n <= 0xFFFF)
        return negative ? cbor_build_negint16(static_cast<std::uint16_t>(n)) : cbor_build_uint16(static_cast<std::uint16_t>(n));
    if (n <= 0xFFFFFFFF)
        return negative ? cbor_build_negint32(static_cast<std::uint32_t>(n)) : cbor_build_uint32(static_cast<std::uint32_t>(n));
    return negative ? cbor_build_negint64(n) : cbor_build_uint64(n);
}

}  // namespace

Item integer(std::int64_t value) {
    if (value >= 0) return Item(shortestInt(static_cast<std::uint64_t>(value), false));
    // -7 is stored as 6. Computing -1 - value also works for the lowest int64, where plain
    // negation would overflow.
    return Item(shortestInt(static_cast<std::uint64_t>(-1 - value), true));
}

Item bytes(std::span<const std::uint8_t> value) {
    return Item(cbor_build_bytestring(value.data(), value.size()));
}

Item text(std::string_view value) {
    return Item(cbor_build_stringn(value.data(), value.size()));
}

bool addPair(cbor_item_t* map, Item key, Item value) {
    // When one item is null, the other is still owned by its parameter and is released on return.
    if (!key || !value) return false;
    // cbor_map_add takes its own references, so cbor_move gives up ours without freeing the items,
    // leaving the map as their owner.
    return cbor_map_add(map, cbor_pair{.key = cbor_move(key.release()), .value = cbor_move(value.release())});
}

Item canonicalMap(std::vector<std::pair<Item, Item>> pairs) {
    // Holds each encoded key with the index of its pair, so sorting leaves the items in place
    // until they are moved into the map.
    std::vector<std::pair<Data, std::size_t>> order;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!pairs[i].first || !pairs[i].second) return nullptr;
        order.emplace_back(serialize(pairs[i].first.get()), i);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // Length decides first: -1 encodes as 20 and 24 as 18 18, so -1 comes first although its
        // byte is larger.
        if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
        return a.first < b.first;
    });
    // Sorting has put equal encodings next to each other, so comparing neighbours finds every
    // repeated key.
    for (std::size_t i = 1; i < order.size(); ++i)
        if (order[i].first == order[i - 1].first) return nullptr;
    Item map(cbor_new_definite_map(pairs.size()));
    for (const auto& [key, index] : order) addPair(map.get(), std::move(pairs[index].first), std::move(pairs[index].second));
    return map;
}

Data serialize(const cbor_item_t* item) {
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
    const std::size_t length = cbor_serialize_alloc(item, &buffer, &capacity);
    Data out(buffer, buffer + length);
    // The buffer was allocated by libcbor and belongs to the caller; `out` already has its own
    // copy.
    std::free(buffer);
    return out;
}

}  // namespace outside::crypto::cbor
