// Maps arbitrary settings links to password manager links: every link that parses must give a
// password manager link whose parameters the app's link handler can read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = outside::URL::parse(text);
    if (!url) return 0;
    auto link = XJPasswordManagerURL::passwordManagerURLWithPrefsURL(*url);
    if (!KRTPasswordManagerURL::parametersFromURL(link)) std::abort();
    return 0;
}
