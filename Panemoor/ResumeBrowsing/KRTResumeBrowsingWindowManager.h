// One window's view of resume browsing: the profile's clusters without the recently closed
// topics that are already open in the window (by the names the window's tab clustering gave
// its open tabs).
//
// No state beyond its two managers; calls them on the caller's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusterManager.h"

class KRTResumeBrowsingWindowManager {
public:
    KRTResumeBrowsingWindowManager(std::shared_ptr<KRTResumeBrowsingClusterManager> resumeBrowsingClusterManager,
                                   std::shared_ptr<KRTClusterManager> tabClusterManager)
        : resumeBrowsingClusterManager_(std::move(resumeBrowsingClusterManager)), tabClusterManager_(std::move(tabClusterManager)) {}

    std::vector<KRTResumeBrowsingClusterPtr> clustersForProfileWithIdentifier(const std::string& profileIdentifier) const;
    // Same clusters (by cluster equality) in the same order.
    static bool currentClustersAreEqualToNewClusters(const std::vector<KRTResumeBrowsingClusterPtr>& current,
                                                     const std::vector<KRTResumeBrowsingClusterPtr>& fresh);

private:
    const std::shared_ptr<KRTResumeBrowsingClusterManager> resumeBrowsingClusterManager_;
    const std::shared_ptr<KRTClusterManager> tabClusterManager_;
};
