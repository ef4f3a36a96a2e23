// Decodes arbitrary text as Base64, Base64URL and hex; whatever decodes must encode back to
// the same text (the strict decoders accept only canonical text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Base/DataEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto d = outside::base64Decode(text); d && outside::base64Encode(*d) != text) std::abort();
    if (auto d = outside::base64URLDecode(text, outside::Base64Padding::Absent);
        d && outside::base64URLEncode(*d) != text)
        std::abort();
    if (auto d = outside::base64URLDecode(text, outside::Base64Padding::Required);
        d && outside::base64URLEncode(*d, true) != text)
        std::abort();
    outside::Base64DecodeOptions loose;
    loose.ignoreWhitespace = true;
    (void)outside::base64Decode(text, loose);
    if (auto d = outside::hexDecode(text); d && outside::hexEncode(*d).size() != text.size()) std::abort();
    return 0;
}
