// Compiles arbitrary bytes as an encoded content rule list and, when they compile, matches a
// URL against the result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Outside/ContentRules/ContentRuleListStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto rules = outside::contentrules::ContentRuleListStore::compile(text);
    if (!rules) return 0;
    outside::contentrules::ContentRuleList list("fuzz", std::move(*rules), std::string(text));
    return list.blocks("https://tracker.example/pixel.gif?id=1") ? 0 : 0;
}
