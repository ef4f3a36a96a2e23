/*
 * Converts the summary to a dictionary of four keys and back, reading so that an absent key or a
 * value of the wrong kind costs only its own field. Both directions share the key constants, so
 * renaming one makes values stored under the old name read as 0 or none.
 */
#include "Panemoor/StartPage/Privacy/KRTPrivacyReportMetrics.h"

using outside::Value;

namespace {

constexpr const char* kNumberOfTrackersKey = "numberOfTrackers";
constexpr const char* kRatioKey = "ratioOfTrackedFirstPartiesToAllVisited";
constexpr const char* kMostSeenDomainKey = "mostSeenKnownTrackerDomain";
constexpr const char* kFirstPartiesKey = "numberOfFirstParties";

const Value* number(const Value::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->second.isNumber() ? &it->second : nullptr;
}

// The 64-bit integer is tried first because a double can't represent every count above 2^53.
// Otherwise the real number is truncated, so 12.7 gives 12, while negatives and NaN fail the
// comparison and give 0.
std::uint64_t unsignedNumber(const Value::Dictionary& dictionary, const char* key) {
    const Value* value = number(dictionary, key);
    if (!value) return 0;
    if (auto exact = value->asUInt64()) return *exact;
    double real = value->asDouble().value_or(0);
    return real > 0 ? static_cast<std::uint64_t>(real) : 0;
}

}  // namespace

KRTPrivacyReportMetrics::KRTPrivacyReportMetrics(const Value::Dictionary& dictionaryRepresentation)
    : numberOfTrackers_(unsignedNumber(dictionaryRepresentation, kNumberOfTrackersKey)),
      mostSeenKnownTrackerFirstParties_(unsignedNumber(dictionaryRepresentation, kFirstPartiesKey)) {
    if (const Value* ratio = number(dictionaryRepresentation, kRatioKey)) ratio_ = ratio->asDouble().value_or(0);
    auto domain = dictionaryRepresentation.find(kMostSeenDomainKey);
    if (domain != dictionaryRepresentation.end() && domain->second.asString()) mostSeenKnownTrackerDomain_ = *domain->second.asString();
}

Value::Dictionary KRTPrivacyReportMetrics::dictionaryRepresentation() const {
    Value::Dictionary dictionary;
    dictionary[kNumberOfTrackersKey] = Value(numberOfTrackers_);
    dictionary[kRatioKey] = Value(ratio_);
    dictionary[kMostSeenDomainKey] = Value(mostSeenKnownTrackerDomain_.value_or(""));
    dictionary[kFirstPartiesKey] = Value(mostSeenKnownTrackerFirstParties_);
    return dictionary;
}
