/*
 * Turns the heads decoded by head() into nulls, integers, doubles and dates. Apart from null(), a
 * refused read may already have consumed the head, so it can't be retried as another kind.
 */
#include "Outside/Base/CBORCursor.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace outside::cbor {

bool Cursor::null() {
    // Peeks without head(), so the caller can still read a non-null item from the same position.
    if (pos_ >= size_ || p_[pos_] != cursor::kNull) return false;
    ++pos_;
    return true;
}

bool Cursor::integer(std::int64_t& out) {
    std::uint8_t major = 0, info = 0;
    std::uint64_t arg = 0;
    if (!head(major, info, arg) || (major != cursor::kUnsigned && major != cursor::kNegative) || arg > cursor::kInt64Max) return false;
    // A negative item encodes -1 - arg: 0 gives -1, and the largest accepted arg gives the int64
    // minimum without overflow.
    out = major == cursor::kUnsigned ? static_cast<std::int64_t>(arg) : -1 - static_cast<std::int64_t>(arg);
    return true;
}

bool Cursor::number(double& out) {
    std::uint8_t major = 0, info = 0;
    std::uint64_t arg = 0;
    if (!head(major, info, arg)) return false;
    switch (major) {
        case cursor::kUnsigned: out = static_cast<double>(arg); return true;
        case cursor::kNegative:
            if (arg > cursor::kInt64Max) return false;
            out = static_cast<double>(-1 - static_cast<std::int64_t>(arg));
            return true;
        case cursor::kSimple:
            if (info == 25) {
                out = coding::halfToDouble(static_cast<std::uint16_t>(arg));
                return true;
            }
            if (info == 26) {
                // head() has already assembled the big-endian bytes, so the low 32 bits are the
                // float's pattern.
                const auto bits = static_cast<std::uint32_t>(arg);
                float f;
                std::memcpy(&f, &bits, 4);
                out = static_cast<double>(f);
                return true;
            }
            if (info == 27) {
                std::memcpy(&out, &arg, 8);
                return true;
            }
            return false;
        default: return false;
    }
}

bool Cursor::date(Date& out) {
    std::uint8_t major = 0, info = 0;
    std::uint64_t tag = 0;
    if (!head(major, info, tag) || major != cursor::kTag || (tag != cursor::kTagReferenceDate && tag != cursor::kTagEpochDate)) return false;
    double seconds = 0;
    // The tagged content is the next item; NaN and infinities are refused before `out` is written.
    if (!number(seconds) || !std::isfinite(seconds)) return false;
    out = tag == cursor::kTagEpochDate ? Date::fromUnixSeconds(seconds) : Date{seconds};
    return true;
}

}  // namespace outside::cbor
