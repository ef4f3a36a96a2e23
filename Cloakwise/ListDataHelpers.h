// The list data format: a 72-byte header, then UTF-8 rule text, one rule per line.
//
//   offset 0   1 byte   list (the Backend::RemoteList value, 1 to 10)
//          1   1 byte   variant, always 1
//          2  32 bytes  SHA-256 of the rule text (every byte from offset 72 to the end)
//         34  14 bytes  list state: the list server's opaque version token
//         48   8 bytes  expiry: IEEE 754 binary64, little-endian, seconds since 1970
//         56  16 bytes  reserved, zero
//         72  ...       rule text: lines end at "\n"; a NUL ends the text; lines that are empty
//                       or begin with "#" are skipped unless asked for
//
// Pure functions over read-only bytes: any thread, concurrently on the same data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "Cloakwise/ArrayView.h"

namespace Cloakwise {

using Platform::ByteView;

inline constexpr std::size_t kListHeaderSize = 72;
inline constexpr std::size_t kListChecksumSize = 32;
inline constexpr std::size_t kListStateSize = 14;

struct ListHeader {
    std::uint8_t remoteList = 0;
    std::uint8_t variant = 1;
    std::array<std::uint8_t, kListChecksumSize> checksum{};
    std::array<std::uint8_t, kListStateSize> state{};
    double expiry = 0;
    std::array<std::uint8_t, 16> reserved{};

    // The header at the start of `data` when it has at least `minimumSize` bytes (never less
    // than 72). The reserved bytes read as zero.
    static std::optional<ListHeader> read(ByteView data, std::size_t minimumSize = kListHeaderSize);
    // The 72-byte image, reserved bytes zero, expiry little-endian.
    std::array<std::uint8_t, kListHeaderSize> bytes() const;

    friend bool operator==(const ListHeader& a, const ListHeader& b) {
        // Bitwise on the expiry, so that a NaN read from a file equals itself.
        return a.bytes() == b.bytes();
    }
};

// The header as it lies at the start of list data: byte fields only, so a pointer into the
// data reads it in place, whatever the data's alignment.
struct ListHeaderBytes {
    std::uint8_t remoteList;
    std::uint8_t variant;
    std::array<std::uint8_t, kListChecksumSize> checksum;
    std::array<std::uint8_t, kListStateSize> state;
    std::array<std::uint8_t, 8> expiryBytes;  // little-endian binary64
    std::array<std::uint8_t, 16> reserved;

    double expiry() const;
    // The header's 72 bytes.
    std::array<std::uint8_t, kListHeaderSize> bytes() const;
};
static_assert(sizeof(ListHeaderBytes) == kListHeaderSize && alignof(ListHeaderBytes) == 1);
static_assert(std::is_standard_layout_v<ListHeaderBytes> && std::is_trivially_copyable_v<ListHeaderBytes>);

// A pointer to the header bytes (the start of the data) when the data holds a header and at
// least one byte of rule text (73 bytes or more), else null. It points into `data`, which must
// stay mapped while it is read.
inline const ListHeaderBytes* getHeader(ByteView data) {
    return data.size > kListHeaderSize ? reinterpret_cast<const ListHeaderBytes*>(data.data) : nullptr;
}

// True when `data` holds a whole header whose checksum is the SHA-256 of the rule text after
// it: list data that fails this is damaged and must not be used.
bool listChecksumMatches(ByteView data);

enum class IncludeCommentsAndBlankLines : bool { No = false, Yes = true };

// Calls `visitor(ByteView line)` for each rule line in file order, the line without its "\n",
// as a view into `data`.
template <typename Visitor>
void enumerateListRules(ByteView data, Visitor&& visitor,
                        IncludeCommentsAndBlankLines include = IncludeCommentsAndBlankLines::No) {
    if (data.size <= kListHeaderSize) return;
    const std::uint8_t* position = data.data + kListHeaderSize;
    const std::uint8_t* const end = data.data + data.size;
    const bool all = include == IncludeCommentsAndBlankLines::Yes;
    while (position < end) {
        auto* newline = static_cast<const std::uint8_t*>(std::memchr(position, '\n', static_cast<std::size_t>(end - position)));
        const std::uint8_t* lineEnd = newline ? newline : end;
        auto* nul = static_cast<const std::uint8_t*>(std::memchr(position, '\0', static_cast<std::size_t>(lineEnd - position)));
        if (nul) lineEnd = nul;
        std::size_t length = static_cast<std::size_t>(lineEnd - position);
        if (all || (length > 0 && *position != '#')) visitor(ByteView(position, length));
        if (nul || !newline) return;
        position = newline + 1;
    }
}

}  // namespace Cloakwise
