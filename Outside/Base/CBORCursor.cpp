#include "Outside/Base/CBORCursor.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Outside/Base/CodingSupport.h"

namespace outside::cbor {

// Named apart from the decoder's own constants, since a unity batch may hold both files.
namespace cursor {

// The item kinds and tags as cbor::decode knows them.
constexpr std::uint8_t kUnsigned = 0, kNegative = 1, kBytes = 2, kText = 3, kArray = 4, kMap = 5, kTag = 6, kSimple = 7;
constexpr std::uint64_t kTagEpochDate = 1;
constexpr std::uint64_t kTagReferenceDate = 0x6F750001;
constexpr std::uint8_t kFalse = 0xF4, kTrue = 0xF5, kNull = 0xF6;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace cursor

bool Cursor::head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& arg) {
    if (pos_ >= size_) return false;
    const std::uint8_t b = p_[pos_++];
    major = b >> 5;
    info = b & 0x1F;
    if (info < 24) {
        arg = info;
        return true;
    }
    // Reserved values, indefinite lengths and breaks are cbor::decode's to judge.
    if (info >= 28) return false;
    const std::size_t n = std::size_t{1} << (info - 24);
    if (size_ - pos_ < n) return false;
    arg = 0;
    for (std::size_t i = 0; i < n; ++i) arg = (arg << 8) | p_[pos_ + i];
    pos_ += n;
    return true;
}

bool Cursor::map(std::uint64_t& count) {
    std::uint8_t major = 0, info = 0;
    return head(major, info, count) && major == cursor::kMap && count <= (size_ - pos_) / 2;
}

bool Cursor::array(std::uint64_t& count) {
    std::uint8_t major = 0, info = 0;
    return head(major, info, count) && major == cursor::kArray && count <= size_ - pos_;
}

bool Cursor::string(std::uint8_t wanted, std::span<const std::uint8_t>& out) {
    std::uint8_t major = 0, info = 0;
    std::uint64_t length = 0;
    if (!head(major, info, length) || major != wanted || length > size_ - pos_) return false;
    out = {p_ + pos_, static_cast<std::size_t>(length)};
    pos_ += out.size();
    return true;
}

bool Cursor::text(std::string_view& out) {
    std::span<const std::uint8_t> raw;
    if (!string(cursor::kText, raw)) return false;
    out = {reinterpret_cast<const char*>(raw.data()), raw.size()};
    return coding::isValidUTF8(out);
}

bool Cursor::bytes(std::span<const std::uint8_t>& out) { return string(cursor::kBytes, out); }

bool Cursor::boolean(bool& out) {
    if (pos_ >= size_ || (p_[pos_] != cursor::kFalse && p_[pos_] != cursor::kTrue)) return false;
    out = p_[pos_++] == cursor::kTrue;
    return true;
}

bool Cursor::null() {
    if (pos_ >= size_ || p_[pos_] != cursor::kNull) return false;
    ++pos_;
    return true;
}

bool Cursor::unsignedInteger(std::uint64_t& out) {
    std::uint8_t major = 0, info = 0;
    return head(major, info, out) && major == cursor::kUnsigned;
}

bool Cursor::integer(std::int64_t& out) {
    std::uint8_t major = 0, info = 0;
    std::uint64_t arg = 0;
    if (!head(major, info, arg) || (major != cursor::kUnsigned && major != cursor::kNegative) || arg > cursor::kInt64Max) return false;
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
    if (!number(seconds) || !std::isfinite(seconds)) return false;
    out = tag == cursor::kTagEpochDate ? Date::fromUnixSeconds(seconds) : Date{seconds};
    return true;
}

}  // namespace outside::cbor
