// Feeds arbitrary bytes to the record wire decoders that read what a peer sent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Outside/Nimbra/_NimbraWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto j = outside::nimbra::wire::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!j) return 0;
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
