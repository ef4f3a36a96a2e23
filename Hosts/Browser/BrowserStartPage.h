// The browser's start page: what the "Start Page" window shows for one profile, and the
// person's changes to it.
//
// Sections come in the profile's stored layout (the start page section manager over the
// profile's record in its tab collection, "TabCollection.db" in the profile folder), each shown
// only while it is on: frequently visited sites (the frequently visited sites controller over
// the profile's history, their icons from the profile's favicon store), recently viewed pages
// (the recents store, over the profile's latest visits and the other devices' tabs), the
// privacy report, the suggestions (the For You recommendations, then the links people shared
// with the person, through the page's start page suggestions manager), and the background
// behind them. Hiding a site
// bans its URL in the profile ("FrequentlyVisitedSitesBannedURLs.plist"), so it stays hidden
// after a restart.
//
// The sources are read off the main queue (each with its deadline) and the page's content is
// published on the main queue. Main queue only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Hosts/Browser/BrowserFinishedPages.h"
#include "Hosts/Browser/BrowserForYou.h"
#include "Hosts/Browser/BrowserPrivacyReport.h"
#include "Hosts/Browser/BrowserStartPageBackground.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Scene.h"
#include "Outside/UI/UI.h"

class KRTCloudTabDeviceProvider;
class KRTHistory;
class KRTStartPageBanner;
class KRTStartPageSectionManager;
class KRTStartPageSuggestionsProvider;
class KRTFrequentlyVisitedSitesBannedURLStore;
class KRTFaviconProviderPersistenceController;
class QNTabGroupManager;

namespace lumora::browser {

struct StartPageSite {
    std::string url;
    std::string title;
    std::optional<outside::ui::BitmapImage> icon;
    bool operator==(const StartPageSite&) const = default;
};

struct StartPageRecent {
    std::string url;
    std::string title;
    // Where it was viewed ("on This Computer").
    std::string place;
    bool operator==(const StartPageRecent&) const = default;
};

// What the start page shows now.
struct StartPageContent {
    // The identifiers of the sections shown, in the layout's order.
    std::vector<std::string> sections;
    // Those the person turned off, which the page offers to show again.
    std::vector<std::string> hiddenSections;
    std::vector<StartPageSite> frequentlyVisited;
    std::vector<StartPageRecent> recents;
    std::optional<PrivacyReportSummary> privacyReport;
    // The privacy report section's banner, with the number of trackers prevented.
    std::shared_ptr<KRTStartPageBanner> privacyBanner;
    // The known trackers of the page the person opened beside the start page (none before one
    // loaded).
    std::optional<std::vector<std::string>> openPageTrackers;
    std::vector<ForYouItem> forYou;
    // The links people shared with the person, as the suggestions manager joins them (only
    // while the shared links source is on in the layout).
    std::vector<StartPageSite> sharedLinks;
    std::optional<outside::ui::BitmapImage> background;
    // Why the background could not be shown, when it could not.
    std::string backgroundProblem;
    // Whether the profile keeps a picture the person chose, which the page offers to remove.
    bool keepsBackground = false;
    // The picture offered as the background and not kept yet: its thumbnail and name.
    std::optional<outside::ui::BitmapImage> offeredBackground;
    std::string offeredBackgroundName;
    // Why the last offer, keeping or removal failed, when it did.
    std::string backgroundChoiceProblem;
    bool loaded = false;
    static bool sameBanner(const std::shared_ptr<KRTStartPageBanner>& a, const std::shared_ptr<KRTStartPageBanner>& b);
    friend bool operator==(const StartPageContent& a, const StartPageContent& b) {
        const auto sameItems = [](const std::vector<ForYouItem>& x, const std::vector<ForYouItem>& y) {
            return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                              [](const ForYouItem& p, const ForYouItem& q) { return p.title == q.title && p.url == q.url && p.reason == q.reason; });
        };
        return a.sections == b.sections && a.hiddenSections == b.hiddenSections && a.frequentlyVisited == b.frequentlyVisited &&
               a.recents == b.recents && a.privacyReport == b.privacyReport && sameBanner(a.privacyBanner, b.privacyBanner) && a.openPageTrackers == b.openPageTrackers && sameItems(a.forYou, b.forYou) && a.sharedLinks == b.sharedLinks && a.background == b.background &&
               a.backgroundProblem == b.backgroundProblem && a.keepsBackground == b.keepsBackground &&
               a.offeredBackground == b.offeredBackground && a.offeredBackgroundName == b.offeredBackgroundName &&
               a.backgroundChoiceProblem == b.backgroundChoiceProblem && a.loaded == b.loaded;
    }
};

