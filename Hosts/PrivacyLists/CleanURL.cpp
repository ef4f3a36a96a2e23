// lumora-privacy-lists clean-url [TEXT...]: removes link-tracking parameters from the links in
// each TEXT (or in each line of standard input when none is given) and prints the result, one
// per line. The rules are the "QUERY_PARAM" list the privacy list service hands out.
#include "Hosts/PrivacyLists/CleanURL.h"

#include <cstdio>
#include <string>

#include "Cloakwise/LinkTrackingRemoval.h"
#include "Cloakwise/UQResources.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Dispatch/Queue.h"

namespace privacy_lists {

namespace {

// A line of text to clean; a longer one (or one that never ends) is refused.
constexpr std::size_t kMaximumLineBytes = 1024 * 1024;

}  // namespace

int cleanURLs(int count, char** texts) {
    // The rules as the browser gets them: the list service hands out the stored "QUERY_PARAM"
    // list (never a damaged one), and the resources interface keeps its parameters for
    // link-tracking removal.
    std::optional<outside::Error> failure;
    UQResources::sharedInstance()->requestLinkFilteringData(
        nullptr, [&failure](std::optional<UQLinkFilteringData> data, std::optional<outside::Error> error) {
            if (!data) failure = std::move(error);
            outside::dispatch::stopMain(data ? 0 : 1);
        });
    if (outside::dispatch::runMain(true) != 0) {
        std::fprintf(stderr, "no QUERY_PARAM rules (put a QUERY_PARAM list first): %s\n",
                     failure ? failure->localizedDescription().c_str() : "no answer");
        return 1;
    }
    auto clean = [&](const std::string& text) {
        std::printf("%s\n", Cloakwise::_uq_stringByRemovingTrackingInformationFromURLs(text).c_str());
    };
    if (count == 0) {
        for (;;) {
            auto line = outside::readStandardInputLine(kMaximumLineBytes);
            if (!line) {
                std::fprintf(stderr, "%s\n", line.error().localizedDescription().c_str());
                return 1;
            }
            if (!*line) break;
            clean(**line);
        }
    } else {
        for (int i = 0; i < count; ++i) clean(texts[i]);
    }
    return 0;
}

}  // namespace privacy_lists
