// Fills arbitrary formats (as a translated table could hold) with a fixed set of arguments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Outside/Base/LocalizedFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    (void)outside::formatLocalized(format, {outside::Value("text"), outside::Value(-42), outside::Value(3.5),
                                            outside::Value(std::uint64_t{18446744073709551615u}), outside::Value()});
    (void)outside::formatLocalized(format, {});
    return 0;
}
