/*
 * Turns recent browsing history into clustered topics, either as data, as printed text or in an
 * inspector window. Each route starts with recentPages(), which removes repeated addresses and
 * builds the engine's items alongside a parallel list of visits. The item identifier is the index
 * into that list, which is how clustered items are traced back to their visits. The inspector
 * route instead hands the items to a live engine and runs the main queue and Qt's events together
 * on one thread.
 */
#include "Hosts/Browser/BrowserTabClusters.h"

#include <iostream>
#include <unordered_set>

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Panemoor/TabClustering/KRTClusterManagerInspector.h"

namespace lumora::browser {

namespace {

// The latest `limit` pages, one per address, as tabs of the engine (identified by position).
outside::Result<std::vector<KRTClusterManager::ItemPtr>> recentPages(const KRTHistory& history, std::size_t limit, std::vector<RecentVisit>& pages) {
    // Visits of one page repeat; the history is read a few times deeper to find `limit` pages.
    auto visits = recentBrowserVisits(history, limit * 4);
    // With a limit of 200 up to 800 visits are requested. If those hold fewer than 200 distinct
    // addresses, the result is simply shorter.
    if (!visits) return visits.error();
    std::unordered_set<std::string> seen;
    std::vector<KRTClusterManager::ItemPtr> items;
    for (auto& visit : *visits) {
        if (pages.size() == limit) break;
        auto url = outside::URL::parse(visit.url);
        // The address text is compared exactly, so two addresses that differ only in their
        // fragment count as two pages. Addresses that do not parse are skipped and take up no
        // position.
        if (!url || !seen.insert(visit.url).second) continue;
        // The identifier is the position this visit is about to get: with 3 pages collected it is
        // "3", and the push below stores the visit at index 3. The item must be built first, since
        // that push moves the visit's title and address away.
        items.push_back(std::make_shared<KRTClusterManager::Item>(std::to_string(pages.size()), visit.title,
                                                                  KRTPageContext::make(0, *url, visit.title, std::nullopt, std::nullopt)));
        pages.push_back(std::move(visit));
    }
    return items;
}

// Lets Qt work while the main queue owns the thread: each run handles pending events for about 5
// ms, then queues itself again 8 ms later. Without the requeue the window would stop painting and
// reacting after one run.
void pumpInspectorWindow() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(8), pumpInspectorWindow);
}

}  // namespace

outside::Result<std::vector<BrowserTabClusterTopic>> clusterRecentHistory(const KRTHistory& history, std::size_t limit) {
    std::vector<RecentVisit> pages;
    auto items = recentPages(history, limit, pages);
    if (!items) return items.error();
    const auto result = KRTClusterManager::clusterItems(*items, KRTPageContextConfiguration::defaultConfiguration().maximumDistance(),
                                                        KRTClusterManager::SortMode::bySize);
    std::vector<BrowserTabClusterTopic> topics;
    for (const auto& cluster : result.clusters) {
        BrowserTabClusterTopic topic{cluster.title, {}};
        // Undoes the numbering from recentPages(): item "3" is pages[3]. The list must therefore
        // not be reordered or trimmed between the two steps.
        for (const auto& item : cluster.items) topic.pages.push_back(pages[std::stoul(item->id())]);
        topics.push_back(std::move(topic));
    }
    return topics;
}

int printTabClusters(const KRTHistory& history, std::ostream& out) {
    auto topics = clusterRecentHistory(history);
    if (!topics) {
        // Errors go to standard error, so the output stream carries topics only and can be piped.
        std::cerr << "lumora-browser: " << topics.error().localizedDescription() << "\n";
        return 1;
    }
    for (const auto& topic : *topics) {
        out << topic.title << "\t" << topic.pages.size() << " pages\n";
        for (const auto& page : topic.pages) out << "  " << page.url << "\t" << page.title << "\n";
    }
    return 0;
}

int showTabClustersInspector(const KRTHistory& history, const std::string& screenshot, int argc, char** argv) {
    std::vector<RecentVisit> pages;
    // A failed history read returns before any Qt object exists, so no window flashes up.
    auto items = recentPages(history, 200, pages);
    if (!items) {
        std::cerr << "lumora-browser: " << items.error().localizedDescription() << "\n";
        return 1;
    }
    // Qt needs its application object before the first widget, so this precedes the host's
    // windows.
    QApplication app(argc, argv);
    QApplication::setApplicationName("lumora-browser");
    auto engine = KRTClusterManager::make();
    // The items are moved into the engine; the pages list is not needed again here, because the
    // inspector reads from the engine.
    engine->setItems(std::move(*items));
    outside::ui::AppHost host("lumora-browser", {outside::ui::Scene::WindowGroup("Tab Clusters", "tab-clusters", [engine] {
                                                      return outside::ui::Element(makeInspector(engine, [] {}));
                                                  })});
    outside::ui::qt::Application::Options options;
    options.windowWidth = 1000;
    options.windowHeight = 900;
    outside::ui::qt::Application windows(host, options);
    host.openWindow("tab-clusters");
    windows.sync();
    // The callbacks capture locals by reference. That holds because runMain() below keeps this
    // function's frame alive while the queue is running.
    engine->rebuildAllClustersNow([&] {
        // The inspector takes the new state from the engine's notice, delivered on the main
        // queue before what is queued now.
        outside::dispatch::Queue::main()->async([&] {
            // Widgets made for the new state are shown and laid out over a few rounds of events
            // (layout requests included, which a busy machine may leave pending).
            for (int round = 0; round < 10; ++round) {
                // Each round first brings the widgets up to date with the scene, then delivers
                // posted events such as layout requests, then handles the rest for up to 50 ms.
                // Ten rounds allow roughly half a second before the picture is taken.
                windows.sync();
                QCoreApplication::sendPostedEvents();
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            }
            std::cerr << "lumora-browser: the tab clusters are shown\n";
            // Without a screenshot path the window stays open and the main loop keeps running.
            if (screenshot.empty()) return;
            auto* window = windows.window(0);
            // A missing window counts as a failed save, so the run stops with 1 just as when the
            // file cannot be written.
            const bool saved = window && window->grab().save(QString::fromStdString(screenshot), "PNG");
            if (!saved) std::cerr << "lumora-browser: the picture could not be saved\n";
            outside::dispatch::stopMain(saved ? 0 : 1);
        });
    });
    // Queues the first pump run; it starts only once runMain() begins to work through the queue.
    outside::dispatch::Queue::main()->async(pumpInspectorWindow);
    return outside::dispatch::runMain(true);
}

}  // namespace lumora::browser
