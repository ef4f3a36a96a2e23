// Keys of tab clustering and resume browsing, and the
// bookmark groups the clustering report reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/Velloway/PageContext/KRTPageContext.h"
// The cloud tabs consent key and its system-wide change notification.
#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"

// Browser defaults: the hidden resume browsing clusters (profile -> cluster identifier -> date).
inline constexpr const char* KRTResumeBrowsingHiddenClustersKey = "KRTResumeBrowsingHiddenClusters";
// Browser defaults: the tab clustering policy.
inline constexpr const char* KRTTabClusteringPolicyKey = "KRTTabClusteringPolicy";

// Bookmark groups as the clustering shows them: a title and its items, each with its page
// context and its identifier.
class KRTBookmarksClusterItem {
public:
    virtual ~KRTBookmarksClusterItem() = default;
    virtual std::shared_ptr<KRTPageContext> pageContext() const = 0;
    virtual std::string uuidString() const = 0;
};

template <typename ItemType>
struct KRTBookmarksCluster {
    std::string title;
    std::vector<ItemType> items;
};
