// A small DER codec (ITU-T X.690 distinguished encoding) that allocates nothing: decoding hands
// back slices of the caller's buffer, encoding writes into a caller buffer whose exact size the
// size functions give first. Every offset is checked against the range the caller passed, and
// every problem is a status code, never a read or write outside it.
//
// A tag word keeps the identifier octet's class and constructed bits (octet & 0xE0) in its top
// three bits and the tag number (below 2^61) in the rest: SEQUENCE is 0x2000000000000010.
//
// Templates describe a SEQUENCE as an array of field specs, each naming where in a caller
// record (a struct made of DerSlice fields) the field's slice lives.
//
// Reentrant; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace der {

struct DerSlice {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
};
static_assert(sizeof(DerSlice) == 16);

using DerTag = std::uint64_t;

inline constexpr DerTag kDerTagNumberMask = (DerTag(1) << 61) - 1;
inline constexpr DerTag kDerConstructed = DerTag(0x20) << 56;
inline constexpr DerTag kDerContextSpecific = DerTag(0x80) << 56;
inline constexpr DerTag kDerBoolean = 0x01;
inline constexpr DerTag kDerInteger = 0x02;
inline constexpr DerTag kDerBitString = 0x03;
inline constexpr DerTag kDerOctetString = 0x04;
inline constexpr DerTag kDerNull = 0x05;
inline constexpr DerTag kDerObjectIdentifier = 0x06;
inline constexpr DerTag kDerUTF8String = 0x0C;
inline constexpr DerTag kDerSequence = kDerConstructed | 0x10;
inline constexpr DerTag kDerSet = kDerConstructed | 0x11;

struct DerItem {
    DerTag tag = 0;
    DerSlice content;
};

// A reading position inside a sequence's content: the next element and one past the end.
struct DerCursor {
    const std::uint8_t* next = nullptr;
    const std::uint8_t* end = nullptr;
};

enum DerOption : std::uint16_t {
    kDerOptional = 0x001,      // decoding: the field may be missing; encoding: an empty slice writes nothing
    kDerAnyTag = 0x002,        // decoding: matches an element of any tag
    kDerSkip = 0x004,          // decoding: matched but not stored
    kDerWholeElement = 0x008,  // decoding: the slice covers tag, length and content
    kDerUnsigned = 0x100,      // encoding: a 0x00 is written before content whose first byte has the high bit set
    kDerRaw = 0x200,           // encoding: the slice is a complete element, copied as it is
};

struct DerFieldSpec {
    std::uint64_t offset = 0;  // of the field's DerSlice in the record
    DerTag tag = 0;
    std::uint16_t options = 0;
};

enum class DerStatus : int {
    ok = 0,
    endOfSequence = 1,
    unexpectedTag = 2,
    malformed = 3,
    incompleteSequence = 5,
    badArgument = 6,
    overflow = 7,
};

// Decoding one element. `decodeDerItem`: the content must lie wholly in the buffer.
DerStatus decodeDerItem(DerSlice buffer, DerItem* item);
// The declared content may run past the buffer: the content is cut to the bytes present and
// the declared length reported (no place for it: decodeDerItem).
DerStatus decodeDerItemPrefix(DerSlice buffer, DerItem* item, std::uint64_t* declaredLength);
// The content length is the declared one, which may pass the buffer's end when
// `allowTruncated` is set: the caller learns how much the element needs and must not read
// beyond what it holds.
DerStatus decodeDerItemLenient(DerSlice buffer, DerItem* item, bool allowTruncated);

// Primitive readers (the slice is an element's content).
DerStatus readDerBoolean(DerSlice content, bool* value);
DerStatus readDerBooleanOrDefault(DerSlice content, bool defaultValue, bool* value);
DerStatus readDerUnsigned64(DerSlice content, std::uint64_t* value);
DerStatus readDerUnsigned32(DerSlice content, std::uint32_t* value);
DerStatus readDerSigned64(DerSlice content, std::int64_t* value);
DerStatus readDerSigned32(DerSlice content, std::int32_t* value);
DerStatus readDerBitString(DerSlice content, DerSlice* data, std::uint8_t* unusedBits);

// Sequences.
DerStatus openDerSequence(DerSlice buffer, DerTag* tag, DerCursor* cursor);
DerStatus openDerSequenceContent(DerSlice content, DerCursor* cursor);
DerStatus nextDerItem(DerCursor* cursor, DerItem* item);
DerStatus parseDerSequence(DerSlice buffer, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                           std::size_t destinationSize, std::size_t clearLength);
DerStatus parseDerSequence(DerSlice buffer, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                           std::size_t clearLength);
DerStatus parseDerSequenceContent(DerSlice content, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                                  std::size_t destinationSize, std::size_t clearLength);
DerStatus parseDerSequenceContent(DerSlice content, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                                  std::size_t clearLength);
using DerSetVisitor = DerStatus (*)(void* context, const DerItem& item, bool* stop);
DerStatus forEachDerSetItem(DerSlice buffer, void* context, DerSetVisitor visitor);

// Encoding.
std::size_t derLengthOfLength(std::uint64_t length);
DerStatus encodeDerLength(std::uint64_t length, std::uint8_t* buffer, std::size_t capacity, std::size_t* written);
// `inOut`: the capacity in, the bytes written out.
DerStatus encodeDerTag(DerTag tag, std::uint8_t* buffer, std::size_t* inOut);
std::size_t derEncodedSize(DerTag tag, std::uint64_t contentLength);
DerStatus encodeDerItem(DerTag tag, std::uint64_t contentLength, const std::uint8_t* content, std::uint8_t* buffer,
                        std::size_t capacity, std::size_t* written);
DerStatus derSequenceContentSize(const void* source, std::size_t sourceSize, std::uint16_t count, const DerFieldSpec* spec,
                                 std::size_t* size);
DerStatus derSequenceSize(DerTag tag, const void* source, std::size_t sourceSize, std::uint16_t count, const DerFieldSpec* spec,
                          std::size_t* size);
// 0 on any error.
std::size_t derSequenceSize(DerTag tag, const void* source, std::uint16_t count, const DerFieldSpec* spec);
DerStatus encodeDerSequence(DerTag tag, const void* source, std::size_t sourceSize, std::uint16_t count, const DerFieldSpec* spec,
                            std::uint8_t* buffer, std::size_t capacity, std::size_t* written);
DerStatus encodeDerSequence(DerTag tag, const void* source, std::uint16_t count, const DerFieldSpec* spec, std::uint8_t* buffer,
                            std::size_t capacity, std::size_t* written);

// PKCS #1 DigestInfo (RFC 8017, 9.2). `digestKind` of the MD2/MD5 form: 1 MD2, 2 MD5.
DerStatus encodeSha1DigestInfo(const std::uint8_t* digest, std::size_t digestLength, std::uint8_t* buffer, std::size_t capacity,
                               std::size_t* written);
DerStatus encodeSha256DigestInfo(const std::uint8_t* digest, std::size_t digestLength, std::uint8_t* buffer, std::size_t capacity,
                                 std::size_t* written);
DerStatus encodeMd2Md5DigestInfo(int digestKind, const std::uint8_t* digest, std::size_t digestLength, std::uint8_t* buffer,
                                 std::size_t capacity, std::size_t* written);

// False when either is absent; else equal lengths and bytes.
bool derSlicesEqual(const DerSlice* a, const DerSlice* b);

}  // namespace der
