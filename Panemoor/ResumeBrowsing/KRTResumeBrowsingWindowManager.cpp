/*
 * Narrows the profile's clusters to those worth offering in one window and compares two such
 * lists. The open topic names are read once per call, then the clusters are fetched and filtered
 * in the order they arrive.
 */
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingWindowManager.h"

#include <unordered_set>

#include "Panemoor/ResumeBrowsing/_KRTResumeBrowsingLog.h"

std::vector<KRTResumeBrowsingClusterPtr> KRTResumeBrowsingWindowManager::clustersForProfileWithIdentifier(const std::string& profileIdentifier) const {
    const auto names = tabClusterManager_->currentResult().topicNames;
    // A set, so each cluster costs one lookup. The match is exact, including letter case.
    const std::unordered_set<std::string> openTopics(names.begin(), names.end());
    std::vector<KRTResumeBrowsingClusterPtr> result;
    for (auto& cluster : resumeBrowsingClusterManager_->clustersForProfileIdentifier(profileIdentifier)) {
        // Both conditions are needed: a remote cluster stays even when its title equals an open
        // topic.
        if (cluster->kind() == KRTResumeBrowsingClusterKind::recentlyClosed && openTopics.contains(cluster->title())) {
            resumeBrowsingClusterManagerLog().info(
                "Excluding recently closed cluster with title: {} since it shares a name with an open cluster in the current window.",
                {outside::log::Priv(cluster->title())});
            continue;
        }
        result.push_back(std::move(cluster));
    }
    return result;
}

bool KRTResumeBrowsingWindowManager::currentClustersAreEqualToNewClusters(const std::vector<KRTResumeBrowsingClusterPtr>& current,
                                                                         const std::vector<KRTResumeBrowsingClusterPtr>& fresh) {
    // Must come before the loop, which indexes both lists by the length of the first.
    if (current.size() != fresh.size()) return false;
    // Position by position; equal lists of equal length hold the same set as well.
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (!current[i]->isEqual(fresh[i].get())) return false;
    }
    return true;
}
