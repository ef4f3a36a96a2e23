// Reads arbitrary bytes as text: the link detector, then link-tracking removal over the text
// with a small table. Aborts when a link's range leaves the text, is empty, or links overlap or
// come out of order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "Cloakwise/LinkDetector.h"
#include "Cloakwise/LinkTrackingRemoval.h"
#include "Cloakwise/Tests/ListServiceStandIn.h"
#include "Outside/Log/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The shared resources hold the table, read from a stand-in list service once.
    static const bool filled = [] {
        outside::log::setSinkForTesting([](const outside::log::Record&) {});
        static cloakwise_test::ListServiceStandIn service;
        service.putList(Backend::RemoteList::QUERY_PARAM, "utm_source\nfbclid\nsi example.net\nref  /dp/\n");
        service.install();
        UQResources::sharedInstance()->_waitForCachedLinkFilteringData();
        return true;
    }();
    (void)filled;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    const Cloakwise::LinkDetector* detector = Cloakwise::sharedLinkDetector();
    if (!detector) std::abort();
    std::size_t end = 0;
    for (const Cloakwise::LinkMatch& match : detector->matches(text)) {
        if (match.location < end || match.length == 0 || match.length > size - match.location) std::abort();
        end = match.location + match.length;
    }

    std::string cleaned = Cloakwise::_uq_stringByRemovingTrackingInformationFromURLs(std::string(text));
    (void)cleaned;
    return 0;
}
