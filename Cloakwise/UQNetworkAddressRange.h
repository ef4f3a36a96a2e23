// One entry of the "TRACKING_SUBNETS" list: a tracker's network address range. The address is
// a 28-byte record in the IPv6 socket address layout: byte 1 the family (2 for IPv4, 30 for
// IPv6), bytes 8..23 the address in network order (IPv4 in 8..11); every other byte zero.
// Immutable value; ordered IPv4 first, then by address bytes, then by mask length.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Cloakwise/SharedReference.h"

class UQNetworkAddressRange {
public:
    using AddressRecord = std::array<std::uint8_t, 28>;
    static constexpr std::uint8_t kFamilyIPv4 = 2;
    static constexpr std::uint8_t kFamilyIPv6 = 30;

    UQNetworkAddressRange() = default;
    UQNetworkAddressRange(const AddressRecord& address, std::uint64_t netMaskLength, UQSharedText owner, UQSharedText host)
        : address_(address), netMaskLength_(netMaskLength), owner_(std::move(owner)), host_(std::move(host)) {}

    // A record of `family` holding `bytes` (4 or 16 of them) at offset 8.
    static AddressRecord makeRecord(std::uint8_t family, const std::uint8_t* bytes, std::size_t count);

    const AddressRecord& address() const { return address_; }
    std::uint64_t netMaskLength() const { return netMaskLength_; }
    // None when not given.
    const UQSharedText& owner() const { return owner_; }
    const UQSharedText& host() const { return host_; }
    // 4 for the IPv4 family, else 6.
    int version() const { return address_[1] == kFamilyIPv4 ? 4 : 6; }
    std::size_t addressLength() const { return version() == 4 ? 4 : 16; }
    const std::uint8_t* addressPointer() const { return address_.data() + 8; }

    // -1, 0 or +1. Owner and host take no part.
    int compare(const UQNetworkAddressRange& other) const;
    bool operator<(const UQNetworkAddressRange& other) const { return compare(other) < 0; }
    // Same version, mask and address bytes, and owner and host present on both and equal.
    friend bool operator==(const UQNetworkAddressRange& a, const UQNetworkAddressRange& b);
    // e.g. "192.0.2.0/24 o h".
    std::string description() const;

private:
    AddressRecord address_{};
    std::uint64_t netMaskLength_ = 0;
    UQSharedText owner_;
    UQSharedText host_;
};
