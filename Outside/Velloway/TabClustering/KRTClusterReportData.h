// The description of clusters a person found wrong, as the feedback report carries it: per
// topic its pages, each with the text that stood out and whether the person put it there.
// Plain values.
#pragma once

#include <string>
#include <vector>

struct KRTClusterReportData {
    struct KRTClusterReportItemInfo {
        KRTClusterReportItemInfo(std::string prominentText, bool userDragged) : prominentText(std::move(prominentText)), userDragged(userDragged) {}
        std::string prominentText;
        bool userDragged;
        friend bool operator==(const KRTClusterReportItemInfo&, const KRTClusterReportItemInfo&) = default;
    };
    struct KRTClusterReportItem {
        KRTClusterReportItem(std::string url, KRTClusterReportItemInfo itemInfo) : url(std::move(url)), itemInfo(std::move(itemInfo)) {}
        std::string url;
        KRTClusterReportItemInfo itemInfo;
        friend bool operator==(const KRTClusterReportItem&, const KRTClusterReportItem&) = default;
    };
    struct KRTClusterReportTopicItem {
        KRTClusterReportTopicItem(std::string topicTitle, std::vector<KRTClusterReportItem> reportItems)
            : topicTitle(std::move(topicTitle)), reportItems(std::move(reportItems)) {}
        std::string topicTitle;
        std::vector<KRTClusterReportItem> reportItems;
        friend bool operator==(const KRTClusterReportTopicItem&, const KRTClusterReportTopicItem&) = default;
    };

    explicit KRTClusterReportData(std::vector<KRTClusterReportTopicItem> clusters) : clusters(std::move(clusters)) {}
    std::vector<KRTClusterReportTopicItem> clusters;
};
