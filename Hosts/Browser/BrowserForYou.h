// The start page's "For You" section in the browser host: the library's recommendation
// mediator over the profile's history (its topic tags and its visits), the tabs open on the
// person's other devices and the links people shared with the person, ranked.
//
// Everything is read from local stores and services (the other devices' tabs from what the
// sync service keeps, the shared links from the link-sharing service); nothing is sent
// anywhere, and recommendations fetch no images.
//
// The mediator delivers topics and merges the sources' answers on the main queue, so the
// caller's process runs the main queue (`dispatch::runMain`, as the window host does) or a
// test's TestScheduler.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"

class KRTHistory;
class KRTCloudTabDeviceProvider;
class KRTForYouRecentFarscopeResultsManager;

namespace lumora::browser {

struct ForYouItem {
    std::string title;
    std::string url;
    // Why it is recommended ("Tab Opened on “Laptop”").
    std::string reason;
};

// The other devices' open tabs: one store for the start page's recents and For You, the
// browser's devices under kBrowserCloudTabsProfileIdentifier.
inline constexpr const char* kBrowserCloudTabsProfileIdentifier = "DefaultProfile";
const std::shared_ptr<KRTCloudTabDeviceProvider>& browserCloudTabDevices();
// Asks the sync service for the other devices' tabs it keeps and puts them in the store.
// `completion` runs once on the main queue: true when the service answered within `deadline`;
// otherwise the store keeps what it had.
void refreshBrowserCloudTabDevices(outside::dispatch::Duration deadline, std::function<void(bool answered)> completion);

// The first web results of the person's recent searches, which For You offers again when they
// are about a topic: one manager for the process, fed through its appendResultsIfApplicable
// with the results a search answered: the address field hands it the pages it answers for the
// typed text (`BrowserCompletion`).
const std::shared_ptr<KRTForYouRecentFarscopeResultsManager>& browserRecentSearchResults();

// Asks for at most `limit` recommendations, best first. `completion` runs once on the main
// queue: with the ranked items, or with none when they did not come within `deadline` (or the
// preferences store failed).
void forYouRecommendations(const std::shared_ptr<KRTHistory>& history, const std::filesystem::path& profile, std::size_t limit,
                           outside::dispatch::Duration deadline, std::function<void(std::vector<ForYouItem>)> completion);

}  // namespace lumora::browser
