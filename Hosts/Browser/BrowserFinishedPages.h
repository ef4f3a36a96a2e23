// What the browser host keeps of each page the engine finished loading, beside its visit: the
// site's icon in the profile's favicon store (`Favicons.db`, as `--site-info` stores it) and the
// page's topic as a tag on its history item, which the start page's suggestions are matched by.
//
// The icon is the one the page declares (its first icon link): it is downloaded for the page
// through the engine, at most kMaximumIconBytes and refused before decoding when its header
// declares too many pixels, and saved through the favicon provider, which keeps it only when
// it is better than the page's stored icon. Nothing else is fetched. The topic is asked of the
// device's context service through the history context controller, which tags the visited
// item; the page's text never leaves the device. The text it is asked with is the tab's text
// sample: each tab has a page context data fetcher that samples the upper middle of the page
// it shows, 2 seconds after the page finished and again while the page is short of text (the
// sample is what page context and embeddings are made from). A page the reader can show has
// reader text, and is not sampled: its topic is asked with the page's whole text. With the
// page clustering experiment on, the page's context (its link metadata, structured data and
// that text) is kept too, by a page context data fetcher of the page, under the user's caches.
//
// Main queue only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextDataFetcher.h"

class KRTHistory;
class KRTFaviconProvider;
class KRTFaviconProviderPersistenceController;
class KRTFaviconRequestsController;
class KRTSiteMetadataManager;
class KRTHistoryContextController;
namespace outside::webengine {
class WebView;
}

namespace lumora::browser {

// Hands the browser's favicon requests to a caller (main queue) once the store is open.
using FaviconRequestsAccess = std::function<void(std::function<void(std::shared_ptr<KRTFaviconRequestsController>)>)>;

// The stored icons of the pages `urls`, asked of `requests` as one-time requests of 32 by 32
// points without a default icon; `each` runs on the main queue once for every URL, with its
// icon or none. Nothing is fetched.
void requestStoredIcons(KRTFaviconRequestsController& requests, const std::vector<std::string>& urls,
                        std::function<void(const std::string& url, outside::imaging::ImagePtr icon)> each);

class BrowserFinishedPages : public std::enable_shared_from_this<BrowserFinishedPages>, public KRTPageContextDataFetcherDelegate {
public:
    static constexpr std::size_t kMaximumIconBytes = std::size_t{1} << 20;

    static std::shared_ptr<BrowserFinishedPages> make(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history);

    // Keeps the icon and the topic of the page `view` shows, recorded in the history as `url`
    // (the visit is recorded first, on the history's queue).
    void pageDidFinish(outside::webengine::WebView& view, const std::string& url, const std::string& title);
    // `done` runs on the main queue once no page's work is running, or at `deadline`.
    void whenIdle(outside::dispatch::Duration deadline, std::function<void()> done);
    // Writes what the favicon store still holds in memory; at the browser's end.
    void savePendingChanges();
    // The favicon store these pages write, given to `use` on the main queue once it is open: the
    // one store of the profile's icons while the browser runs (it holds the file for itself).
    void withIconStore(std::function<void(std::shared_ptr<KRTFaviconProviderPersistenceController>)> use);
    // How long an icon's download may take; one still running then is given up (10 s unless
    // set).
    void setIconDownloadDeadline(outside::dispatch::Duration deadline) { iconDownloadDeadline_ = deadline; }
    // Whether the tabs' pages are drawn nowhere (a headless run): their samples are then taken at
    // once, however short, as the fetcher samples a page kept off screen.
    void setTabsOffscreen(bool offscreen) { tabsOffscreen_ = offscreen; }
    // The icons of these pages for the host's interface (the start page, the completion list),
    // asked of the provider through the site metadata manager: given to `use` on the main queue
    // once the store is open.
    void withFaviconRequests(std::function<void(std::shared_ptr<KRTFaviconRequestsController>)> use);
    // Its provider, and the manager it answers through, for the host's other favicon requests.
    const std::shared_ptr<KRTFaviconProvider>& favicons() const { return favicons_; }
    const std::shared_ptr<KRTSiteMetadataManager>& siteMetadataManager() const { return siteMetadata_; }

    BrowserFinishedPages(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history);

    // KRTPageContextDataFetcherDelegate: a page's context is kept (or was not to be).
    void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher& fetcher, const std::string& url,
                                                 const std::optional<outside::Error>& error) override;

private:
    class TabTextSampler;

    void keepPageContext(outside::webengine::WebView& view, const std::string& text);
    void storeIcon(outside::webengine::WebView& view, const std::string& pageURL, const std::string& iconURL);
    void tagTopic(outside::webengine::WebView& view, const std::string& url, const std::string& title);
    // Asks the tab's fetcher for a text sample of the page `view` now shows (the visit `page`),
    // and tags the visit's topic with it once it comes.
    void sampleTab(outside::webengine::WebView& view, const outside::URL& page, const std::string& title);
    void askTopic(const outside::URL& page, const std::string& text, const std::string& title, bool readerAvailable);
    void begin() { ++running_; }
    void end();

    const std::shared_ptr<KRTFaviconProvider> favicons_;
    const std::shared_ptr<KRTSiteMetadataManager> siteMetadata_;
    const std::shared_ptr<KRTFaviconRequestsController> faviconRequests_;
    const std::shared_ptr<KRTHistoryContextController> topics_;
    outside::dispatch::Duration iconDownloadDeadline_ = std::chrono::seconds(10);
    int running_ = 0;
    bool tabsOffscreen_ = false;
    std::vector<std::function<void()>> idleWaiters_;
    bool iconStoreOpen_ = false;
    std::vector<std::function<void()>> iconStoreWaiters_;
    // One per page whose context is being kept, until it finishes.
    std::vector<std::shared_ptr<KRTPageContextDataFetcher>> pageContextFetchers_;
    // One per tab (web view) still open.
    std::vector<std::shared_ptr<TabTextSampler>> tabSamplers_;
};

}  // namespace lumora::browser
