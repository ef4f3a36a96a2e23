// The resume browsing topics of each browser profile: clusters of pages the person was reading
// on other devices or in tabs closed lately. The start page reads how many there are, and of
// which kind.
//
// Called on the main queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KRTResumeBrowsingCluster {
    // 0: tabs of other devices; 1: recently closed tabs.
    std::int64_t kind = 0;
};

class KRTResumeBrowsingClusterManager {
public:
    virtual ~KRTResumeBrowsingClusterManager() = default;
    // The profile's current clusters.
    virtual std::vector<KRTResumeBrowsingCluster> clustersForProfileIdentifier(const std::string& profileIdentifier) = 0;
};
