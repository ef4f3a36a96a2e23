/*
 * Makes version 4 identifiers and converts identifiers to and from text. Both random makers fill
 * raw bytes first and then stamp the version and variant bits over them; if no random bytes can be
 * had, the process aborts, so callers have no failure to handle.
 */
#include "Outside/Base/UUID.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Outside/Base/RandomReserve.h"

namespace outside {

namespace {

// Fills `size` bytes of an identifier.
void fillRandom(std::uint8_t* bytes, std::size_t size) {
    // Identifiers must never repeat; without the kernel's random source we cannot promise that,
    // and handing out a predictable one would be worse than stopping.
    if (!fillNonRepeatingRandom({bytes, size})) {
        std::fprintf(stderr, "UUID::random: getrandom failed (errno %d)\n", errno);
        std::abort();
    }
}

// Overwrites six bits and leaves the other 122 random. For example, 0xAB in byte 6 becomes 0x4B,
// and 0xFF in byte 8 becomes 0xBF.
UUID version4(UUID::Bytes bytes) {
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

}  // namespace

UUID UUID::random() {
    // Can stay uninitialised, because fillRandom() either fills it or does not return.
    Bytes bytes;
    fillRandom(bytes.data(), bytes.size());
    return version4(bytes);
}

std::pair<UUID, UUID> UUID::randomPair() {
    std::array<std::uint8_t, 32> drawn;
    fillRandom(drawn.data(), drawn.size());
    Bytes first, second;
    std::copy(drawn.begin(), drawn.begin() + 16, first.begin());
    std::copy(drawn.begin() + 16, drawn.end(), second.begin());
    return {version4(first), version4(second)};
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    // The fixed length keeps text[i + 1] below in bounds and leaves exactly 32 digits for the 16
    // bytes.
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        // Each group has an even number of digits, so stepping by two lands exactly on these four
        // positions. A hyphen anywhere else fails as a digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto value = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "E6" gives 14 << 4 | 6, which is 0xE6.
        bytes[byte++] = std::uint8_t(hi << 4 | lo);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // These are byte indexes; they put the hyphens at text positions 8, 13, 18 and 23, where
        // fromString() expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 15];
    }
    return out;
}

}  // namespace outside
