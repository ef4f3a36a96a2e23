// Reading a CBOR encoding item by item, for a decoder that knows the shape it expects and
// fills its own fields instead of building a Value tree (a store that decodes thousands of
// small records spends most of its time allocating such trees).
//
// Every read checks what cbor::decode checks of the same item (the head, lengths against the
// input, UTF-8 of text, a finite date) and answers false on anything else: an item of another
// kind, malformed bytes, or a form this reader leaves to cbor::decode (indefinite lengths,
// tags other than dates, simple values other than true, false and null). After a false read
// the cursor may stand anywhere; the caller gives up on it, typically by decoding the
// whole input with cbor::decode, whose verdict then stands. A decoder that accepts only what
// it reads through here therefore never accepts bytes that cbor::decode refuses.
//
// Not synchronised; it reads memory the caller keeps alive and unchanged meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Dispatch/Date.h"

namespace outside::cbor {

// Named apart from the tree decoder's own constants, since a unity batch may hold both files.
namespace cursor {

// The item kinds and tags as cbor::decode knows them.
constexpr std::uint8_t kUnsigned = 0, kNegative = 1, kBytes = 2, kText = 3, kArray = 4, kMap = 5, kTag = 6, kSimple = 7;
constexpr std::uint64_t kTagEpochDate = 1;
constexpr std::uint64_t kTagReferenceDate = 0x6F750001;
constexpr std::uint8_t kFalse = 0xF4, kTrue = 0xF5, kNull = 0xF6;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace cursor

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : p_(bytes.data()), size_(bytes.size()) {}

    bool atEnd() const { return pos_ == size_; }
    std::size_t offset() const { return pos_; }

    // The heads of a map or array of definite length; `count` is its number of entries
    // (pairs for a map), no more than the rest of the input could hold.
    bool map(std::uint64_t& count);
    bool array(std::uint64_t& count);
    // A text string of well-formed UTF-8, or a byte string; views into the input.
    bool text(std::string_view& out);
    // A text string whose UTF-8 is left unchecked, for a key that is only compared with texts
    // of ASCII (bytes equal to one of them are well-formed). A caller that meets a key equal to
    // none of its texts gives up on the cursor as after a false read.
    bool uncheckedText(std::string_view& out);
    bool bytes(std::span<const std::uint8_t>& out);
    bool boolean(bool& out);
    // A non-negative integer.
    bool unsignedInteger(std::uint64_t& out);
    // An integer in the range of int64.
    bool integer(std::int64_t& out);
    // A date tag (the private reference-date tag, or tag 1 with epoch seconds) holding a
    // finite number.
    bool date(Date& out);
    // Reads a null when one comes next; false, with nothing read, for anything else.
    bool null();
    // Any number (integer or float), as cbor::decode reads it to a double.
    bool number(double& out);

    // For a reader of items of any kind: a head of a definite length (or a simple value), false
    // on malformed input; and a step over `n` bytes of the input (a string's contents), false
    // when fewer are left.
    bool head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& arg);
    bool skip(std::uint64_t n) {
        if (n > size_ - pos_) return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* position() const { return p_ + pos_; }

private:
    bool string(std::uint8_t major, std::span<const std::uint8_t>& out);

    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The reads a decoder makes for nearly every item, inline so that a decoder of many small
// records does not pay a call across the library for each.
inline bool Cursor::head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& arg) {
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

inline bool Cursor::map(std::uint64_t& count) {
    std::uint8_t major = 0, info = 0;
    return head(major, info, count) && major == cursor::kMap && count <= (size_ - pos_) / 2;
}

inline bool Cursor::array(std::uint64_t& count) {
    std::uint8_t major = 0, info = 0;
    return head(major, info, count) && major == cursor::kArray && count <= size_ - pos_;
}

inline bool Cursor::string(std::uint8_t wanted, std::span<const std::uint8_t>& out) {
    std::uint8_t major = 0, info = 0;
    std::uint64_t length = 0;
    if (!head(major, info, length) || major != wanted || length > size_ - pos_) return false;
    out = {p_ + pos_, static_cast<std::size_t>(length)};
    pos_ += out.size();
    return true;
}

inline bool Cursor::text(std::string_view& out) {
    std::span<const std::uint8_t> raw;
    if (!string(cursor::kText, raw)) return false;
    out = {reinterpret_cast<const char*>(raw.data()), raw.size()};
    return coding::isValidUTF8(out);
}

inline bool Cursor::uncheckedText(std::string_view& out) {
    std::span<const std::uint8_t> raw;
    if (!string(cursor::kText, raw)) return false;
    out = {reinterpret_cast<const char*>(raw.data()), raw.size()};
    return true;
}

inline bool Cursor::bytes(std::span<const std::uint8_t>& out) { return string(cursor::kBytes, out); }

inline bool Cursor::boolean(bool& out) {
    if (pos_ >= size_ || (p_[pos_] != cursor::kFalse && p_[pos_] != cursor::kTrue)) return false;
    out = p_[pos_++] == cursor::kTrue;
    return true;
}

inline bool Cursor::unsignedInteger(std::uint64_t& out) {
    std::uint8_t major = 0, info = 0;
    return head(major, info, out) && major == cursor::kUnsigned;
}

}  // namespace outside::cbor
