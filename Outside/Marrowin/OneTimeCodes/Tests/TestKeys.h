// Keys shared by the one-time-code tests.
#pragma once

#include <string_view>

#include "Outside/Base/Value.h"

namespace outside::marrowin::test {

inline outside::Data bytesOf(std::string_view text) {
    return outside::Data(text.begin(), text.end());
}

// The key of the RFC 4226 and RFC 6238 (SHA-1) examples, and its Base32 form.
inline constexpr std::string_view kRFCKey = "12345678901234567890";
inline constexpr const char* kRFCKeyBase32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

}  // namespace outside::marrowin::test
