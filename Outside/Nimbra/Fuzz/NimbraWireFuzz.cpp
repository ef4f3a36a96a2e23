// Feeds arbitrary bytes to the record wire decoders that read what a peer sent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Outside/Nimbra/_NimbraWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto j = outside::nimbra::wire::parse(text);
    // Reading text for records accepts what parsing accepts, and reads a document with no
    // records where the path leads as parsing does.
    auto read = outside::nimbra::wire::parseWithRecords(text, {"save"});
    if (static_cast<bool>(read) != static_cast<bool>(j)) __builtin_trap();
    if (!j) return 0;
    if (!(j->is_object() && j->contains("save")) && !(read->document == *j)) __builtin_trap();
    if (auto record = outside::nimbra::wire::decodeRecord(*j)) {
        // What decodes must encode and decode to the same record.
        auto again = outside::nimbra::wire::decodeRecord(outside::nimbra::wire::encodeRecord(*record));
        if (!again || !(*again == *record)) __builtin_trap();
    }
    (void)outside::nimbra::wire::decodeError(*j);
    (void)outside::nimbra::wire::decodeZoneID(*j);
    (void)outside::nimbra::wire::decodeValue(*j);
    return 0;
}
