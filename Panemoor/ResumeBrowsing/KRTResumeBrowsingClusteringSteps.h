// The steps the resume browsing cluster manager builds clusters with: grouping items into
// candidate topics, keeping the recently closed tabs that were closed together, dropping
// repeated URLs, sharing one topic identifier per cluster, reading and applying the hidden
// clusters, and the two sort orders.
//
// Pure functions of their input, except assignTopicID (changes the items) and the hidden
// cluster reads (read the browser defaults). Caller's thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Outside/Base/Value.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingCluster.h"

namespace outside {
class Defaults;
}

struct RemoteTabSortConfiguration {
    std::string topicTitle;
    std::string deviceUUID;
    friend bool operator==(const RemoteTabSortConfiguration&, const RemoteTabSortConfiguration&) = default;
};

template <>
struct std::hash<RemoteTabSortConfiguration> {
    std::size_t operator()(const RemoteTabSortConfiguration& key) const noexcept {
        const std::size_t h = std::hash<std::string>{}(key.topicTitle);
        return h ^ (std::hash<std::string>{}(key.deviceUUID) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};

namespace panemoor::resume_browsing {

using Items = std::vector<KRTAnyResumeBrowsingClusterItemPtr>;
// Profile identifier -> cluster identifier -> date hidden.
using HiddenClusters = std::map<std::string, std::map<std::string, outside::Date>>;

// Closing times closer than this (strictly) make two tabs "closed together".
inline constexpr double kClosedTogetherSeconds = 480;

std::unordered_map<RemoteTabSortConfiguration, Items> groupRemoteItems(const Items& items);
std::unordered_map<std::string, Items> groupRecentlyClosedItems(const Items& items);
// The first run of at least three items closed together, most recently closed first.
Items filterForTimeThreshold(const Items& items);
// The first item of each URL, in order.
Items dedupeItemsByURL(const Items& items);
void assignTopicID(const Items& items);

// The stored dictionary of the browser defaults, or none when absent or of another shape.
std::optional<HiddenClusters> storedHiddenClusters();
// The same read from other defaults (the clearing class functions take theirs).
std::optional<HiddenClusters> storedHiddenClusters(const outside::Defaults& defaults);
outside::Value hiddenClustersValue(const HiddenClusters& hidden);
// The cluster identifiers the profile has hidden in the browser defaults; none without an entry.
std::optional<std::unordered_set<std::string>> hiddenTopics(const std::string& profileIdentifier);
// The clusters the profile has not hidden, in order; read anew from the browser defaults.
std::vector<KRTResumeBrowsingClusterPtr> filterClustersByHiddenTopics(std::vector<KRTResumeBrowsingClusterPtr> clusters, const std::string& profileIdentifier);

// Newest close first; items without a close date last. Stable.
void sortItemsByDateClosed(Items& items);
// Newest last-viewed first. Stable.
void sortClustersByLastViewedDate(std::vector<KRTResumeBrowsingClusterPtr>& clusters);

}  // namespace panemoor::resume_browsing
