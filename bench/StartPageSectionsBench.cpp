// The start page's sections over a history of 100,000 visits (10,000 pages on 2,000 sites,
// visited unevenly over 60 days): the frequently visited sites computed and chosen (scored over
// every page, one per site, at most 12) and the recents built from the history's latest pages
// through the recents store, on a history loaded once as the browser keeps it. Beside it, in
// the same run, its floor: one plain pass over the same loaded history's pages (the best page
// of each site, the 12 best sites and the 12 latest pages). A second row opens and loads the
// history from its file before building the sections (no goal).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Panemoor/FrequentlyVisitedSites/KRTFrequentlyVisitedSitesController.h"
#include "Panemoor/StartPage/KRTRecentItem.h"
#include "Panemoor/StartPage/KRTRecentsProvider.h"
#include "Panemoor/StartPage/KRTRecentsStore.h"

namespace {

namespace fs = std::filesystem;
constexpr int kVisits = 100000;
constexpr int kPages = 10000;
constexpr int kSites = 2000;
constexpr std::size_t kShown = 12;

std::string pageURL(int page) { return "https://www.site" + std::to_string(page % kSites) + ".example/page" + std::to_string(page / kSites); }

// Keeps the chosen list instead of storing it.
class Controller : public KRTFrequentlyVisitedSitesController {
public:
    using KRTFrequentlyVisitedSitesController::KRTFrequentlyVisitedSitesController;
    void _saveFrequentlyVisitedSites(const Candidates& chosen, std::function<void(bool)> completionHandler) override {
        this->chosen = chosen;
        completionHandler(false);
    }
    Candidates chosen;
};

// The history's latest pages as recent items.
class HistoryRecents : public KRTRecentsProvider {
public:
    explicit HistoryRecents(std::shared_ptr<KRTHistory> history) : history_(std::move(history)) {}
    KRTRecentItemSet recentItems() const override {
        std::vector<std::shared_ptr<KRTHistoryItem>> latest;
        history_->enumerateItemsUsingBlock([&](const std::shared_ptr<KRTHistoryItem>& item, bool&) {
            auto later = [](const auto& a, const auto& b) { return a->lastVisitedTimeInterval() > b->lastVisitedTimeInterval(); };
            if (latest.size() < kShown) {
                latest.push_back(item);
                std::push_heap(latest.begin(), latest.end(), later);
            } else if (later(item, latest.front())) {
                std::pop_heap(latest.begin(), latest.end(), later);
                latest.back() = item;
                std::push_heap(latest.begin(), latest.end(), later);
            }
        });
        KRTRecentItemSet items;
        for (const auto& item : latest) {
            auto recent = std::make_shared<KRTRecentItem>(item->urlString(), item->url(), *item->lastVisitedDate());
            recent->setTitle(item->title());
            items.insert(std::move(recent));
        }
        return items;
    }

private:
    std::shared_ptr<KRTHistory> history_;
};

class NoPreviews : public KRTRecentsStore::LinkPreviewRetainer {
public:
    void retainResponseForURLString(const std::string&, bool) override {}
    void releaseResponseForURLString(const std::string&) override {}
};

struct Fixture {
    fs::path dir = fs::temp_directory_path() / ("lumora-bench-startpage-" + std::to_string(::getpid()));
    std::shared_ptr<KRTHistory> history;

