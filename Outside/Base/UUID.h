// A universally unique identifier: 16 bytes, written in the canonical upper-case
// 8-4-4-4-12 hexadecimal form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"). random() makes a
// version 4 identifier from the kernel's random source.
// A plain value; thread-safe as any value is.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace outside {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier (all zero).
    UUID() = default;
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    static UUID random();
    // Two random identifiers drawn from the kernel's random source at once.
    static std::pair<UUID, UUID> randomPair();
    // The canonical form in either case; nothing for anything else (braces, missing or
    // misplaced hyphens, other lengths, non-hex characters).
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;
    friend bool operator==(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

}  // namespace outside

template <>
struct std::hash<outside::UUID> {
    std::size_t operator()(const outside::UUID& u) const noexcept {
        std::size_t h = 0;
        for (auto b : u.bytes()) h = h * 131 + b;
        return h;
    }
};
