/*
 * Turns clusters of different kinds into one neutral list of groups, from which reportData()
 * builds the report. The first step decides which items are remote and carries their page contexts
 * along; the second drops items without a context and words the rest. Order is kept throughout.
 */
#include "Panemoor/TabClustering/KRTClusteringReportConcern.h"

KRTClusterReportData KRTClusteringReportConcern::sharedClusterForFeedback(const std::vector<std::any>& clusterArray) {
    std::vector<ReportConcernCluster> groups;
    for (const auto& element : clusterArray) {
        // The pointer form of any_cast gives null on another type instead of throwing, which lets
        // the next branch try its own.
        if (const auto* cluster = std::any_cast<KRTClusterManager::Cluster>(&element)) {
            ReportConcernCluster group{cluster->title, {}};
            // A null item becomes an entry without a context, which reportData() then passes over.
            for (const auto& item : cluster->items) group.items.push_back(Item{item ? item->pageContext() : nullptr, nullptr, false});
            groups.push_back(std::move(group));
        } else if (const auto* resume = std::any_cast<KRTResumeBrowsingClusterPtr>(&element); resume && *resume) {
            ReportConcernCluster group{(*resume)->title(), {}};
            for (const auto& item : (*resume)->items()) {
                if (!item) continue;
                auto recent = item->recentItem();
                // Having a recent item is what makes an entry remote; this is read before the
                // pointer is moved away below.
                const bool remote = recent != nullptr;
                group.items.push_back(Item{item->pageContext(), std::move(recent), remote});
            }
            groups.push_back(std::move(group));
        }
    }
    return reportData(groups);
}

KRTClusterReportData KRTClusteringReportConcern::reportData(const std::vector<ReportConcernCluster>& groups) {
    std::vector<KRTClusterReportData::KRTClusterReportTopicItem> topics;
    for (const auto& group : groups) {
        std::vector<KRTClusterReportData::KRTClusterReportItem> reportItems;
        for (const auto& item : group.items) {
            // Only the item is skipped: a group whose items all lack a context is still reported,
            // with an empty list.
            if (!item.pageContext) continue;
            std::string prominentText;
            bool dragged = false;
            if (item.isRemoteItem) {
                prominentText = "Remote Tab from " + (item.recentItem ? item.recentItem->deviceLocationDescription().value_or("") : std::string("unknown device"));
            } else {
                const auto mode = item.pageContext->attachMode();
                dragged = mode == 2 || mode == 3;
                // Without violation information modes 2 and 3 both count as dragged; with it only
                // mode 2 does.
                if (item.pageContext->test_safetyViolationInformation()) dragged = dragged && mode != 3;
                auto feature = item.pageContext->featureText().value_or("");
                // Absent and empty feature text both end up with this placeholder.
                prominentText = feature.empty() ? "No feature text provided" : feature;
            }
            reportItems.emplace_back(item.pageContext->pageURL().absoluteString(),
                                     KRTClusterReportData::KRTClusterReportItemInfo(std::move(prominentText), dragged));
        }
        topics.emplace_back(group.title, std::move(reportItems));
    }
    return KRTClusterReportData(std::move(topics));
}
