// A stored start page layout arrives from other devices with the profile: outside input.
#include <cstddef>
#include <cstdint>

#include "Outside/Velloway/StartPage/KRTStartPageSectionSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<outside::Error> error;
    auto sections = KRTStartPageSectionSerialization::decodeSectionsFromData(outside::Data(data, data + size), 1, true, &error);
    if (sections) {
        auto bytes = KRTStartPageSectionSerialization::encodeSectionsAsSyncableData(*sections, std::nullopt, &error);
        if (!bytes || KRTStartPageSectionSerialization::decodeSectionsFromData(bytes, 1, false, &error) != sections) __builtin_trap();
    }
    return 0;
}