    Fixture() {
        fs::remove_all(dir);
        auto opened = KRTHistory::openInProfileFolder(dir);
        if (!opened) std::abort();
        history = *opened;
        // Uneven: a few sites get most visits, as people's histories do.
        std::mt19937 random(7);
        std::vector<double> weights;
        for (int page = 0; page < kPages; ++page) weights.push_back(1.0 / (1 + page));
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        std::uniform_real_distribution<double> age(0, 60 * 86400.0);
        const outside::Date now = outside::dispatch::wallNow();
        for (int i = 0; i < kVisits; ++i) {
            const int page = i < kPages ? i : pick(random);
            if (!history->recordVisit(*outside::URL::parse(pageURL(page)), "Page " + std::to_string(page), now.addingSeconds(-age(random))))
                std::abort();
        }
        history->waitUntilHistoryHasLoaded();
    }
    ~Fixture() {
        history.reset();
        fs::remove_all(dir);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Both sections, as the start page builds them; answers how many entries they show.
std::size_t buildSections(const std::shared_ptr<KRTHistory>& history) {
    auto controller = std::make_shared<Controller>(history, nullptr, "bench");
    auto candidates = controller->_computeFrequentlyVisitedSiteCandidates();
    controller->_updateFrequentlyVisitedSitesWithCandidates(candidates);
    auto recents = KRTRecentsStore::initWithLinkPreviewRetainer(std::make_shared<NoPreviews>());
    auto provider = std::make_shared<HistoryRecents>(history);
    recents->registerProvider(provider);
    recents->ingestRecentItemsFromProvider(*provider);
    return controller->chosen.size() + recents->displayableRecentItems().size();
}

void StartPageSections_LoadedHistory_100000Visits(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        if (buildSections(f.history) != 2 * kShown) state.SkipWithError("short sections");
}
BENCHMARK(StartPageSections_LoadedHistory_100000Visits)->Unit(benchmark::kMillisecond);

void StartPageSections_OpenedHistory_100000Visits(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto history = KRTHistory::openInProfileFolder(f.dir);
        if (!history) state.SkipWithError("no history");
        else if (buildSections(*history) != 2 * kShown) state.SkipWithError("short sections");
    }
}
BENCHMARK(StartPageSections_OpenedHistory_100000Visits)->Unit(benchmark::kMillisecond);

// The floor: one plain pass over the loaded history's pages as it keeps them in memory, each
// page's visit score and latest visit read, the best page of each site kept, then the 12 best
// sites and the 12 latest pages chosen.
void Floor_PlainPassOverLoadedHistory_100000Visits(benchmark::State& state) {
    auto& f = fixture();
    struct Page {
        const KRTHistoryItem* item;
        std::int32_t score;
        double latest;
    };
    for (auto _ : state) {
        std::vector<Page> pages;
        std::unordered_map<std::string_view, std::size_t> bestOfSite;
        bestOfSite.reserve(kSites);
        f.history->enumerateItemsUsingBlock([&](const std::shared_ptr<KRTHistoryItem>& item, bool&) {
            pages.push_back({item.get(), item->visitCountScore(), item->lastVisitedTimeInterval()});
            const auto& host = item->url().host();
            auto [best, added] = bestOfSite.try_emplace(host ? std::string_view(*host) : std::string_view(), pages.size() - 1);
            if (!added && pages[best->second].score < pages.back().score) best->second = pages.size() - 1;
        });
        std::vector<Page> sites;
        sites.reserve(bestOfSite.size());
        for (const auto& [host, at] : bestOfSite) sites.push_back(pages[at]);
        const auto shown = static_cast<std::ptrdiff_t>(std::min(kShown, sites.size()));
        std::partial_sort(sites.begin(), sites.begin() + shown, sites.end(), [](const Page& a, const Page& b) { return a.score > b.score; });
        const auto recent = static_cast<std::ptrdiff_t>(std::min(kShown, pages.size()));
        std::partial_sort(pages.begin(), pages.begin() + recent, pages.end(), [](const Page& a, const Page& b) { return a.latest > b.latest; });
        if (shown + recent != static_cast<std::ptrdiff_t>(2 * kShown)) state.SkipWithError("short sections");
        benchmark::DoNotOptimize(sites.data());
        benchmark::DoNotOptimize(pages.data());
    }
}
BENCHMARK(Floor_PlainPassOverLoadedHistory_100000Visits)->Unit(benchmark::kMillisecond);

}  // namespace
