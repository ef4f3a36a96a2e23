// The host's tab clustering: the profile's recent history (one page per address, newest
// first) grouped into named topics by the clustering engine, for `--tab-clusters`.
// Used from one thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "Hosts/Browser/BrowserHistory.h"

namespace lumora::browser {

struct BrowserTabClusterTopic {
    std::string title;
    std::vector<RecentVisit> pages;
};

// The topics of the latest `limit` pages, largest first; pages in no topic are left out.
outside::Result<std::vector<BrowserTabClusterTopic>> clusterRecentHistory(const KRTHistory& history, std::size_t limit = 200);

// Prints each topic ("<title>\t<n> pages") with its pages ("  <url>\t<title>") and returns the
// exit status: 0, or 1 (with the reason on standard error) when the history cannot be read.
int printTabClusters(const KRTHistory& history, std::ostream& out);

// The clustering inspector over the same pages, in a window of its own, until it is closed;
// with `screenshot`, saves a picture of the window once the pages are clustered and exits.
int showTabClustersInspector(const KRTHistory& history, const std::string& screenshot, int argc, char** argv);

}  // namespace lumora::browser
