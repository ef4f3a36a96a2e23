// A position among siblings that two devices can make without talking to each other: a
// fraction in (0, 1) written as base-65536 digits, plus the identifier of the device that made
// it, which orders two positions with the same digits. A new position can always be made
// strictly between two others. A plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"

class KRTCRDTPosition {
public:
    KRTCRDTPosition() = default;
    KRTCRDTPosition(std::vector<std::uint16_t> digits, std::string deviceIdentifier);

    // A position strictly between `lower` and `upper`; an absent bound is the open end. When
    // the bounds are out of order they are swapped; when they are equal the new position
    // follows them.
    static KRTCRDTPosition positionBetweenPosition(const std::optional<KRTCRDTPosition>& lower,
                                                   const std::optional<KRTCRDTPosition>& upper, const std::string& deviceIdentifier);

    const std::vector<std::uint16_t>& digits() const { return digits_; }
    const std::string& deviceIdentifier() const { return deviceIdentifier_; }
    bool isValid() const { return !digits_.empty(); }

    KRTComparisonResult compare(const KRTCRDTPosition& other) const;
    friend std::strong_ordering operator<=>(const KRTCRDTPosition& a, const KRTCRDTPosition& b);
    friend bool operator==(const KRTCRDTPosition& a, const KRTCRDTPosition& b) { return (a <=> b) == 0; }

    // {"Digits": [numbers], "DeviceIdentifier": text}; nothing from a malformed dictionary.
    outside::Value dictionaryRepresentation() const;
    static std::optional<KRTCRDTPosition> fromDictionaryRepresentation(const outside::Value& value);

private:
    // Without trailing zero digits, so equal fractions have equal digits.
    std::vector<std::uint16_t> digits_;
    std::string deviceIdentifier_;
};
