// Parses arbitrary bytes as a string table and looks up what it finds.
#include <cstddef>
#include <cstdint>

#include "Outside/Base/StringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const outside::Data bytes(data, data + size);
    for (const char* language : {"en", "ru", "ar"}) {
        auto table = outside::StringTable::parse(bytes, language, "fuzz.json");
        if (!table) continue;
        for (std::uint64_t count : {0u, 1u, 2u, 5u, 11u, 101u}) (void)table->pluralText("a", count);
        (void)table->text("a");
    }
    return 0;
}
