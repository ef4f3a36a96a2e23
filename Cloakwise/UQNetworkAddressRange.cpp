/*
 * Packs addresses into fixed records and orders, compares and prints the ranges made from them.
 */
#include "Cloakwise/UQNetworkAddressRange.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

UQNetworkAddressRange::AddressRecord UQNetworkAddressRange::makeRecord(std::uint8_t family, const std::uint8_t* bytes,
                                                                       std::size_t count) {
    AddressRecord record{};
    record[1] = family;
    // At most 16 bytes are copied, to offsets 8 to 23; a 4-byte address leaves the rest zero.
    std::memcpy(record.data() + 8, bytes, std::min<std::size_t>(count, 16));
    return record;
}

int UQNetworkAddressRange::compare(const UQNetworkAddressRange& other) const {
    if (version() != other.version()) return version() == 4 ? -1 : 1;
    // The versions are equal here, so one length fits both. Bytes in network order compare as the
    // addresses do numerically.
    int bytes = std::memcmp(addressPointer(), other.addressPointer(), addressLength());
    if (bytes != 0) return bytes < 0 ? -1 : 1;
    if (netMaskLength_ != other.netMaskLength_) return netMaskLength_ < other.netMaskLength_ ? -1 : 1;
    return 0;
}

// A range lacking owner or host equals nothing, not even itself. The version test comes first
// because a's address length is then used for both.
bool operator==(const UQNetworkAddressRange& a, const UQNetworkAddressRange& b) {
    return a.version() == b.version() && a.netMaskLength_ == b.netMaskLength_ &&
           std::memcmp(a.addressPointer(), b.addressPointer(), a.addressLength()) == 0 && a.owner_ && b.owner_ &&
           a.host_ && b.host_ && *a.owner_ == *b.owner_ && *a.host_ == *b.host_;
}

std::string UQNetworkAddressRange::description() const {
    // Sized for the longest IPv6 text, which also leaves room for any IPv4 one.
    char text[INET6_ADDRSTRLEN] = {};
    if (version() == 4)
        ::inet_ntop(AF_INET, addressPointer(), text, sizeof text);
    else
        ::inet_ntop(AF_INET6, addressPointer(), text, sizeof text);
    return std::string(text) + "/" + std::to_string(netMaskLength_) + " " + (owner_ ? *owner_ : "(null)") + " " +
           (host_ ? *host_ : "(null)");
}
