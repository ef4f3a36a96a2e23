// The generation of one group of synchronised fields: a counter and the device that last
// raised it. When two sides changed the same group, the higher generation wins; equal counters
// are ordered by device identifier, so every device picks the same winner. An empty
// generation (no device, counter 0) is lower than every raised one. A plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

enum class KRTComparisonResult : std::int64_t { Ascending = -1, Same = 0, Descending = 1 };

class KRTCRDTGeneration {
public:
    KRTCRDTGeneration() = default;
    KRTCRDTGeneration(std::string deviceIdentifier, std::uint64_t generation)
        : deviceIdentifier_(std::move(deviceIdentifier)), generation_(generation) {}

    const std::string& deviceIdentifier() const { return deviceIdentifier_; }
    std::uint64_t generation() const { return generation_; }
    bool isValid() const { return generation_ > 0 && !deviceIdentifier_.empty(); }

    // The generation a device writes when it changes the group: one above this one, its own.
    KRTCRDTGeneration nextGenerationForDeviceIdentifier(const std::string& device) const {
        return KRTCRDTGeneration(device, generation_ + 1);
    }
    KRTCRDTGeneration incrementedGenerationWithDeviceIdentifier(const std::string& device) const {
        return nextGenerationForDeviceIdentifier(device);
    }

    // Ascending when this generation is lower than `other`.
    KRTComparisonResult compare(const KRTCRDTGeneration& other) const;

    friend std::strong_ordering operator<=>(const KRTCRDTGeneration& a, const KRTCRDTGeneration& b);
    friend bool operator==(const KRTCRDTGeneration&, const KRTCRDTGeneration&) = default;

private:
    std::string deviceIdentifier_;
    std::uint64_t generation_ = 0;
};
