// Message texts are outside input: detection must never crash, and a bound code it reports
// must name a plain host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Desktop/OneTimeCodeInbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto detected = outside::desktop::detectOneTimeCodeInMessage(text);
    if (detected && detected->boundDomain && detected->boundDomain->find_first_of("/:@?#") != std::string::npos) std::abort();
    return 0;
}
