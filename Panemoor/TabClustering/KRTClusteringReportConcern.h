// The description of groups a person reports as wrongly made: tab clusters of the clustering
// engine, resume browsing clusters and bookmark groups become a clustering report, which the
// browser attaches to its feedback. Nothing is sent or kept here.
//
// Class functions over their arguments; any thread, as long as nobody changes the page
// contexts and items meanwhile.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Outside/Velloway/TabClustering/KRTClusterReportData.h"
#include "Outside/Velloway/TabClustering/KRTTabClusteringKeys.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingCluster.h"

class KRTClusteringReportConcern {
public:
    struct Item {
        std::shared_ptr<KRTPageContext> pageContext;
        KRTRecentItemPtr recentItem;
        bool isRemoteItem = false;
    };
    struct ReportConcernCluster {
        std::string title;
        std::vector<Item> items;
    };

    virtual ~KRTClusteringReportConcern() = default;

    // The two reports are class functions; C++ has no class functions that a subclass
    // overrides, so a subclass that words a report otherwise declares its own of the same name.

    // Elements that are KRTClusterManager::Cluster or KRTResumeBrowsingClusterPtr are
    // reported, in order; anything else is passed over.
    static KRTClusterReportData sharedClusterForFeedback(const std::vector<std::any>& clusterArray);
    template <typename Element>
    static KRTClusterReportData sharedClusterForFeedback(const std::vector<Element>& clusterArray) {
        return sharedClusterForFeedback(std::vector<std::any>(clusterArray.begin(), clusterArray.end()));
    }

    template <typename ItemType>
    static KRTClusterReportData bookmarkClustersForFeedback(const std::vector<KRTBookmarksCluster<ItemType>>& clusterArray) {
        std::vector<ReportConcernCluster> groups;
        for (const auto& cluster : clusterArray) {
            ReportConcernCluster group{cluster.title, {}};
            for (const auto& item : cluster.items) group.items.push_back(Item{pageContextOf(item), nullptr, false});
            groups.push_back(std::move(group));
        }
        return reportData(groups);
    }

private:
    template <typename ItemType>
    static std::shared_ptr<KRTPageContext> pageContextOf(const ItemType& item) {
        if constexpr (requires { item->pageContext(); }) {
            return item ? item->pageContext() : nullptr;
        } else {
            return item.pageContext();
        }
    }
    static KRTClusterReportData reportData(const std::vector<ReportConcernCluster>& groups);
};
