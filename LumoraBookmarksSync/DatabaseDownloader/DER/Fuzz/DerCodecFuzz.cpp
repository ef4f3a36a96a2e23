// Feeds arbitrary bytes to the DER decoder: single elements, sequences walked to any depth (the
// walk stops at a fixed depth), the primitive readers and template parsing. Whatever parses
// must encode again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "LumoraBookmarksSync/DatabaseDownloader/DER/DerCodec.h"

using namespace der;

namespace {

constexpr int kMaximumDepth = 32;

void walk(DerSlice content, int depth) {
    if (depth > kMaximumDepth) return;
    DerCursor cursor;
    if (openDerSequenceContent(content, &cursor) != DerStatus::ok) return;
    DerItem item;
    while (nextDerItem(&cursor, &item) == DerStatus::ok) {
        bool b;
        std::uint64_t u;
        std::int64_t s;
        DerSlice bits;
        std::uint8_t unused;
        (void)readDerBoolean(item.content, &b);
        (void)readDerUnsigned64(item.content, &u);
        (void)readDerSigned64(item.content, &s);
        (void)readDerBitString(item.content, &bits, &unused);
        if (item.tag & kDerConstructed) walk(item.content, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DerSlice input{data, size};
    DerItem item;
    std::uint64_t declared = 0;
    (void)decodeDerItemPrefix(input, &item, &declared);
    (void)decodeDerItemLenient(input, &item, true);
    if (decodeDerItem(input, &item) != DerStatus::ok) return 0;
    walk(item.content, 0);

    // [INTEGER, optional [0], any] against the element; what parses encodes back to itself.
    struct Fields {
        DerSlice number, context, any;
    } fields;
    const DerFieldSpec spec[] = {
        {offsetof(Fields, number), kDerInteger, 0},
        {offsetof(Fields, context), kDerContextSpecific | kDerConstructed, kDerOptional},
        {offsetof(Fields, any), 0, kDerAnyTag | kDerWholeElement},
    };
    if (parseDerSequence(input, 3, spec, &fields, sizeof fields, sizeof fields) == DerStatus::ok && fields.context.length > 0) {
        const DerFieldSpec again[] = {spec[0], spec[1], {offsetof(Fields, any), 0, kDerRaw}};
        std::size_t length = 0;
        if (derSequenceSize(kDerSequence, &fields, sizeof fields, 3, again, &length) != DerStatus::ok) __builtin_trap();
        std::vector<std::uint8_t> out(length);
        std::size_t written = 0;
        if (encodeDerSequence(kDerSequence, &fields, sizeof fields, 3, again, out.data(), out.size(), &written) != DerStatus::ok) __builtin_trap();
        const std::size_t whole = static_cast<std::size_t>(item.content.data + item.content.length - data);
        if (written != whole || std::memcmp(out.data(), data, whole) != 0) __builtin_trap();
    }
    return 0;
}
