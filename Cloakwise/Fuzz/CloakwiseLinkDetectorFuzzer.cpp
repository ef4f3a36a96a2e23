// Reads arbitrary bytes as text: the link detector, then link-tracking removal over the text
// with a small table. Aborts when a link's range leaves the text, is empty, or links overlap or
// come out of order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "Cloakwise/FixedLinkFilteringData.h"
#include "Cloakwise/LinkDetector.h"
#include "Cloakwise/LinkTrackingRemoval.h"
#include "Outside/Log/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Cloakwise::FixedLinkFilteringData* const source = [] {
        outside::log::setSinkForTesting([](const outside::log::Record&) {});
        std::map<std::string, UQLinkFilteringConditionals> table;
        table["utm_source"] = {};
        table["fbclid"] = {};
        table["si"] = {{"example.net"}, {}};
        table["ref"] = {{}, {"/dp/"}};
        return new Cloakwise::FixedLinkFilteringData(Cloakwise::ScopedQueryParameters(table));
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);

    const Cloakwise::LinkDetector* detector = Cloakwise::sharedLinkDetector();
    if (!detector) std::abort();
    std::size_t end = 0;
    for (const Cloakwise::LinkMatch& match : detector->matches(text)) {
        if (match.location < end || match.length == 0 || match.length > size - match.location) std::abort();
        end = match.location + match.length;
    }

    std::string cleaned = Cloakwise::_uq_stringByRemovingTrackingInformationFromURLs(std::string(text), *source);
    (void)cleaned;
    return 0;
}
