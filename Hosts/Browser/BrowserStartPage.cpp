/*
 * Gathers what the start page shows and draws it: frequently visited sites, recent pages, the
 * privacy report, suggestions and the background picture. Opening a page builds its stores over
 * one profile and publishes the section layout; a reload then asks the sources, most of which
 * answer later through callbacks. Answers meet in one observable `content` value, which is copied,
 * changed and set again, and the view redraws from it. Callbacks hold the page weakly, and those
 * of a reload also carry its generation number, so late answers to an older reload are dropped.
 * Button presses in the view go back to the page's methods, which change a store first and then
 * publish.
 */
#include "Hosts/Browser/BrowserStartPage.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Outside/Base/Error.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManager.h"
#include "Panemoor/FrequentlyVisitedSites/KRTFrequentlyVisitedSitesBannedURLStore.h"
#include "Panemoor/FrequentlyVisitedSites/KRTFrequentlyVisitedSitesController.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"
#include "Panemoor/ForYou/KRTStartPageSuggestionsProviderBroadcaster.h"
#include "Panemoor/StartPage/KRTHighlightManager.h"
#include "Panemoor/StartPage/KRTProfileStartPageManagerStorage.h"
#include "Panemoor/StartPage/KRTRecentCloudTabsProvider.h"
#include "Panemoor/StartPage/KRTRecentsStore.h"
#include "Panemoor/StartPage/KRTStartPageBanner.h"
#include "Panemoor/StartPage/KRTStartPageSection.h"
#include "Panemoor/StartPage/KRTStartPageSuggestionsManager.h"
#include "Panemoor/WebViewHelpers/Interface/URLPanemoorExtras.h"

namespace lumora::browser {
namespace {

namespace ui = outside::ui;

constexpr const char* kStartPageErrorDomain = "com.zantic.lumora-browser.StartPage";
// Applied twice: the history provider hands over at most this many items, and a reload cuts the
// list again after the other devices' tabs were merged in. With 8 pages from history and 5 tabs
// from elsewhere, the page still shows 8 rows.
constexpr std::size_t kRecentsShown = 8;
constexpr std::size_t kForYouShown = 6;
// The privacy report's own period (`KRTPrivacyReportData`'s default load).
constexpr int kPrivacyReportDays = 30;
// Each source answers within this, or the page shows it empty.
constexpr auto kSourceDeadline = std::chrono::seconds(15);
// The sync service answers from what it keeps, at once or not at all.
constexpr auto kOtherDevicesDeadline = std::chrono::seconds(5);

// The sections this page fills, by the layout's identifiers.
bool pageShowsSection(const std::string& identifier) {
    // `publishLayout` drops identifiers that fail this test, so they appear neither as sections
    // nor among the "Show" buttons. An identifier added here also needs a branch in the view's
    // `body`; without one its section would be a bare header.
    return identifier == KRTStartPageSectionFrequentlyVisited || identifier == KRTStartPageSectionResumeBrowsing ||
           identifier == KRTStartPageSectionPrivacyReport || identifier == KRTStartPageSectionSuggestions;
}

// Gives nothing for a null image, one without a decoded bitmap, an invalid bitmap or one with a
// zero side, so callers can pass on whatever a lookup returned. The pixels are copied into a
// shared vector, so the result does not depend on the image staying alive.
std::optional<ui::BitmapImage> bitmapImageOf(const outside::imaging::ImagePtr& image) {
    const auto* bitmap = image ? image->decodedBitmap() : nullptr;
    if (!bitmap || !bitmap->valid() || bitmap->width == 0 || bitmap->height == 0) return std::nullopt;
    return ui::BitmapImage{bitmap->width, bitmap->height, 1, std::make_shared<const std::vector<std::uint8_t>>(bitmap->rgba)};
}

// The profile's frequently visited sites as the controller last chose them.
class HostFrequentlyVisitedSites : public KRTFrequentlyVisitedSitesController {
public:
    // A chosen site with its own copies of address, title and score, so it stays readable however
    // the history item changes afterwards. The page reads `address_` and `title_` directly; the
    // overrides serve the controller's interface.
    struct Listed : KRTFrequentlyVisitedItem {
        Listed(std::string address, std::string title, float score) : address_(std::move(address)), title_(std::move(title)), score_(score) {}
        std::string address() const override { return address_; }
        outside::Value frequentlyVisitedSiteScore() const override { return outside::Value(static_cast<double>(score_)); }
        std::string address_, title_;
        float score_;
    };

    using KRTFrequentlyVisitedSitesController::KRTFrequentlyVisitedSitesController;

    // Builds a new vector of base-class pointers on each call; the items themselves are shared
    // with `listed`.
    std::vector<std::shared_ptr<const KRTFrequentlyVisitedItem>> frequentlyVisitedSites() override {
        return {listed.begin(), listed.end()};
    }
    // Saving here means replacing the list in memory; nothing is written to disk. The order
    // matters: the list is complete before `completionHandler` reports success, and `onSaved`
    // comes last, because the reload's handler reads `listed` straight away.
    void _saveFrequentlyVisitedSites(const Candidates& chosen, std::function<void(bool)> completionHandler) override {
        listed.clear();
        for (const auto& candidate : chosen)
            listed.push_back(std::make_shared<Listed>(candidate.historyItem->urlString(), candidate.historyItem->title(), candidate.score));
        completionHandler(true);
        if (onSaved) onSaved();
    }

    // Replaced as a whole by a save, and trimmed by `hideSite` when the person hides a site.
    std::vector<std::shared_ptr<const Listed>> listed;
    // Set by each reload to a closure that holds a shared pointer to this very object. That is a
    // reference cycle, which the page's destructor breaks by clearing the handler.
    std::function<void()> onSaved;
};

// The pages this profile viewed last, as recent items of this computer.
class HistoryRecentsProvider : public KRTRecentsProvider {
public:
    // The provider made here has no tabs; it serves as the device label that the recent items of
    // this computer share.
    explicit HistoryRecentsProvider(std::shared_ptr<KRTHistory> history)
        : history_(std::move(history)),
          thisComputer_(std::make_shared<const KRTCloudTabProvider>("This Computer", "This Computer", "com.zantic.computer", std::vector<std::shared_ptr<const KRTCloudTabItem>>{})) {}

