/*
 * Reads and writes DER elements, the tag, length and content encoding of ASN.1. Decoding runs
 * through one header parser that insists on the shortest form of tags and lengths, and the items
 * it yields are slices into the caller's buffer, so that buffer has to outlive them. Whole
 * sequences are described by a table of field specs whose offsets say where in a caller's record a
 * slice lies: parsing stores slices there, and encoding reads them back from there. Encoding a
 * sequence takes two passes, first sizing and checking the fields, then writing them. Outcomes are
 * reported as a status, with results handed back through pointers.
 */
#include "LumoraBookmarksSync/DatabaseDownloader/DER/DerCodec.h"

#include <cstring>
#include <limits>

namespace der {

namespace {

// Moves the top three bits of the first tag byte to bits 61 to 63 of a DerTag and leaves the bits
// below for the tag number. The byte 0x30 becomes 0x2000000000000010: number 16 with the 0x20 bit
// moved up.
constexpr std::uint64_t kTopBitsShift = 56;

// A slice the caller may legitimately hand us: no null start with bytes, no wrap-around.
bool isSound(DerSlice s) {
    if (s.length == 0) return true;
    if (!s.data) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(s.data);
    // Compares against the room left above the start, since adding start and length could itself
    // wrap.
    return s.length <= std::numeric_limits<std::uintptr_t>::max() - start;
}

// Counts the bytes needed for a value without leading zeros. Zero still takes one byte, and 0x1FF
// takes two.
std::size_t bytesOf(std::uint64_t value) {
    std::size_t n = 1;
    while (value >>= 8) ++n;
    return n;
}

// Numbers up to 30 fit in the first byte, because 31 there announces the long form with seven bits
// per following byte. Number 200 takes three bytes: the first one and two digits.
std::size_t tagNumberBytes(std::uint64_t number) {
    if (number <= 30) return 1;
    std::size_t digits = 1;
    while (number >>= 7) ++digits;
    return 1 + digits;
}

// Sticks at the largest size instead of wrapping. The sequence sizing functions take that value as
// a sign of overflow.
std::size_t saturatingAdd(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// What decodeHeader found. `declared` may exceed `remaining`: the header parser does not compare
// them, and the decoders that call it differ in how they treat a content that is cut short.
struct Header {
    DerTag tag = 0;
    std::uint64_t declared = 0;
    const std::uint8_t* content = nullptr;
    std::uint64_t remaining = 0;  // bytes of the buffer from `content` on
};

DerStatus decodeHeader(DerSlice buffer, Header* header) {
    if (!isSound(buffer)) return DerStatus::badArgument;
    // The shortest element is one tag byte and one length byte. This also makes the reads of the
    // byte after the first one valid.
    if (buffer.length < 2) return DerStatus::malformed;
    const std::uint8_t* p = buffer.data;
    const std::uint8_t* const end = buffer.data + buffer.length;
    const std::uint8_t first = *p++;
    std::uint64_t number = first & 0x1F;
    if (number == 31) {
        // A first digit of 0x80 would be a leading zero, and a single digit below 31 belongs in
        // the short form. Both are refused, so a tag number has one accepted encoding.
        if (*p == 0x80 || *p < 31) return DerStatus::malformed;
        number = 0;
        while (true) {
            // At least one byte has to remain after each digit, because the length byte is read
            // without a further check. The limit of 2^57 keeps the shift by seven from losing bits
            // of the 64.
            if (end - p < 2 || number >= (std::uint64_t(1) << 57)) return DerStatus::malformed;
            const std::uint8_t digit = *p++;
            if (digit & 0x80) {
                number = (number << 7) | (digit & 0x7F);
                continue;
            }
            // The last digit has a tighter limit: below 2^54 before the shift, the finished number
            // stays below 2^61 and cannot run into the three top bits. The digits 0x81 0x48 give
            // (1 << 7) | 0x48, which is 200.
            if (number >= (std::uint64_t(1) << 54)) return DerStatus::malformed;
            number = (number << 7) | digit;
            break;
        }
    }
    header->tag = number | (std::uint64_t(first & 0xE0) << kTopBitsShift);
    const std::uint8_t lengthByte = *p++;
    if (lengthByte < 0x80) {
        header->declared = lengthByte;
    } else {
        const std::size_t count = lengthByte & 0x7F;
        // A count of zero is the indefinite form, which DER does not allow, and more than eight
        // bytes would not fit in the result. The room is tested before the first length byte is
        // read for a leading zero.
        if (count == 0 || count > 8 || static_cast<std::size_t>(end - p) < count || *p == 0x00) return DerStatus::malformed;
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | *p++;
        // Lengths below 128 must use the single byte form, so 0x81 0x7F is refused while 0x82 0x01
        // 0x00 gives 256.
        if (length < 128) return DerStatus::malformed;
        header->declared = length;
    }
    header->content = p;
    header->remaining = static_cast<std::uint64_t>(end - p);
    return DerStatus::ok;
}

// The subtraction happens only once the offset is known to lie within the size, so it cannot wrap.
// A whole DerSlice has to fit, not just its first byte.
bool fitsIn(std::uint64_t offset, std::size_t size) { return offset <= size && size - offset >= sizeof(DerSlice); }

DerSlice sliceAt(const void* record, std::uint64_t offset) {
    DerSlice s;
    // Copied bytewise, so the offset in a field spec need not be aligned for a DerSlice.
    std::memcpy(&s, static_cast<const std::uint8_t*>(record) + offset, sizeof s);
    return s;
}

// The largest length that can follow a pointer without wrapping. The overloads that take no record
// size pass it as the bound, so their callers answer for offsets staying inside the real record.
std::size_t wholeAddressSpaceAfter(const void* p) {
    return std::numeric_limits<std::uintptr_t>::max() - reinterpret_cast<std::uintptr_t>(p);
}

// An integer whose first byte has the top bit set would read as negative, so an unsigned field
// gets a zero byte in front: 0x80 is written as 0x00 0x80. An empty slice is not padded.
bool needsUnsignedPad(const DerFieldSpec& spec, DerSlice s) {
    return (spec.options & kDerUnsigned) && s.length > 0 && (s.data[0] & 0x80);
}

}  // namespace

DerStatus decodeDerItem(DerSlice buffer, DerItem* item) {
    if (!item) return DerStatus::badArgument;
    Header h;
    if (auto st = decodeHeader(buffer, &h); st != DerStatus::ok) return st;
    // Bytes after the element are accepted here; a caller that wants none has to compare the end
    // of the content with the end of its buffer.
    if (h.declared > h.remaining) return DerStatus::malformed;
    *item = DerItem{h.tag, {h.content, h.declared}};
    return DerStatus::ok;
}

// Decodes an element of which perhaps just the beginning is at hand. If the header declares 1000
// bytes and 10 are present, the item holds those 10 and `declaredLength` reports 1000. Without a
// place for that length the cut could not be reported, so a null pointer selects the strict
// decoder.
DerStatus decodeDerItemPrefix(DerSlice buffer, DerItem* item, std::uint64_t* declaredLength) {
    if (!declaredLength) return decodeDerItem(buffer, item);
    if (!item) return DerStatus::badArgument;
    Header h;
    if (auto st = decodeHeader(buffer, &h); st != DerStatus::ok) return st;
    *item = DerItem{h.tag, {h.content, h.declared < h.remaining ? h.declared : h.remaining}};
    *declaredLength = h.declared;
    return DerStatus::ok;
}

// With `allowTruncated` the item keeps the declared length even if it reaches beyond the buffer. A
// caller has to compare it with the bytes it really holds before reading the content.
DerStatus decodeDerItemLenient(DerSlice buffer, DerItem* item, bool allowTruncated) {
    if (!allowTruncated) return decodeDerItem(buffer, item);
    if (!item) return DerStatus::badArgument;
    Header h;
    if (auto st = decodeHeader(buffer, &h); st != DerStatus::ok) return st;
    if (h.declared > wholeAddressSpaceAfter(h.content)) return DerStatus::overflow;
    *item = DerItem{h.tag, {h.content, h.declared}};
    return DerStatus::ok;
}

DerStatus readDerBoolean(DerSlice content, bool* value) {
    if (!value || !isSound(content)) return DerStatus::badArgument;
    // BER takes any nonzero byte as true, but DER allows 0xFF alone.
    if (content.length != 1 || (content.data[0] != 0x00 && content.data[0] != 0xFF)) return DerStatus::malformed;
    *value = content.data[0] == 0xFF;
    return DerStatus::ok;
}

// Suits optional fields: a slot that was cleared and never filled has length zero and yields the
// default. An element present with empty content gives the default too.
DerStatus readDerBooleanOrDefault(DerSlice content, bool defaultValue, bool* value) {
    if (!value) return DerStatus::badArgument;
    if (content.length == 0) {
        *value = defaultValue;
        return DerStatus::ok;
    }
    return readDerBoolean(content, value);
}

DerStatus readDerUnsigned64(DerSlice content, std::uint64_t* value) {
    if (!value || !isSound(content)) return DerStatus::badArgument;
    if (content.length == 0) return DerStatus::malformed;
    const std::uint8_t* c = content.data;
    // A set top bit means a negative number, which has no place in an unsigned result.
    if (c[0] & 0x80) return DerStatus::malformed;
    if (c[0] != 0x00) {
        if (content.length > 8) return DerStatus::overflow;
    } else if (content.length > 1) {
        // A leading zero is allowed only where it keeps the next byte from looking like a sign:
        // 0x00 0xFF is 255, while 0x00 0x7F is refused as too long. A lone 0x00 is zero.
        if (!(c[1] & 0x80)) return DerStatus::malformed;
        if (content.length > 9) return DerStatus::overflow;
    }
    std::uint64_t v = 0;
    // With nine bytes the first is the zero pad, which is shifted out at the top, so the full
    // range up to 2^64 - 1 can be read.
    for (std::uint64_t i = 0; i < content.length; ++i) v = (v << 8) | c[i];
    *value = v;
    return DerStatus::ok;
}

DerStatus readDerUnsigned32(DerSlice content, std::uint32_t* value) {
    if (!value) return DerStatus::badArgument;
    std::uint64_t v = 0;
    if (auto st = readDerUnsigned64(content, &v); st != DerStatus::ok) return st;
    if (v > 0xFFFFFFFFu) return DerStatus::overflow;
    *value = static_cast<std::uint32_t>(v);
    return DerStatus::ok;
}

DerStatus readDerSigned64(DerSlice content, std::int64_t* value) {
    if (!value || !isSound(content)) return DerStatus::badArgument;
    if (content.length == 0) return DerStatus::malformed;
    const std::uint8_t* c = content.data;
    // Refuses a first byte that merely repeats the sign of the second, such as 0xFF 0x80 for -128
    // or 0x00 0x7F for 127.
    if (content.length > 1 && ((c[0] == 0xFF && (c[1] & 0x80)) || (c[0] == 0x00 && !(c[1] & 0x80)))) return DerStatus::malformed;
    if (content.length > 8 && !(c[0] == 0x00 && content.length == 9)) return DerStatus::overflow;
    const bool negative = c[0] & 0x80;
    // Starting from all ones extends the sign of short negative numbers: the single byte 0x80
    // becomes 0xFFFFFFFFFFFFFF80, which is -128.
    std::uint64_t v = negative ? ~std::uint64_t(0) : 0;
    for (std::uint64_t i = 0; i < content.length; ++i) v = (v << 8) | c[i];
    // Nine bytes with a zero pad get past the length test above but stand for at least 2^63, so
    // they end here as overflow.
    if (!negative && (v >> 63)) return DerStatus::overflow;
    *value = static_cast<std::int64_t>(v);
    return DerStatus::ok;
}

DerStatus readDerSigned32(DerSlice content, std::int32_t* value) {
    if (!value) return DerStatus::badArgument;
    std::int64_t v = 0;
    if (auto st = readDerSigned64(content, &v); st != DerStatus::ok) return st;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return DerStatus::overflow;
    *value = static_cast<std::int32_t>(v);
    return DerStatus::ok;
}

// The first content byte says how many low bits of the last byte are unused. Once both pointers
// are known to be given, the outputs are cleared before the content is examined, so a refused
// string leaves an empty slice and a zero count.
DerStatus readDerBitString(DerSlice content, DerSlice* data, std::uint8_t* unusedBits) {
    if (!data || !unusedBits) return DerStatus::badArgument;
    *data = DerSlice{};
    *unusedBits = 0;
    if (!isSound(content)) return DerStatus::badArgument;
    if (content.length == 0) return DerStatus::malformed;
    const std::uint8_t unused = content.data[0];
    // The count byte alone is the empty bit string, and with no last byte there can be no unused
    // bits.
    if (content.length == 1) {
        if (unused != 0) return DerStatus::malformed;
        *data = DerSlice{content.data + 1, 0};
        return DerStatus::ok;
    }
    if (unused > 7) return DerStatus::malformed;
    const std::uint8_t last = content.data[content.length - 1];
    // DER requires the unused bits to be zero. With 3 unused the mask is 0x07, so a last byte of
    // 0xA8 passes and 0xA4 does not.
    if (last & ((1u << unused) - 1)) return DerStatus::malformed;
    *data = DerSlice{content.data + 1, content.length - 1};
    *unusedBits = unused;
    return DerStatus::ok;
}

DerStatus openDerSequenceContent(DerSlice content, DerCursor* cursor) {
    if (!cursor || !isSound(content)) return DerStatus::badArgument;
    *cursor = DerCursor{content.data, content.data + content.length};
    return DerStatus::ok;
}

// Accepts a set as well as a sequence and reports which one it was through `tag`. The cursor
// covers the content of that element, not any bytes after it.
DerStatus openDerSequence(DerSlice buffer, DerTag* tag, DerCursor* cursor) {
    if (!tag || !cursor) return DerStatus::badArgument;
    DerItem item;
    if (auto st = decodeDerItem(buffer, &item); st != DerStatus::ok) return st;
    if (item.tag != kDerSequence && item.tag != kDerSet) return DerStatus::unexpectedTag;
    *tag = item.tag;
    return openDerSequenceContent(item.content, cursor);
}

// The cursor moves only after an element has decoded in full, so after a malformed one it still
// points at that element and another call reports the same status.
DerStatus nextDerItem(DerCursor* cursor, DerItem* item) {
    if (!cursor || !item || cursor->next > cursor->end) return DerStatus::badArgument;
    // Tested ahead of the null check, so that a cursor over empty content with a null start reads
    // as finished and not as a bad argument.
    if (cursor->next == cursor->end) return DerStatus::endOfSequence;
    if (!cursor->next) return DerStatus::badArgument;
    DerItem found;
    const DerSlice rest{cursor->next, static_cast<std::uint64_t>(cursor->end - cursor->next)};
    if (auto st = decodeDerItem(rest, &found); st != DerStatus::ok) return st;
    cursor->next = found.content.data + found.content.length;
    *item = found;
    return DerStatus::ok;
}

// Matches the elements in order against the specs and stores a slice for each matched entry that
// is not marked to be skipped. Slices are stored as they are met, so a failure further on leaves
// the earlier ones in the record; the caller should use the record only on ok.
DerStatus parseDerSequenceContent(DerSlice content, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                                  std::size_t destinationSize, std::size_t clearLength) {
    // Cleared before the content is looked at, so that slots of absent optional fields within the
    // cleared length read as empty slices.
    if (clearLength != 0) {
        if (!destination || clearLength > destinationSize) return DerStatus::badArgument;
        std::memset(destination, 0, clearLength);
    }
    if (!isSound(content) || (count > 0 && !spec)) return DerStatus::badArgument;
    if (count == 0) return content.length == 0 ? DerStatus::ok : DerStatus::malformed;
    DerCursor cursor;
    if (auto st = openDerSequenceContent(content, &cursor); st != DerStatus::ok) return st;
    std::uint16_t index = 0;
    while (true) {
        // Kept because the cursor moves on with the next call, and an entry that wants the whole
        // element needs the start of its tag, not of its content.
        const std::uint8_t* elementStart = cursor.next;
        DerItem item;
        const DerStatus st = nextDerItem(&cursor, &item);
        if (st == DerStatus::endOfSequence) {
            // The content may end early only if the entries still open are all optional.
            for (; index < count; ++index) {
                if (!(spec[index].options & kDerOptional)) return DerStatus::incompleteSequence;
            }
            return DerStatus::ok;
        }
        if (st != DerStatus::ok) return st;
        // Passes over optional entries that are absent. With the specs integer, optional boolean,
        // octet string, an octet string arriving second skips the boolean and matches the third
        // entry. An entry that takes any tag stops the search, so an optional one placed early
        // claims whatever comes next.
        while (index < count && spec[index].tag != item.tag && !(spec[index].options & kDerAnyTag)) {
            if (!(spec[index].options & kDerOptional)) return DerStatus::unexpectedTag;
            ++index;
        }
        if (index == count) return DerStatus::unexpectedTag;
        const DerFieldSpec& entry = spec[index];
        if (!(entry.options & kDerSkip)) {
            // Checked only for entries that store something, so a table of nothing but skipped
            // entries can be used with a null destination to test the shape of a sequence.
            if (!destination || !fitsIn(entry.offset, destinationSize)) return DerStatus::overflow;
            DerSlice stored = item.content;
            if (entry.options & kDerWholeElement) {
                stored = DerSlice{elementStart, static_cast<std::uint64_t>(cursor.next - elementStart)};
            }
            std::memcpy(static_cast<std::uint8_t*>(destination) + entry.offset, &stored, sizeof stored);
        }
        // Once the last entry is matched nothing may follow, so a surplus element makes the whole
        // sequence malformed.
        if (index == count - 1) return cursor.next == cursor.end ? DerStatus::ok : DerStatus::malformed;
        ++index;
    }
}

DerStatus parseDerSequenceContent(DerSlice content, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                                  std::size_t clearLength) {
    return parseDerSequenceContent(content, count, spec, destination, destination ? wholeAddressSpaceAfter(destination) : 0,
                                   clearLength);
}

DerStatus parseDerSequence(DerSlice buffer, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                           std::size_t destinationSize, std::size_t clearLength) {
    DerItem item;
    if (auto st = decodeDerItem(buffer, &item); st != DerStatus::ok) return st;
    // Stricter than openDerSequence: a set is refused here.
    if (item.tag != kDerSequence) return DerStatus::unexpectedTag;
    return parseDerSequenceContent(item.content, count, spec, destination, destinationSize, clearLength);
}

DerStatus parseDerSequence(DerSlice buffer, std::uint16_t count, const DerFieldSpec* spec, void* destination,
                           std::size_t clearLength) {
    return parseDerSequence(buffer, count, spec, destination, destination ? wholeAddressSpaceAfter(destination) : 0, clearLength);
}

// Calls the visitor for the elements in turn until they run out, it asks to stop or it fails.
// Despite the name, a sequence is accepted too, since openDerSequence takes both.
DerStatus forEachDerSetItem(DerSlice buffer, void* context, DerSetVisitor visitor) {
    if (!visitor) return DerStatus::badArgument;
    DerTag tag = 0;
    DerCursor cursor;
    if (auto st = openDerSequence(buffer, &tag, &cursor); st != DerStatus::ok) return st;
    while (true) {
        DerItem item;
        const DerStatus st = nextDerItem(&cursor, &item);
        if (st == DerStatus::endOfSequence) return DerStatus::ok;
        if (st != DerStatus::ok) return st;
        bool stop = false;
        const DerStatus visited = visitor(context, item, &stop);
        // A visitor may return endOfSequence to finish early, which counts as success just like
        // setting `stop`. Other failures go back to the caller unchanged.
        if (visited == DerStatus::endOfSequence) return DerStatus::ok;
        if (visited != DerStatus::ok) return visited;
        if (stop) return DerStatus::ok;
    }
}

// One byte up to 127; beyond that a count byte plus the bytes of the length, so 128 takes two and
// 256 takes three.
std::size_t derLengthOfLength(std::uint64_t length) { return length < 128 ? 1 : 1 + bytesOf(length); }

DerStatus encodeDerLength(std::uint64_t length, std::uint8_t* buffer, std::size_t capacity, std::size_t* written) {
    if (!written || (!buffer && capacity > 0)) return DerStatus::badArgument;
    const std::size_t size = derLengthOfLength(length);
    // Also catches a null buffer, which is let through above only with a capacity of zero.
    if (capacity < size) return DerStatus::overflow;
    if (length < 128) {
        buffer[0] = static_cast<std::uint8_t>(length);
    } else {
        const std::size_t n = size - 1;
        buffer[0] = static_cast<std::uint8_t>(0x80 | n);
        // Highest byte first: a length of 300 is written as 0x82 0x01 0x2C.
        for (std::size_t i = 0; i < n; ++i) buffer[1 + i] = static_cast<std::uint8_t>(length >> (8 * (n - 1 - i)));
    }
    *written = size;
    return DerStatus::ok;
}

// `inOut` brings the room in the buffer and takes back the bytes written. On failure it keeps its
// old value.
DerStatus encodeDerTag(DerTag tag, std::uint8_t* buffer, std::size_t* inOut) {
    if (!inOut || (!buffer && *inOut > 0)) return DerStatus::badArgument;
    const std::uint64_t number = tag & kDerTagNumberMask;
    const auto top = static_cast<std::uint8_t>((tag >> kTopBitsShift) & 0xE0);
    const std::size_t size = tagNumberBytes(number);
    if (*inOut < size) return DerStatus::overflow;
    if (size == 1) {
        buffer[0] = static_cast<std::uint8_t>(top | number);
    } else {
        buffer[0] = top | 0x1F;
        const std::size_t digits = size - 1;
        for (std::size_t i = 0; i < digits; ++i) {
            // Takes groups of seven bits from the top down and marks all but the last with 0x80,
            // so number 200 becomes 0x81 0x48 after the first byte.
            auto digit = static_cast<std::uint8_t>((number >> (7 * (digits - 1 - i))) & 0x7F);
            if (i + 1 < digits) digit |= 0x80;
            buffer[1 + i] = digit;
        }
    }
    *inOut = size;
    return DerStatus::ok;
}

std::size_t derEncodedSize(DerTag tag, std::uint64_t contentLength) {
    const std::size_t header = tagNumberBytes(tag & kDerTagNumberMask) + derLengthOfLength(contentLength);
    if (contentLength > std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
    return saturatingAdd(header, static_cast<std::size_t>(contentLength));
}

DerStatus encodeDerItem(DerTag tag, std::uint64_t contentLength, const std::uint8_t* content, std::uint8_t* buffer,
                        std::size_t capacity, std::size_t* written) {
    if (!written || (!content && contentLength > 0) || !buffer) return DerStatus::badArgument;
    const std::size_t size = derEncodedSize(tag, contentLength);
    if (capacity < size) return DerStatus::overflow;
    // Goes in as the room available and comes back as the size of the tag, which is where the
    // length then starts.
    std::size_t tagBytes = capacity;
    if (auto st = encodeDerTag(tag, buffer, &tagBytes); st != DerStatus::ok) return st;
    std::size_t lengthBytes = 0;
    if (auto st = encodeDerLength(contentLength, buffer + tagBytes, capacity - tagBytes, &lengthBytes); st != DerStatus::ok) return st;
    if (contentLength > 0) std::memcpy(buffer + tagBytes + lengthBytes, content, static_cast<std::size_t>(contentLength));
    *written = size;
    return DerStatus::ok;
}

// First pass of encoding a sequence: adds up the fields and checks every offset and slice.
// encodeDerSequence depends on those checks, because its own loop reads the slices again without
// repeating them.
DerStatus derSequenceContentSize(const void* source, std::size_t sourceSize, std::uint16_t count, const DerFieldSpec* spec,
                                 std::size_t* size) {
    if (!size) return DerStatus::badArgument;
    *size = 0;
    if (count > 0 && (!spec || !source)) return DerStatus::badArgument;
    std::size_t total = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (!fitsIn(spec[i].offset, sourceSize)) return DerStatus::overflow;
        const DerSlice s = sliceAt(source, spec[i].offset);
        if (!isSound(s)) return DerStatus::badArgument;
        std::size_t entry = 0;
        // A raw field is already encoded, so its bytes count as they are, without tag or length.
        // This is tested first, so the optional and unsigned options have no effect on it.
        if (spec[i].options & kDerRaw) {
            if (s.length > std::numeric_limits<std::size_t>::max()) return DerStatus::overflow;
            entry = static_cast<std::size_t>(s.length);
        } else if ((spec[i].options & kDerOptional) && s.length == 0) {
            entry = 0;
        } else {
            // The pad byte has to be counted by the same rule the writing loop uses, or the length
            // in the header would not match the content.
            entry = derEncodedSize(spec[i].tag, s.length + (needsUnsignedPad(spec[i], s) ? 1 : 0));
        }
        if (entry == std::numeric_limits<std::size_t>::max() || total > std::numeric_limits<std::size_t>::max() - entry) {
            return DerStatus::overflow;
        }
        total += entry;
    }
    *size = total;
    return DerStatus::ok;
}

DerStatus derSequenceSize(DerTag tag, const void* source, std::size_t sourceSize, std::uint16_t count, const DerFieldSpec* spec,
                          std::size_t* size) {
    if (!size) return DerStatus::badArgument;
    *size = 0;
    std::size_t content = 0;
    if (auto st = derSequenceContentSize(source, sourceSize, count, spec, &content); st != DerStatus::ok) return st;
    const std::size_t whole = derEncodedSize(tag, content);
    if (whole == std::numeric_limits<std::size_t>::max()) {
        *size = 0;
        return DerStatus::overflow;
    }
    *size = whole;
    return DerStatus::ok;
}

// Returns 0 for any failure. That cannot be confused with a real size, since even an empty
// sequence takes a tag byte and a length byte.
std::size_t derSequenceSize(DerTag tag, const void* source, std::uint16_t count, const DerFieldSpec* spec) {
    std::size_t size = 0;
    const std::size_t sourceSize = source ? wholeAddressSpaceAfter(source) : 0;
    return derSequenceSize(tag, source, sourceSize, count, spec, &size) == DerStatus::ok ? size : 0;
}

// Writes the header from the size of the first pass and then the fields in table order. The record
// and the bytes it points to must not change in between. On failure `written` is left alone,
// though the buffer may already hold part of the header.
DerStatus encodeDerSequence(DerTag tag, const void* source, std::size_t sourceSize, std::uint16_t count, const DerFieldSpec* spec,
                            std::uint8_t* buffer, std::size_t capacity, std::size_t* written) {
    if (!written || !buffer) return DerStatus::badArgument;
    std::size_t contentSize = 0;
    if (auto st = derSequenceContentSize(source, sourceSize, count, spec, &contentSize); st != DerStatus::ok) return st;
    std::size_t at = capacity;
    if (auto st = encodeDerTag(tag, buffer, &at); st != DerStatus::ok) return st;
    if (at >= capacity) return DerStatus::overflow;
    std::size_t lengthBytes = 0;
    if (auto st = encodeDerLength(contentSize, buffer + at, capacity - at, &lengthBytes); st != DerStatus::ok) return st;
    at += lengthBytes;
    // This one check covers the copies in the loop, which have none of their own: the fields
    // together take exactly `contentSize` bytes.
    if (capacity - at < contentSize) return DerStatus::overflow;
    for (std::uint16_t i = 0; i < count; ++i) {
        const DerSlice s = sliceAt(source, spec[i].offset);
        if (spec[i].options & kDerRaw) {
            if (s.length) std::memcpy(buffer + at, s.data, static_cast<std::size_t>(s.length));
            at += static_cast<std::size_t>(s.length);
            continue;
        }
        if ((spec[i].options & kDerOptional) && s.length == 0) continue;
        const bool pad = needsUnsignedPad(spec[i], s);
        std::size_t n = capacity - at;
        if (auto st = encodeDerTag(spec[i].tag, buffer + at, &n); st != DerStatus::ok) return st;
        at += n;
        if (auto st = encodeDerLength(s.length + (pad ? 1 : 0), buffer + at, capacity - at, &n); st != DerStatus::ok) return st;
        at += n;
        // The pad belongs to the content and was added to the length just written. The bytes 0x80
        // 0x01 in an unsigned field with tag 2 come out as 0x02 0x03 0x00 0x80 0x01.
        if (pad) buffer[at++] = 0x00;
        if (s.length) std::memcpy(buffer + at, s.data, static_cast<std::size_t>(s.length));
        at += static_cast<std::size_t>(s.length);
    }
    *written = at;
    return DerStatus::ok;
}

DerStatus encodeDerSequence(DerTag tag, const void* source, std::uint16_t count, const DerFieldSpec* spec, std::uint8_t* buffer,
                            std::size_t capacity, std::size_t* written) {
    return encodeDerSequence(tag, source, source ? wholeAddressSpaceAfter(source) : 0, count, spec, buffer, capacity, written);
}

namespace {

constexpr std::uint8_t kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr std::uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr std::uint8_t kMd2Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                       0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
constexpr std::uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                       0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};

// Puts a fixed prefix in front of a digest. The prefix is written for one digest length, so a
// digest of another length is refused rather than cut or filled up. With the 19 byte SHA-256
// prefix and 32 digest bytes the result takes 51 bytes.
DerStatus digestInfo(const std::uint8_t* prefix, std::size_t prefixLength, std::size_t wantedLength, const std::uint8_t* digest,
                     std::size_t digestLength, std::uint8_t* buffer, std::size_t capacity, std::size_t* written) {
    if (!digest || digestLength != wantedLength || !buffer || !written) return DerStatus::badArgument;
    const std::size_t size = prefixLength + wantedLength;
    if (capacity < size) return DerStatus::overflow;
    std::memcpy(buffer, prefix, prefixLength);
    std::memcpy(buffer + prefixLength, digest, wantedLength);
    *written = size;
    return DerStatus::ok;
}

}  // namespace

DerStatus encodeSha1DigestInfo(const std::uint8_t* digest, std::size_t digestLength, std::uint8_t* buffer, std::size_t capacity,
                               std::size_t* written) {
    return digestInfo(kSha1Prefix, sizeof kSha1Prefix, 20, digest, digestLength, buffer, capacity, written);
}

DerStatus encodeSha256DigestInfo(const std::uint8_t* digest, std::size_t digestLength, std::uint8_t* buffer, std::size_t capacity,
                                 std::size_t* written) {
    return digestInfo(kSha256Prefix, sizeof kSha256Prefix, 32, digest, digestLength, buffer, capacity, written);
}

DerStatus encodeMd2Md5DigestInfo(int digestKind, const std::uint8_t* digest, std::size_t digestLength, std::uint8_t* buffer,
                                 std::size_t capacity, std::size_t* written) {
    if (digestKind != 1 && digestKind != 2) return DerStatus::badArgument;
    // The size of the first table serves for both, which holds only as long as the two prefixes
    // have the same length, 18 bytes now.
    return digestInfo(digestKind == 1 ? kMd2Prefix : kMd5Prefix, sizeof kMd2Prefix, 16, digest, digestLength, buffer, capacity, written);
}

// Compares contents, not addresses. Two empty slices are equal whatever their pointers, but a null
// argument equals nothing, not even another null.
bool derSlicesEqual(const DerSlice* a, const DerSlice* b) {
    if (!a || !b) return false;
    if (a->length != b->length) return false;
    if (a->length == 0) return true;
    // A slice that claims bytes without a start is unequal to everything, and memcmp is not
    // reached with a null pointer.
    if (!a->data || !b->data) return false;
    return std::memcmp(a->data, b->data, static_cast<std::size_t>(a->length)) == 0;
}

}  // namespace der
