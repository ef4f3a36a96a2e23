#include "Hosts/Browser/BrowserTabClusters.h"

#include <iostream>
#include <unordered_set>

#include "Outside/Velloway/TabClustering/KRTClusterManager.h"

namespace lumora::browser {

outside::Result<std::vector<BrowserTabClusterTopic>> clusterRecentHistory(const KRTHistory& history, std::size_t limit) {
    // Visits of one page repeat; the history is read a few times deeper to find `limit` pages.
    auto visits = recentBrowserVisits(history, limit * 4);
    if (!visits) return visits.error();
    std::vector<RecentVisit> pages;
    std::unordered_set<std::string> seen;
    std::vector<KRTClusterManager::ItemPtr> items;
    for (auto& visit : *visits) {
        if (pages.size() == limit) break;
        auto url = outside::URL::parse(visit.url);
        if (!url || !seen.insert(visit.url).second) continue;
        items.push_back(std::make_shared<KRTClusterManager::Item>(std::to_string(pages.size()), visit.title,
                                                                  KRTPageContext::make(0, *url, visit.title, std::nullopt, std::nullopt)));
        pages.push_back(std::move(visit));
    }
    const auto result = KRTClusterManager::clusterItems(items, KRTPageContextConfiguration::defaultConfiguration().maximumDistance(),
                                                        KRTClusterManager::SortMode::bySize);
    std::vector<BrowserTabClusterTopic> topics;
    for (const auto& cluster : result.clusters) {
        BrowserTabClusterTopic topic{cluster.title, {}};
        for (const auto& item : cluster.items) topic.pages.push_back(pages[std::stoul(item->id())]);
        topics.push_back(std::move(topic));
    }
    return topics;
}

int printTabClusters(const KRTHistory& history, std::ostream& out) {
    auto topics = clusterRecentHistory(history);
    if (!topics) {
        std::cerr << "lumora-browser: " << topics.error().localizedDescription() << "\n";
        return 1;
    }
    for (const auto& topic : *topics) {
        out << topic.title << "\t" << topic.pages.size() << " pages\n";
        for (const auto& page : topic.pages) out << "  " << page.url << "\t" << page.title << "\n";
    }
    return 0;
}

}  // namespace lumora::browser
