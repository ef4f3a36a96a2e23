#include "Cloakwise/ListDataHelpers.h"

#include <algorithm>
#include <bit>

#include "Cloakwise/SHA256.h"

namespace Cloakwise {

bool listChecksumMatches(ByteView data) {
    auto header = ListHeader::read(data);
    return header && Platform::computeSHA256(ByteView(data.data + kListHeaderSize, data.size - kListHeaderSize)) == header->checksum;
}

std::optional<ListHeader> ListHeader::read(ByteView data, std::size_t minimumSize) {
    if (data.size < std::max(minimumSize, kListHeaderSize)) return std::nullopt;
    const std::uint8_t* p = data.data;
    ListHeader header;
    header.remoteList = p[0];
    header.variant = p[1];
    std::memcpy(header.checksum.data(), p + 2, kListChecksumSize);
    std::memcpy(header.state.data(), p + 34, kListStateSize);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[48 + i];
    header.expiry = std::bit_cast<double>(bits);
    return header;
}

std::array<std::uint8_t, kListHeaderSize> ListHeader::bytes() const {
    std::array<std::uint8_t, kListHeaderSize> out{};
    out[0] = remoteList;
    out[1] = variant;
    std::memcpy(out.data() + 2, checksum.data(), kListChecksumSize);
    std::memcpy(out.data() + 34, state.data(), kListStateSize);
    auto bits = std::bit_cast<std::uint64_t>(expiry);
    for (int i = 0; i < 8; ++i) out[48 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

double ListHeaderBytes::expiry() const {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | expiryBytes[i];
    return std::bit_cast<double>(bits);
}

std::array<std::uint8_t, kListHeaderSize> ListHeaderBytes::bytes() const {
    std::array<std::uint8_t, kListHeaderSize> out{};
    std::memcpy(out.data(), this, kListHeaderSize);
    return out;
}

}  // namespace Cloakwise
