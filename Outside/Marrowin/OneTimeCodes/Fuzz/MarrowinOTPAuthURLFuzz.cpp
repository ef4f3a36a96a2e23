// Feeds arbitrary text to the otpauth link reader and the typed-key reader. Whatever they
// accept must export and read back to an equal generator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/OneTimeCodes/OTPAuthURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)outside::marrowin::parseOTPAuthURL(text);
    auto generator = KRTTOTPGenerator::initWithUserProvidedString(text);
    if (!generator) return 0;
    (void)generator->codeForDate(outside::Date::fromUnixSeconds(1234567890));
    if (auto exported = generator->exportableURL()) {
        auto reread = KRTTOTPGenerator::initWithOTPAuthURL(*exported);
        if (!reread || !(*reread == *generator)) std::abort();
    }
    return 0;
}