    // Collects the history items that have a visit date and whose last visit did not fail, then
    // orders just the newest few. An empty history gives an empty set.
    KRTRecentItemSet recentItems() const override {
        std::vector<std::shared_ptr<KRTHistoryItem>> latest;
        history_->enumerateItemsUsingBlock([&](const std::shared_ptr<KRTHistoryItem>& item, bool&) {
            if (item->lastVisitedDate() && !item->lastVisitWasFailure()) latest.push_back(item);
        });
        const auto newer = [](const auto& a, const auto& b) { return a->lastVisitedTimeInterval() > b->lastVisitedTimeInterval(); };
        // The smaller of the two counts keeps the sort's middle iterator inside the vector: 3
        // pages give 3, and 500 pages give 8.
        const std::size_t kept = std::min(latest.size(), kRecentsShown);
        // Puts the newest `kept` items in front, in order, and leaves the rest unsorted, which is
        // cheaper than sorting a long history for a handful of rows.
        std::partial_sort(latest.begin(), latest.begin() + static_cast<std::ptrdiff_t>(kept), latest.end(), newer);
        KRTRecentItemSet items;
        for (std::size_t i = 0; i < kept; ++i) {
            // The date can be dereferenced without a test here, because items without one were
            // left out during the enumeration.
            auto recent = std::make_shared<KRTRecentItem>(latest[i]->urlString(), latest[i]->url(), *latest[i]->lastVisitedDate());
            const auto title = latest[i]->title();
            // A page without a title is named by its address, so its button on the page has a
            // label.
            recent->setTitle(title.empty() ? latest[i]->urlString() : title);
            recent->setDevice(thisComputer_);
            items.insert(std::move(recent));
        }
        return items;
    }

private:
    const std::shared_ptr<KRTHistory> history_;
    const KRTCloudTabProviderPtr thisComputer_;
};

// The start page shows no link previews, so it keeps none warm (warming one would fetch the
// page from its site).
struct NoLinkPreviews : KRTRecentsStore::LinkPreviewRetainer {
    void retainResponseForURLString(const std::string&, bool) override {}
    void releaseResponseForURLString(const std::string&) override {}
};

// The codes in use: 1 for a missing history and 2 for a layout that could not be opened, both from
// `open`; 3 for no privacy report source, 4 for no background source and 5 for no background
// choice source, which stand in for an answer when that source was not supplied.
outside::Error startPageError(std::int64_t code, std::string description) {
    return outside::Error::withDescription(kStartPageErrorDomain, code, std::move(description));
}

}  // namespace

// The objects behind one page, owned by it through a unique pointer. `open` fills them in order of
// dependence: the section manager needs the tab groups, the suggestions manager needs the
// sections, and the frequently visited controller needs the banned addresses.
struct BrowserStartPage::Stores {
    std::shared_ptr<QNTabGroupManager> tabGroups;
    std::shared_ptr<KRTStartPageSectionManager> sections;
    std::shared_ptr<KRTFrequentlyVisitedSitesBannedURLStore> banned;
    std::shared_ptr<HostFrequentlyVisitedSites> frequentlyVisited;
    std::shared_ptr<NoLinkPreviews> previews = std::make_shared<NoLinkPreviews>();
    std::shared_ptr<KRTRecentsStore> recents;
    std::shared_ptr<HistoryRecentsProvider> historyRecents;
    // Null unless the sources name a device provider; a reload tests this to decide whether there
    // are other devices to read and wait for.
    std::shared_ptr<KRTRecentCloudTabsProvider> otherDevicesRecents;
    // The icons the browser stored for the sites it visited (none before it stored any).
    std::shared_ptr<KRTFaviconProviderPersistenceController> favicons;
    // The suggestions section's hub over the layout, and the shared links provider registered
    // with it (kept here: the manager keeps its providers, the broadcaster only weakly).
    std::shared_ptr<KRTStartPageSuggestionsManager> suggestions;
    std::shared_ptr<KRTStartPageSuggestionsProvider> sharedLinks;
    outside::Subscription suggestionsChanged;
    // Raised by each reload. Callbacks keep the number they started with and do nothing once it
    // differs from this one: after a second reload, answers still carrying 1 no longer match 2.
    std::uint64_t generation = 0;
    outside::Subscription backgroundChanges;
};

namespace {

using SiteIcons = std::map<std::string, ui::BitmapImage>;

// The stored icons of `urls` (a page's own, else one of its site's), answered on the main
// queue; nothing is fetched. The store, the profile's own read when no browser runs, is
// opened first.
void lookUpSiteIcons(const std::shared_ptr<KRTFaviconProviderPersistenceController>& favicons, std::vector<std::string> urls,
                     std::function<void(SiteIcons)> completion) {
    // With no store or no addresses there would be no icon callback to wait for, so the empty
    // answer is given here. It goes through the main queue like the normal one, so `completion`
    // does not run inside this call.
    if (!favicons || urls.empty()) return outside::dispatch::Queue::main()->async([completion] { completion({}); });
    auto opened = [favicons, urls, completion](std::int64_t status) {
        // A store that does not open counts as one without icons: the sites are still listed, with
        // the view's globe in place of their own icon.
        if (status != 0) return outside::dispatch::Queue::main()->async([completion] { completion({}); });
        struct Gathering {
            std::mutex mutex;
            SiteIcons icons;
            std::size_t remaining;
        };
        // Shared by the callbacks and kept alive by them, since this function has returned by the
        // time they run.
        auto gathering = std::make_shared<Gathering>();
        // Must be set before the first request goes out, because a callback that came at once
        // would otherwise count down from an unset number.
        gathering->remaining = urls.size();
        for (const auto& url : urls)
            favicons->firstIconForVariantsOfPageURLString(url, false, [gathering, url, completion](std::optional<std::string>, outside::imaging::ImagePtr icon) {
                // Guards both the map and the countdown, so callbacks arriving on different
                // threads cannot lose an icon or both see themselves as the last.
                std::lock_guard lock(gathering->mutex);
                if (auto bitmap = bitmapImageOf(icon)) gathering->icons.emplace(url, std::move(*bitmap));
                // Counts answers, not icons found: with three addresses and one icon, the count
                // goes 2, 1, 0 and the map holds one entry. An address without an icon must count
                // too, or `completion` would not come. The map is copied while the lock is held.
                if (--gathering->remaining == 0)
                    outside::dispatch::Queue::main()->async([icons = gathering->icons, completion] { completion(icons); });
            });
    };
    favicons->openAndCheckIntegrity(false, false, false, opened);
}

}  // namespace

// Two banners are compared by value; with a null on either side the pointers decide, so two nulls
// are the same and a null differs from a banner.
bool StartPageContent::sameBanner(const std::shared_ptr<KRTStartPageBanner>& a, const std::shared_ptr<KRTStartPageBanner>& b) {
    return a && b ? a->isEqual(*b) : a == b;
}

// Fills in the sources of the real browser. The closures keep what they need by value or shared
// pointer, among them a copy of `owner`, so they can outlive this call and its arguments.
StartPageSources StartPageSources::host(const StartPageOwner& owner) {
    StartPageSources sources;
    // One report per profile for the page's life, so that what was fetched ahead is what the
    // section shows.
    struct PrivacyReports {
        // The map is reached from more than one queue: a reload reads the report on the global
        // queue, while discarding happens where the reload was started.
        std::mutex mutex;
        std::map<std::filesystem::path, std::shared_ptr<BrowserPrivacyReport>> byProfile;
        // The lock is held while the report is opened, so two first callers for a profile get the
        // same report and not one each. A failed opening is not stored, so the next call tries
        // again.
        outside::Result<std::shared_ptr<BrowserPrivacyReport>> of(const std::filesystem::path& profile, const std::shared_ptr<KRTHistory>& history) {
            std::lock_guard lock(mutex);
            if (auto found = byProfile.find(profile); found != byProfile.end()) return found->second;
            auto opened = BrowserPrivacyReport::open(profile, history);
            if (opened) byProfile.emplace(profile, *opened);
            return opened;
        }
        // Only one already opened.
        std::shared_ptr<BrowserPrivacyReport> opened(const std::filesystem::path& profile) {
            std::lock_guard lock(mutex);
            auto found = byProfile.find(profile);
            return found != byProfile.end() ? found->second : nullptr;
        }
    };
    // The four privacy report closures share this one map, and it lives as long as one of them
    // does.
    auto reports = std::make_shared<PrivacyReports>();
    sources.privacyReport = [reports](const std::filesystem::path& profile, const std::shared_ptr<KRTHistory>& history) {
        auto report = reports->of(profile, history);
        if (!report) return outside::Result<PrivacyReportSummary>(report.error());
        // The summary is the return value and not a later callback, which is why a reload calls
        // this source away from the main queue.
        return (*report)->wait();
    };
    sources.prefetchPrivacyReport = [reports](const std::filesystem::path& profile, const std::shared_ptr<KRTHistory>& history) {
        if (auto report = reports->of(profile, history)) (*report)->prefetch();
    };
    // Acts on a report that was already opened; a discard should not open one merely to empty it.
    sources.discardPrivacyReport = [reports](const std::filesystem::path& profile) {
        if (auto report = reports->opened(profile)) report->discardPrefetched();
    };
    sources.privacyReportPage = [reports](const std::filesystem::path& profile, const std::shared_ptr<outside::webengine::WebView>& page) {
        if (auto report = reports->opened(profile)) report->setPage(page);
    };
    sources.pageTrackers = [](const std::filesystem::path&, const std::shared_ptr<outside::webengine::WebView>& page,
                              std::function<void(std::vector<std::string>)> done) { knownTrackersOfPage(page, std::move(done)); };
    sources.forYou = [](const std::shared_ptr<KRTHistory>& history, const std::filesystem::path& profile,
                        std::function<void(std::vector<ForYouItem>)> completion) {
        forYouRecommendations(history, profile, kForYouShown, kSourceDeadline, std::move(completion));
    };
    sources.sharedLinks = []() -> std::shared_ptr<KRTStartPageSuggestionsProvider> {
        // Made on the first page's opening, on the main queue, and kept for the process.
        static const auto highlights = KRTHighlightManager::init();
        static const auto broadcaster = KRTStartPageSuggestionsProviderBroadcaster::initWithSuggestionsProvider(highlights);
        return broadcaster->createSuggestionProviderProxy();
    };
    sources.background = [owner](const std::filesystem::path& profile, int width, int height, std::function<void(outside::Result<StartPageBackground>)> done) {
        loadStartPageBackground(profile, width, height, std::move(done), owner);
    };
    sources.chooseBackground = [owner](const std::filesystem::path& profile, const std::filesystem::path& imageFile, std::function<void(outside::Status)> done) {
        chooseStartPageBackground(profile, imageFile, std::move(done), owner);
    };
    sources.offerBackground = [owner](const std::filesystem::path& profile, const std::filesystem::path& imageFile,
                                      std::function<void(outside::Result<OfferedStartPageBackground>)> done) {
        StartPageBackgrounds::forProfile(profile)->offer(imageFile, std::move(done), owner);
    };
    sources.keepOfferedBackground = [owner](const std::filesystem::path& profile, std::function<void(outside::Status)> done) {
        StartPageBackgrounds::forProfile(profile)->keepOffered(std::move(done), owner);
    };
    sources.removeBackground = [owner](const std::filesystem::path& profile, std::function<void(outside::Status)> done) {
        StartPageBackgrounds::forProfile(profile)->remove(std::move(done), owner);
    };
    // Asked by `loadBackground` before the page offers to remove the picture.
    sources.keepsBackground = [owner](const std::filesystem::path& profile) { return StartPageBackgrounds::forProfile(profile)->hasBackground(owner); };
    sources.watchBackground = [owner](const std::filesystem::path& profile, std::function<void()> changed) {
        return StartPageBackgrounds::forProfile(profile)->watch(std::move(changed), owner);
    };
    // Hands `open` the manager that the background code of this profile uses, so the layout and
    // the backgrounds work over one manager and `open` does not build a second.
    sources.tabGroups = [](const std::filesystem::path& profile) { return StartPageBackgrounds::forProfile(profile)->tabGroupManager(); };
    sources.otherDevices = browserCloudTabDevices();
    sources.otherDevicesProfile = kBrowserCloudTabsProfileIdentifier;
    // The flag the refresh passes is dropped: a reload goes on with the tabs at hand whether or
    // not the refresh brought new ones.
    sources.refreshOtherDevices = [](std::function<void()> completion) {
        refreshBrowserCloudTabDevices(kOtherDevicesDeadline, [completion = std::move(completion)](bool) { completion(); });
    };
    return sources;
}

// Builds the stores, makes the page and publishes what is known at once: the layout and the shared
// links. The other sections stay empty until the first `reload`. An error is returned when the
// history is null, the tab collection has not opened or the banned address list cannot be read;
// the page does not exist yet at those points.
outside::Result<std::shared_ptr<BrowserStartPage>> BrowserStartPage::open(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history,
                                                                         StartPageSources sources) {
    if (!history) return startPageError(1, "The start page needs the profile's history");
    auto stores = std::make_unique<Stores>();
    // Sources that bring their own tab group manager are asked for it; otherwise the profile's
    // collection is opened here by path. The check that follows covers both ways.
    if (sources.tabGroups) {
        stores->tabGroups = sources.tabGroups(profile);
    } else {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(browserTabCollectionPath(profile));
        stores->tabGroups = std::make_shared<QNTabGroupManager>(FoliosetTabCollection::initWithConfiguration(configuration));
    }
    if (!stores->tabGroups || !stores->tabGroups->collection())
        return startPageError(2, "The start page's layout could not be opened in " + browserTabCollectionPath(profile).string());
    stores->sections = KRTStartPageSectionManager::make(
        std::make_shared<KRTProfileStartPageManagerStorage>(KRTDefaultProfileIdentifierInTabCollection, stores->tabGroups));
    auto banned = KRTFrequentlyVisitedSitesBannedURLStore::openAtPath(profile / "FrequentlyVisitedSitesBannedURLs.plist");
    if (!banned) return banned.error();
    stores->banned = *banned;
    stores->frequentlyVisited = std::make_shared<HostFrequentlyVisitedSites>(history, stores->banned, KRTDefaultProfileIdentifierInTabCollection);
    stores->recents = KRTRecentsStore::initWithLinkPreviewRetainer(stores->previews);
    stores->historyRecents = std::make_shared<HistoryRecentsProvider>(history);
    // The icon file is read directly just when the sources bring no favicon requests of their own,
    // and then only if it exists. `exists` takes an error code so that an unreadable path counts
    // as absent and does not throw.
    if (std::error_code ec; !sources.faviconRequests && std::filesystem::exists(profile / "Favicons.db", ec))
        stores->favicons = std::make_shared<KRTFaviconProviderPersistenceController>(profile, "Favicons", outside::imaging::Size{32, 32}, true);
    stores->recents->registerProvider(stores->historyRecents);
    if (sources.otherDevices) {
        stores->otherDevicesRecents = KRTRecentCloudTabsProvider::initWithCloudTabDeviceProvider(sources.otherDevices);
        stores->otherDevicesRecents->setActiveProfileIdentifier(sources.otherDevicesProfile);
        stores->recents->registerProvider(stores->otherDevicesRecents);
    }
    stores->suggestions = KRTStartPageSuggestionsManager::initWithSectionManager(stores->sections);
    // Started this early so that the report is under way before the first reload asks for it. It
    // must stay above the next statement, which moves `history` away.
    if (sources.prefetchPrivacyReport) sources.prefetchPrivacyReport(profile, history);
    // A shared pointer has to own the page from the start, because `reload`, `scene` and other
    // methods call `weak_from_this`.
    auto page = std::shared_ptr<BrowserStartPage>(new BrowserStartPage(profile, std::move(history), std::move(sources), std::move(stores)));
    page->publishLayout();
    {
        std::weak_ptr<BrowserStartPage> weak = page;
        // The observer is added before the provider is registered, so that an update posted during
        // registration is not missed. It holds the page weakly, as the page itself keeps the
        // subscription.
        page->stores_->suggestionsChanged = outside::NotificationCenter::defaultCenter().addObserver(
            KRTStartPageSuggestionsManagerDidUpdateSuggestionsNotification, page->stores_->suggestions.get(), nullptr,
            [weak](const outside::Notification&) {
                if (auto page = weak.lock()) page->publishSharedLinks();
            });
        if (page->sources_.sharedLinks) page->stores_->sharedLinks = page->sources_.sharedLinks();
        page->stores_->suggestions->registerProvider(page->stores_->sharedLinks);
        // Takes the links that are there already, without waiting for a notification.
        page->publishSharedLinks();
    }
    if (page->sources_.watchBackground) {
        // A background the managers install (its thumbnail first, then the whole picture) is
        // shown as it comes.
        std::weak_ptr<BrowserStartPage> weak = page;
        // The update passed on here does not look at the reload generation, so a newly installed
        // picture is shown even when a reload starts in between. The null `finish` says that no
        // reload is counting on this load.
        page->stores_->backgroundChanges = page->sources_.watchBackground(profile, [weak] {
            auto page = weak.lock();
            if (!page) return;
            page->loadBackground(
                [weak](const std::function<void(StartPageContent&)>& change) {
                    auto page = weak.lock();
                    if (!page) return;
                    auto now = page->content.get();
                    change(now);
                    page->content.set(std::move(now));
                },
                nullptr);
        });
    }
    return page;
}

BrowserStartPage::BrowserStartPage(std::filesystem::path profile, std::shared_ptr<KRTHistory> history, StartPageSources sources,
                                   std::unique_ptr<Stores> stores)
    : profile_(std::move(profile)), history_(std::move(history)), sources_(std::move(sources)), stores_(std::move(stores)) {}

// The saved handler holds the controller that holds it, so without this reset neither would be
// freed. It would also stay in place after the page is gone.
BrowserStartPage::~BrowserStartPage() {
    if (stores_->frequentlyVisited) stores_->frequentlyVisited->onSaved = nullptr;
}

// Rebuilds both lists from the section manager in the manager's order, so they are not edited
// anywhere else. The contents of the sections are left alone, and a section shown again has its
// old rows at once.
void BrowserStartPage::publishLayout() {
    auto now = content.get();
    now.sections.clear();
    now.hiddenSections.clear();
    for (const auto& descriptor : stores_->sections->sections()) {
        if (!pageShowsSection(descriptor.identifier)) continue;
        auto& list = descriptor.isEnabled ? now.sections : now.hiddenSections;
        // An identifier the layout repeats is listed once, at its first place, so the page does
        // not draw the same section twice.
        if (std::find(list.begin(), list.end(), descriptor.identifier) == list.end()) list.push_back(descriptor.identifier);
    }
    content.set(std::move(now));
}

// Replaces the shared links with the manager's present suggestions. The manager may hold other
// kinds of suggestion, and those that are not highlights are skipped.
void BrowserStartPage::publishSharedLinks() {
    auto now = content.get();
    now.sharedLinks.clear();
    for (const auto& suggestion : stores_->suggestions->suggestions()) {
        const auto* link = dynamic_cast<const KRTHighlightSuggestionItem*>(suggestion.get());
        if (!link) continue;
        const auto url = KRTURLForHighlight(*link->highlight());
        // Named by its host until the page is opened, as a title made from a URL is.
        const auto title = lumora_attributedStringWithSimplificationOptions(
                               url, KRTURLSimplificationRemoveScheme | KRTURLSimplificationRemoveWWW | KRTURLSimplificationRemoveUserInfo, {},
                               std::nullopt, std::nullopt)
                               .string();
        now.sharedLinks.push_back({url.absoluteString(), title, std::nullopt});
    }
    content.set(std::move(now));
}

// Asks the sources again and fills `content` piece by piece as they answer. Recent pages are read
// and published within the call. `done` runs once, after `loaded` is set; it does not run when a
// newer reload has started or the page is gone by then.
void BrowserStartPage::reload(std::function<void()> done) {
    const auto generation = ++stores_->generation;
    std::weak_ptr<BrowserStartPage> weak = weak_from_this();
    // Five sources (the other devices' tabs too when there are any); `done` once all have
    // answered, or at the deadline.
    auto remaining = std::make_shared<int>(sources_.refreshOtherDevices && stores_->otherDevicesRecents ? 5 : 4);
    auto finished = std::make_shared<bool>(false);
    // A countdown with an override. With 4 sources the first three answers leave 3, 2 and 1 and
    // return; the fourth reaches 0 and goes on. `finish(true)` skips the counting. Whichever comes
    // first sets `finished`, so a later answer or the deadline finds it set and returns.
    auto finish = [weak, remaining, finished, done, generation](bool all) {
        if (*finished || (!all && --*remaining > 0)) return;
        *finished = true;
        auto page = weak.lock();
        if (!page || page->stores_->generation != generation) return;
        auto now = page->content.get();
        now.loaded = true;
        page->content.set(std::move(now));
        if (done) done();
    };
    // The way this reload's answers reach the page. The copy is read, changed and set again
    // without a lock, so these updates must not run on two queues at once; the report's answer,
    // for one, hops to the main queue first.
    auto update = [weak, generation](const std::function<void(StartPageContent&)>& change) {
        auto page = weak.lock();
        if (!page || page->stores_->generation != generation) return;
        auto now = page->content.get();
        change(now);
        page->content.set(std::move(now));
    };
    // One second after the sources' own limit, so at 16 seconds. A source that gives up at 15 can
    // still be counted in the ordinary way, and this call is left for one that does not answer.
    outside::dispatch::Queue::main()->after(kSourceDeadline + std::chrono::seconds(1), [finish] { finish(true); });

    publishLayout();
    // Rewrites the list from the merged store. It can run twice in a reload: at once with what is
    // known, and again when the other devices' tabs were refreshed.
    auto takeRecents = [recents = stores_->recents, update] {
        update([&](StartPageContent& now) {
            now.recents.clear();
            for (const auto& item : recents->displayableRecentItems()) {
                if (now.recents.size() == kRecentsShown) break;
                now.recents.push_back({item->URL().absoluteString(), item->title().value_or(item->URL().absoluteString()),
                                       item->deviceLocationDescription().value_or("")});
            }
        });
    };
    // For You ranks the other devices' tabs as the refresh left them: it asks once that answered.
    auto askForYou = [profile = profile_, history = history_, sources = sources_, update, finish] {
        // A missing source still counts as answered; otherwise the reload would sit until the
        // deadline.
        if (!sources.forYou) return finish(false);
        sources.forYou(history, profile, [update, finish](std::vector<ForYouItem> items) {
            update([&](StartPageContent& now) { now.forYou = std::move(items); });
            finish(false);
        });
    };

    // The store takes the providers' items when told to, so this must come before `takeRecents`
    // for the latest pages to show.
    stores_->recents->ingestRecentItemsFromProvider(*stores_->historyRecents);
    if (auto others = stores_->otherDevicesRecents) {
        // The tabs known from last time are shown right away; the refresh below then brings newer
        // ones.
        stores_->recents->ingestRecentItemsFromProvider(*others);
        if (sources_.refreshOtherDevices)
            sources_.refreshOtherDevices([weak, others, takeRecents, finish, askForYou] {
                auto page = weak.lock();
                if (!page) return;
                page->stores_->recents->ingestRecentItemsFromProvider(*others);
                takeRecents();
                // Counting the refresh before asking For You cannot end the reload early, because
                // For You has a count of its own. If the other three have answered, 2 remain; the
                // refresh leaves 1 and For You brings 0.
                finish(false);
                askForYou();
            });
    }
    takeRecents();
    auto frequent = stores_->frequentlyVisited;
    // Works in two steps: the sites are published without icons, and the icons are added once they
    // are found, so a slow lookup does not hold back the list. It runs when the controller saves a
    // new choice, or directly when there is nothing to recompute.
    auto takeFrequent = [frequent, favicons = stores_->favicons, faviconRequests = sources_.faviconRequests, update, finish] {
        std::vector<std::string> urls;
        update([&](StartPageContent& now) {
            now.frequentlyVisited.clear();
            for (const auto& site : frequent->listed) {
                now.frequentlyVisited.push_back({site->address_, site->title_.empty() ? site->address_ : site->title_, std::nullopt});
                // Filled inside the update, so it stays empty when the update is dropped. An empty
                // list is still answered with an empty set of icons, and the source is counted
                // either way.
                urls.push_back(site->address_);
            }
        });
        auto show = [update, finish](SiteIcons icons) {
            // Icons are matched by address and not by position, since the list may have lost a
            // site through `hideSite` during the lookup.
            update([&](StartPageContent& now) {
                for (auto& site : now.frequentlyVisited)
                    if (auto found = icons.find(site.url); found != icons.end()) site.icon = found->second;
            });
            finish(false);
        };
        if (!faviconRequests) return lookUpSiteIcons(favicons, std::move(urls), show);
        faviconRequests([urls = std::move(urls), show](std::shared_ptr<KRTFaviconRequestsController> requests) {
            // Without addresses there are no icon callbacks, so nothing would bring the count
            // below to zero.
            if (urls.empty()) return show({});
            // The icons found so far and the number of answers still to come.
            auto gathering = std::make_shared<std::pair<SiteIcons, std::size_t>>(SiteIcons{}, urls.size());
            requestStoredIcons(*requests, urls, [gathering, show](const std::string& url, outside::imaging::ImagePtr icon) {
                if (auto bitmap = bitmapImageOf(icon)) gathering->first.emplace(url, std::move(*bitmap));
                if (--gathering->second == 0) show(std::move(gathering->first));
            });
        });
    };
    // Set before the recomputation starts, so that a save made during that call already reaches
    // this reload. It replaces the handler of the previous reload, whose generation is out of
    // date.
    frequent->onSaved = takeFrequent;
    // When no recomputation is needed there is no save to wait for, so the list kept from before
    // is used.
    if (!frequent->recomputeFrequentlyVisitedSitesIfNecessary()) takeFrequent();

    // The first reload shows what was fetched as the page opened; a later one reads anew.
    if (generation > 1 && sources_.discardPrivacyReport) sources_.discardPrivacyReport(profile_);
    const auto profile = profile_;
    const auto history = history_;
    const auto sources = sources_;
    // The block takes copies and not `this`, so the page can be closed while the report is being
    // read. It is queued after the discard above, so a later reload does not pick up the earlier
    // figures.
    outside::dispatch::Queue::global()->async([profile, history, sources, update, finish] {
        auto report = sources.privacyReport ? sources.privacyReport(profile, history) : outside::Result<PrivacyReportSummary>(startPageError(3, "no report"));
        outside::dispatch::Queue::main()->async([report = std::move(report), update, finish] {
            // Summary and banner change together. On failure both are emptied, and the view says
            // that the report is not available once the page counts as loaded.
            update([&](StartPageContent& now) {
                now.privacyReport = report ? std::optional<PrivacyReportSummary>(*report) : std::nullopt;
                now.privacyBanner = report ? KRTStartPageBanner::privacyReportBannerWithNumberOfTrackers(report->trackersPrevented, false, nullptr, nullptr)
                                           : nullptr;
            });
            finish(false);
        });
    });
    loadBackground(update, finish);
    // The counterpart of the call after the refresh: these conditions are the opposite of those
    // that start one, so For You is asked by one path or the other and not by both.
    if (!stores_->otherDevicesRecents || !sources_.refreshOtherDevices) askForYou();
}

// Reads the profile's background and hands the change to `update`, so the caller decides when an
// answer is too old: a reload passes its generation check, the others just need the page to exist.
// `finish` may be empty. The closure copies what it needs and does not hold the page.
void BrowserStartPage::loadBackground(std::function<void(const std::function<void(StartPageContent&)>&)> update, std::function<void(bool)> finish) {
    auto show = [update, finish, keeps = sources_.keepsBackground, profile = profile_](outside::Result<StartPageBackground> background) {
        // A failure clears the picture and leaves the reason in `backgroundProblem`; a success
        // empties that text, so an old problem does not linger.
        update([&](StartPageContent& now) {
            now.background = background ? bitmapImageOf(background->image) : std::nullopt;
            now.backgroundProblem = background ? std::string() : background.error().localizedDescription();
            // A picture the person chose, which the managers keep; the generated one is there to stay.
            now.keepsBackground = background && background->chosen && keeps && keeps(profile);
        });
        if (finish) finish(false);
    };
    // Goes through `show` like a real failure, so `finish` is still called and a reload's count
    // comes out right.
    if (!sources_.background) return show(startPageError(4, "no background"));
    sources_.background(profile_, kWindowWidth, kWindowHeight, show);
}

// The report is told of the page before the reload that reads it.
void BrowserStartPage::pageWasOpened(const std::shared_ptr<outside::webengine::WebView>& page) {
    if (sources_.privacyReportPage) sources_.privacyReportPage(profile_, page);
    if (sources_.pageTrackers)
        sources_.pageTrackers(profile_, page, [weak = weak_from_this()](std::vector<std::string> trackers) {
            auto self = weak.lock();
            if (!self) return;
            auto now = self->content.get();
            now.openPageTrackers = std::move(trackers);
            self->content.set(std::move(now));
        });
    reload();
}

// The address goes into the banned store first, and if that fails nothing on the page changes.
// After that the site is taken off the page directly, without a recomputation.
outside::Status BrowserStartPage::hideSite(const std::string& url) {
    if (auto banned = stores_->banned->addURLString(url); !banned) return banned;
    std::erase_if(stores_->frequentlyVisited->listed, [&](const auto& site) { return site->address_ == url; });
    auto now = content.get();
    std::erase_if(now.frequentlyVisited, [&](const StartPageSite& site) { return site.url == url; });
    content.set(std::move(now));
    return outside::Status::success();
}

// Shows a picture as a proposal; the current background stays until `keepOfferedBackground`. A
// failed offer also removes the previous one and puts the reason beside the choice. `done` is
// called even if the page has gone.
void BrowserStartPage::offerBackground(const std::filesystem::path& imageFile, std::function<void()> done) {
    auto show = [weak = weak_from_this(), done](outside::Result<OfferedStartPageBackground> offered) {
        if (auto page = weak.lock()) {
            auto now = page->content.get();
            now.offeredBackground = offered ? bitmapImageOf(offered->thumbnail) : std::nullopt;
            now.offeredBackgroundName = offered ? offered->name : std::string();
            now.backgroundChoiceProblem = offered ? std::string() : offered.error().localizedDescription();
            page->content.set(std::move(now));
        }
        if (done) done();
    };
    if (!sources_.offerBackground) return show(startPageError(5, "no background choice"));
    sources_.offerBackground(profile_, imageFile, show);
}

// The common end of keeping and removing a background. Success withdraws the offer and reads the
// background again, with `done` after that read. On failure the offer stays with the reason next
// to it, so the person can try again.
void BrowserStartPage::backgroundChanged(outside::Status status, std::function<void()> done) {
    auto now = content.get();
    if (status.ok()) {
        now.offeredBackground.reset();
        now.offeredBackgroundName.clear();
    }
    now.backgroundChoiceProblem = status.ok() ? std::string() : status.error().localizedDescription();
    content.set(std::move(now));
    if (!status.ok()) {
        if (done) done();
        return;
    }
    // The background the profile keeps now, read once the managers stored it.
    loadBackground(
        [weak = weak_from_this()](const std::function<void(StartPageContent&)>& change) {
            auto page = weak.lock();
            if (!page) return;
            auto now = page->content.get();
            change(now);
            page->content.set(std::move(now));
        },
        [done](bool) {
            if (done) done();
        });
}

void BrowserStartPage::keepOfferedBackground(std::function<void()> done) {
    auto show = [weak = weak_from_this(), done](outside::Status status) {
        if (auto page = weak.lock()) page->backgroundChanged(std::move(status), done);
    };
    // A missing source is reported as a failed choice, so the person sees the reason in the same
    // place.
    if (!sources_.keepOfferedBackground) return show(startPageError(5, "no background choice"));
    sources_.keepOfferedBackground(profile_, show);
}

void BrowserStartPage::removeBackground(std::function<void()> done) {
    auto show = [weak = weak_from_this(), done](outside::Status status) {
        if (auto page = weak.lock()) page->backgroundChanged(std::move(status), done);
    };
    if (!sources_.removeBackground) return show(startPageError(5, "no background choice"));
    sources_.removeBackground(profile_, show);
}

// The store is changed first and the lists are then read back from it, so the page shows what the
// section manager holds and not merely what was asked for.
void BrowserStartPage::setSectionShown(const std::string& identifier, bool shown) {
    stores_->sections->setSectionEnabled(identifier, shown);
    publishLayout();
}

// The window's content closure holds the page weakly, so the scene does not keep it alive; once
// the page is gone the window draws an empty element.
ui::Scene BrowserStartPage::scene() {
    std::weak_ptr<BrowserStartPage> weak = weak_from_this();
    return ui::Scene::WindowGroup("Start Page", "start-page", [weak] {
        auto page = weak.lock();
        return page ? ui::Element(BrowserStartPageView{page}) : ui::Element();
    });
}

// For `a.example` and `b.example` this gives "On the page you opened: a.example, b.example." An
// empty list has its own sentence, which tells a page without known trackers from one not looked
// at yet.
std::string startPageOpenPageTrackersText(const std::vector<std::string>& trackers) {
    if (trackers.empty()) return "No known trackers were met on the page you opened.";
    std::string text = "On the page you opened: ";
    for (std::size_t i = 0; i < trackers.size(); ++i) text += (i ? ", " : "") + trackers[i];
    return text + ".";
}

// Zero and negative counts share the sentence about no trackers. A count of 1 reads "1 tracker"
// and 2 reads "2 trackers".
std::string startPagePrivacyReportText(std::int64_t trackersPrevented) {
    if (trackersPrevented <= 0)
        return "In the last " + std::to_string(kPrivacyReportDays) + " days, Lumora has not needed to prevent any trackers from profiling you.";
    return "In the last " + std::to_string(kPrivacyReportDays) + " days, Lumora has prevented " + std::to_string(trackersPrevented) +
           (trackersPrevented == 1 ? " tracker" : " trackers") + " from profiling you.";
}

// Draws one snapshot of the content, and observing it is what brings a redraw after a change. The
// button actions hold the page weakly and look it up when pressed, so a press after the page is
// gone does nothing.
ui::Element BrowserStartPageView::body(ui::Context& cx) const {
    const auto now = ui::observe(cx, page->content);
    std::weak_ptr<BrowserStartPage> weak = page;
    // Makes the action for a button. The address is kept by value because the action runs long
    // after the snapshot it came from is gone.
    auto open = [weak](std::string url) {
        return [weak, url] {
            if (auto page = weak.lock()) page->openSite(url);
        };
    };
    auto header = [weak](const std::string& identifier) {
        return ui::HStack({ui::Text(KRTStartPageSectionIdentifierTitle(identifier)).font(ui::Font{ui::Font::Style::title2}), ui::Spacer(),
                           ui::Button(std::string("Hide Section"),
                                      [weak, identifier] {
                                          if (auto page = weak.lock()) page->setSectionShown(identifier, false);
                                      })
                               .accessibilityIdentifier("HideSection:" + identifier)},
                          8);
    };
    // Follows the order of the layout; hidden sections are not drawn here but turn into buttons
    // further down.
    std::vector<ui::Element> sections;
    for (const auto& identifier : now.sections) {
        std::vector<ui::Element> rows{header(identifier)};
        if (identifier == KRTStartPageSectionFrequentlyVisited) {
            std::vector<ui::Element> line;
            for (const auto& site : now.frequentlyVisited) {
                const std::string url = site.url;
                ui::Element icon = site.icon ? ui::Image(*site.icon).style("resizable", true).frame(32, 32) : ui::Image(std::string("globe")).frame(32, 32);
                line.push_back(ui::VStack({icon, ui::Button(site.title, open(site.url)).lineLimit(1).accessibilityIdentifier("FrequentSite:" + site.url),
                                           ui::Button(std::string("Hide"),
                                                      [weak, url] {
                                                          if (auto page = weak.lock()) (void)page->hideSite(url);
                                                      })
                                               .accessibilityIdentifier("HideFrequentSite:" + site.url)},
                                          4)
                                   .frame(160, std::nullopt));
                // Six sites fill a row. The exchange moves them out and leaves an empty vector for
                // the next row, where a plain move would leave its state unspecified. Eight sites
                // give a row of 6 and one of 2, the second added after the loop; six give one row
                // with nothing left over.
                if (line.size() == 6) rows.push_back(ui::HStack(std::exchange(line, {}), 12, ui::VerticalAlignment::top));
            }
            if (!line.empty()) rows.push_back(ui::HStack(std::move(line), 12, ui::VerticalAlignment::top));
            if (now.frequentlyVisited.empty()) rows.push_back(ui::Text(std::string("The sites you visit often appear here.")));
        } else if (identifier == KRTStartPageSectionResumeBrowsing) {
            for (const auto& recent : now.recents)
                rows.push_back(ui::HStack({ui::Button(recent.title, open(recent.url)).lineLimit(1).accessibilityIdentifier("Recent:" + recent.url),
                                           ui::Text(recent.place), ui::Spacer()},
                                          8));
            if (now.recents.empty()) rows.push_back(ui::Text(std::string("The pages you viewed lately appear here.")));
        } else if (identifier == KRTStartPageSectionPrivacyReport) {
            // Without a banner, `loaded` tells the two cases apart: before the reload has finished
            // the report may still come, and afterwards it is known to be missing.
            rows.push_back(now.privacyBanner ? ui::Text(startPagePrivacyReportText(now.privacyBanner->numberOfTrackers())).accessibilityIdentifier("PrivacyReportBanner")
                                             : ui::Text(std::string(now.loaded ? "The privacy report is not available." : "Loading…")));
            // An optional list: no line at all until the trackers of an opened page were reported,
            // and a line even when that report is empty.
            if (now.openPageTrackers)
                rows.push_back(ui::Text(startPageOpenPageTrackersText(*now.openPageTrackers)).accessibilityIdentifier("OpenPageTrackers"));
        } else if (identifier == KRTStartPageSectionSuggestions) {
            for (const auto& item : now.forYou)
                rows.push_back(ui::HStack({ui::Button(item.title, open(item.url)).lineLimit(1).accessibilityIdentifier("ForYou:" + item.url),
                                           ui::Text(item.reason), ui::Spacer()},
                                          8));
            for (const auto& link : now.sharedLinks)
                rows.push_back(ui::HStack({ui::Button(link.title, open(link.url)).lineLimit(1).accessibilityIdentifier("SharedLink:" + link.url),
                                           ui::Text(std::string("A shared link")), ui::Spacer()},
                                          8));
            // Both kinds of suggestion share this section, so the placeholder appears only when
            // neither has a row.
            if (now.forYou.empty() && now.sharedLinks.empty()) rows.push_back(ui::Text(std::string("Nothing to suggest yet.")));
        }
        sections.push_back(ui::VStack(std::move(rows), 8, ui::HorizontalAlignment::leading).padding(12).accessibilityIdentifier("Section:" + identifier));
    }
    std::vector<ui::Element> showAgain;
    for (const auto& identifier : now.hiddenSections)
        showAgain.push_back(ui::Button("Show " + KRTStartPageSectionIdentifierTitle(identifier),
                                       [weak, identifier] {
                                           if (auto page = weak.lock()) page->setSectionShown(identifier, true);
                                       })
                                .accessibilityIdentifier("ShowSection:" + identifier));
    // Tested before the spacer is added, so a page without hidden sections does not get an empty
    // padded row.
    if (!showAgain.empty()) {
        showAgain.push_back(ui::Spacer());
        sections.push_back(ui::HStack(std::move(showAgain), 8).padding(12));
    }
    sections.push_back(ui::Spacer());
    // The background: the picture offered, with its name, to keep; the kept one to remove.
    std::vector<ui::Element> choice;
    // The offer and the kept picture are separate: while a new picture is offered, the present one
    // can still be removed, and both buttons then stand in this row.
    if (now.offeredBackground) {
        choice.push_back(ui::Button(std::string("Use This Background"),
                                    [weak] {
                                        if (auto page = weak.lock()) page->keepOfferedBackground();
                                    })
                             .accessibilityIdentifier("KeepOfferedBackground"));
        choice.push_back(ui::Image(*now.offeredBackground).style("resizable", true).frame(120, 80).accessibilityIdentifier("OfferedBackground"));
        choice.push_back(ui::Text(now.offeredBackgroundName).accessibilityIdentifier("OfferedBackgroundName"));
    }
    if (now.keepsBackground)
        choice.push_back(ui::Button(std::string("Remove Background"),
                                    [weak] {
                                        if (auto page = weak.lock()) page->removeBackground();
                                    })
                             .accessibilityIdentifier("RemoveBackground"));
    if (!now.backgroundChoiceProblem.empty()) choice.push_back(ui::Text(now.backgroundChoiceProblem).accessibilityIdentifier("BackgroundChoiceProblem"));
    if (!choice.empty()) {
        choice.push_back(ui::Spacer());
        sections.push_back(ui::HStack(std::move(choice), 12).padding(12).accessibilityIdentifier("BackgroundChoice"));
    }
    ui::Frame fill;
    // The column takes the whole window and keeps its content at the top left, so the picture
    // drawn behind it covers the window and not just the area of the sections.
    fill.maxWidth = fill.maxHeight = ui::Frame::infinity;
    fill.alignment = {ui::HorizontalAlignment::leading, ui::VerticalAlignment::top};
    // The sections fit the window (each list is bounded), so they stand on the picture itself.
    ui::Element column = ui::HStack({ui::VStack(std::move(sections), 12, ui::HorizontalAlignment::leading).padding(24), ui::Spacer()}).frame(fill);
    // Both ways out carry the same identifier, so the page can be found with or without a picture.
    if (!now.background) return column.accessibilityIdentifier("StartPage");
    return column.background(ui::Image(*now.background).style("resizable", true)).accessibilityIdentifier("StartPage");
}

}  // namespace lumora::browser
