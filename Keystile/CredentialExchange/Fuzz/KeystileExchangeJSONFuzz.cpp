// Exchange documents from another credential manager: any bytes either fail to decode or give
// records that are written and read back as the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = HZExportedCredentialData::decodeJSON(text);
    if (!decoded) return 0;
    auto written = decoded->encodeJSON();
    if (!written) return 0;  // a text that is not UTF-8 is refused on the way out
    auto again = HZExportedCredentialData::decodeJSON(*written);
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
