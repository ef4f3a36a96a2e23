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
#include <span>
#include <string_view>

#include "Outside/Dispatch/Date.h"

namespace outside::cbor {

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

private:
    // Reads a head of a definite length (or a simple value); false on malformed input.
    bool head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& arg);
    bool string(std::uint8_t major, std::span<const std::uint8_t>& out);
    // Any number (integer or float), as cbor::decode reads it to a double.
    bool number(double& out);

    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace outside::cbor
