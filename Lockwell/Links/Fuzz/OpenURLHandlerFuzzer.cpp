// Every URL the app receives comes from outside: parsing it must never crash, whatever it is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Lockwell/Links/VXOpenURLHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)VXOpenURLHandler::action(text);
    return 0;
}
