/*
 * Makes, orders and serialises fractions written as base-65536 digits. A new position comes from a
 * digit-by-digit walk between two bounds, and ordering looks at the device identifier only when
 * the digits tie. The constructor trims trailing zeros, and reading a dictionary goes through that
 * same constructor before the validity test.
 */
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kBase = 65536;
// Positions longer than this are refused when read: no honest client makes them.
constexpr std::size_t kMaximumDigits = 4096;

void trim(std::vector<std::uint16_t>& digits) {
    while (!digits.empty() && digits.back() == 0) digits.pop_back();
}

// Missing digits read as 0, so {5} equals {5, 0} and sorts below {5, 1}.
std::strong_ordering compareDigits(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

// Digits strictly between `lower` and `upper` (absent upper: 1).
std::vector<std::uint16_t> between(const std::vector<std::uint16_t>& lower, const std::vector<std::uint16_t>* upper) {
    // The upper digits must compare above the lower ones: with equal digits h would equal l at
    // each step and the loop would not end.
    std::vector<std::uint16_t> out;
    bool upperOpen = upper == nullptr;
    for (std::size_t i = 0;; ++i) {
        const std::uint32_t l = i < lower.size() ? lower[i] : 0;
        // An open upper bound reads as 65536, one above the largest digit. After a lower digit of
        // 65535 there is no room, so {65535} with no upper bound becomes {65535, 32768}.
        const std::uint32_t h = upperOpen ? kBase : (i < upper->size() ? (*upper)[i] : 0);
        if (h > l + 1) {
            // The gap is at least 2 here, so the digit lands strictly between l and h and is never
            // 0. Between {10} and {11} the first gap is only 1: 10 is copied, the bound opens, and
            // the next digit is 0 + 65536 / 2, giving {10, 32768}.
            out.push_back(static_cast<std::uint16_t>(l + (h - l) / 2));
            return out;
        }
        out.push_back(static_cast<std::uint16_t>(l));
        // Taking l below h leaves everything after it below the upper bound.
        if (h == l + 1) upperOpen = true;
    }
}

}  // namespace

KRTCRDTPosition::KRTCRDTPosition(std::vector<std::uint16_t> digits, std::string deviceIdentifier)
    : digits_(std::move(digits)), deviceIdentifier_(std::move(deviceIdentifier)) {
    trim(digits_);
}

KRTCRDTPosition KRTCRDTPosition::positionBetweenPosition(const std::optional<KRTCRDTPosition>& lower,
                                                         const std::optional<KRTCRDTPosition>& upper,
                                                         const std::string& deviceIdentifier) {
    std::optional<KRTCRDTPosition> lo = lower, hi = upper;
    if (lo && hi && *hi < *lo) std::swap(lo, hi);
    static const std::vector<std::uint16_t> zero;
    const auto& l = lo ? lo->digits_ : zero;
    // With equal digits there is no fraction between; the new position follows both.
    const bool roomBelowUpper = hi && compareDigits(l, hi->digits_) < 0;
    // For two bounds with digits {10} no upper is passed, and the result is 10 + 65526 / 2 =
    // 32773.
    return KRTCRDTPosition(between(l, roomBelowUpper ? &hi->digits_ : nullptr), deviceIdentifier);
}

std::strong_ordering operator<=>(const KRTCRDTPosition& a, const KRTCRDTPosition& b) {
    if (auto c = compareDigits(a.digits_, b.digits_); c != 0) return c;
    return a.deviceIdentifier_.compare(b.deviceIdentifier_) <=> 0;
}

KRTComparisonResult KRTCRDTPosition::compare(const KRTCRDTPosition& other) const {
    auto c = *this <=> other;
    return c < 0 ? KRTComparisonResult::Ascending : c > 0 ? KRTComparisonResult::Descending : KRTComparisonResult::Same;
}

outside::Value KRTCRDTPosition::dictionaryRepresentation() const {
    outside::Value::Array digits;
    for (auto d : digits_) digits.emplace_back(static_cast<std::int64_t>(d));
    return outside::Value(outside::Value::Dictionary{{"Digits", outside::Value(std::move(digits))},
                                                     {"DeviceIdentifier", outside::Value(deviceIdentifier_)}});
}

std::optional<KRTCRDTPosition> KRTCRDTPosition::fromDictionaryRepresentation(const outside::Value& value) {
    const auto* dict = value.asDictionary();
    if (!dict) return std::nullopt;
    auto digits = dict->find("Digits");
    auto device = dict->find("DeviceIdentifier");
    if (digits == dict->end() || device == dict->end() || !digits->second.asArray() || !device->second.asString()) return std::nullopt;
    if (digits->second.asArray()->size() > kMaximumDigits) return std::nullopt;
    std::vector<std::uint16_t> out;
    for (const auto& d : *digits->second.asArray()) {
        auto n = d.asInt64();
        // The range is checked before narrowing, since 65536 would otherwise wrap to 0 and read as
        // a different position.
        if (!n || *n < 0 || *n >= static_cast<std::int64_t>(kBase)) return std::nullopt;
        out.push_back(static_cast<std::uint16_t>(*n));
    }
    KRTCRDTPosition p(std::move(out), *device->second.asString());
    // Tested after the constructor has trimmed, so a list of only zeros is refused just like an
    // empty one.
    if (!p.isValid()) return std::nullopt;
    return p;
}
