// The description of clusters a person found wrong, as the feedback report carries it: per
// topic its pages, each with the text that stood out and whether the person put it there.
// Plain values.
#pragma once

#include <string>
#include <vector>

struct KRTClusterReportData {
    struct ClusterReportItemInfo {
        ClusterReportItemInfo(std::string prominentText, bool userDragged) : prominentText(std::move(prominentText)), userDragged(userDragged) {}
        std::string prominentText;
        bool userDragged;
        friend bool operator==(const ClusterReportItemInfo&, const ClusterReportItemInfo&) = default;
    };
    struct ClusterReportItem {
        ClusterReportItem(std::string url, ClusterReportItemInfo itemInfo) : url(std::move(url)), itemInfo(std::move(itemInfo)) {}
        std::string url;
        ClusterReportItemInfo itemInfo;
        friend bool operator==(const ClusterReportItem&, const ClusterReportItem&) = default;
    };
    struct ClusterReportTopicItem {
        ClusterReportTopicItem(std::string topicTitle, std::vector<ClusterReportItem> reportItems)
            : topicTitle(std::move(topicTitle)), reportItems(std::move(reportItems)) {}
        std::string topicTitle;
        std::vector<ClusterReportItem> reportItems;
        friend bool operator==(const ClusterReportTopicItem&, const ClusterReportTopicItem&) = default;
    };

    explicit KRTClusterReportData(std::vector<ClusterReportTopicItem> clusters) : clusters(std::move(clusters)) {}
    std::vector<ClusterReportTopicItem> clusters;
};