// Where the start page reads what the profile's other stores know.
struct StartPageSources {
    // The profile's privacy report (read off the main queue), fetched ahead as the page opens
    // (`prefetchPrivacyReport`); a reload after the first discards what was fetched
    // (`discardPrivacyReport`) and reads it anew.
    std::function<outside::Result<PrivacyReportSummary>(const std::filesystem::path& profile, const std::shared_ptr<KRTHistory>&)> privacyReport;
    std::function<void(const std::filesystem::path& profile, const std::shared_ptr<KRTHistory>&)> prefetchPrivacyReport;
    std::function<void(const std::filesystem::path& profile)> discardPrivacyReport;
    // The page the person opened beside the start page joins the profile's report.
    std::function<void(const std::filesystem::path& profile, const std::shared_ptr<outside::webengine::WebView>& page)> privacyReportPage;
    // The known trackers of that page (answered on the main queue).
    std::function<void(const std::filesystem::path& profile, const std::shared_ptr<outside::webengine::WebView>& page,
                       std::function<void(std::vector<std::string>)>)>
        pageTrackers;
    std::function<void(const std::shared_ptr<KRTHistory>&, const std::filesystem::path& profile, std::function<void(std::vector<ForYouItem>)>)>
        forYou;
    // A provider of the shared links for one page (asked once as the page opens; main queue);
    // none: the page shows none. The browser's pages share the process's highlight manager,
    // each through a proxy of one broadcaster.
    std::function<std::shared_ptr<KRTStartPageSuggestionsProvider>()> sharedLinks;
    // The background for a window of the size (answered on the main queue).
    std::function<void(const std::filesystem::path& profile, int width, int height, std::function<void(outside::Result<StartPageBackground>)>)>
        background;
    // Keeps the picture the person chose as the profile's background, or says why not (on the
    // main queue).
    std::function<void(const std::filesystem::path& profile, const std::filesystem::path& imageFile, std::function<void(outside::Status)>)>
        chooseBackground;
    // Offers a picture as the profile's background (its thumbnail and name, on the main queue),
    // keeps the offered one, or removes the kept one (each answered on the main queue), and
    // tells whether the profile keeps one.
    std::function<void(const std::filesystem::path& profile, const std::filesystem::path& imageFile,
                       std::function<void(outside::Result<OfferedStartPageBackground>)>)>
        offerBackground;
    std::function<void(const std::filesystem::path& profile, std::function<void(outside::Status)>)> keepOfferedBackground;
    std::function<void(const std::filesystem::path& profile, std::function<void(outside::Status)>)> removeBackground;
    std::function<bool(const std::filesystem::path& profile)> keepsBackground;
    // Tells (main queue) each time the profile's background changed, until the subscription ends.
    std::function<outside::Subscription(const std::filesystem::path& profile, std::function<void()> changed)> watchBackground;
    // The profile's tab groups and profiles, shared with the background managers; without it
    // the page opens the profile's "TabCollection.db" itself.
    std::function<std::shared_ptr<QNTabGroupManager>(const std::filesystem::path& profile)> tabGroups;
    // The other devices' open tabs (the recents show them beside this profile's visits), and
    // how to bring them up to date: the completion runs on the main queue.
    std::shared_ptr<KRTCloudTabDeviceProvider> otherDevices;
    std::string otherDevicesProfile;
    std::function<void(std::function<void()>)> refreshOtherDevices;
    // The favicon requests of the store the browser writes while it runs, given (main queue)
    // once it is open; the sites' icons are asked for there. Without it the page reads the
    // profile's store itself.
    FaviconRequestsAccess faviconRequests;
    // The browser's own, for the start page of `owner` (the profile's own page by default):
    // its background is the owner's.
    static StartPageSources host(const StartPageOwner& owner = {});
};

class BrowserStartPage : public std::enable_shared_from_this<BrowserStartPage> {
public:
    static constexpr int kWindowWidth = 1100;
    static constexpr int kWindowHeight = 760;

    static outside::Result<std::shared_ptr<BrowserStartPage>> open(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history,
                                                                   StartPageSources sources = StartPageSources::host());
    ~BrowserStartPage();

    outside::Observable<StartPageContent> content;

    // Reads every shown section again; `done` runs on the main queue once all have answered or
    // their deadline passed.
    void reload(std::function<void()> done = {});
    // A page the person opened loaded: its own loads join the privacy report, the privacy
    // section lists its known trackers, and the page reads its sections again.
    void pageWasOpened(const std::shared_ptr<outside::webengine::WebView>& page);
    // Bans the site's URL in the profile and takes it off the page.
    outside::Status hideSite(const std::string& url);
    // Offers the picture as the background: the page shows its thumbnail and name until it is
    // kept, and the manager's refusal when it has one. `done` (main queue) once answered.
    void offerBackground(const std::filesystem::path& imageFile, std::function<void()> done = {});
    // Keeps the offered picture, or removes the kept background; the page shows what the
    // profile keeps then. `done` (main queue) once answered.
    void keepOfferedBackground(std::function<void()> done = {});
    void removeBackground(std::function<void()> done = {});
    // Turns a section of the layout on or off (stored in the profile's layout).
    void setSectionShown(const std::string& identifier, bool shown);
    // The person chose a site: the host opens it.
    std::function<void(const std::string& url)> onOpenSite;
    void openSite(const std::string& url) {
        if (onOpenSite) onOpenSite(url);
    }

    // The "Start Page" window.
    outside::ui::Scene scene();

    struct Stores;

private:
    BrowserStartPage(std::filesystem::path profile, std::shared_ptr<KRTHistory> history, StartPageSources sources, std::unique_ptr<Stores> stores);
    void publishLayout();
    // The suggestions manager's shared links, as the page shows them.
    void publishSharedLinks();
    // Shows the background the sources answer; `finish` (when given) once it is shown.
    void loadBackground(std::function<void(const std::function<void(StartPageContent&)>&)> update, std::function<void(bool)> finish);
    // What a keeping or a removal leaves the page: no offer, and the refusal when there is one;
    // after a success, the background the profile keeps then.
    void backgroundChanged(outside::Status status, std::function<void()> done);

    const std::filesystem::path profile_;
    const std::shared_ptr<KRTHistory> history_;
    const StartPageSources sources_;
    std::unique_ptr<Stores> stores_;
};

// The page itself; the window's renderer and the tests' inspector draw the same view.
struct BrowserStartPageView {
    std::shared_ptr<BrowserStartPage> page;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// "In the last 30 days, Lumora has prevented 12 trackers from profiling you." and the like: the
// privacy report banner's line.
std::string startPagePrivacyReportText(std::int64_t trackersPrevented);
// "On the page you opened: trackmill.localhost, adsquare.localhost." and the like.
std::string startPageOpenPageTrackersText(const std::vector<std::string>& trackers);

}  // namespace lumora::browser
