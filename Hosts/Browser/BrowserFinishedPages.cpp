/*
 * Runs two strands of work for a finished http or https page: one finds, downloads and saves its
 * icon, the other has its text matched to a topic and the visit tagged. Both are chains of
 * callbacks that hop between queues and return to the main queue, where the shared state lives.
 * The counter running_ ties them together: each piece of work calls begin(), and exactly one end()
 * must follow on whichever branch it takes, since whenIdle waits for zero. A step that hands work
 * on either starts the next piece before ending its own or passes its count along.
 */
#include "Hosts/Browser/BrowserFinishedPages.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "Outside/Marrowin/Support/LumoraInjectedBundleURL.h"
#include "Outside/Ambrel/AmbrelContextClient.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/PageMetadata/KRTPageMetadataKeys.h"
#include "Outside/WebEngine/DataTask.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/ForYou/KRTHistoryContextController.h"
#include "Panemoor/Reader/KRTUIArticleFinder.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProvider.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequestsController.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"

namespace lumora::browser {

namespace {

// The page's first icon link (a rel token "icon"), resolved against the page; "" without one.
constexpr const char* kDeclaredIconScript =
    "(() => { for (const link of document.querySelectorAll('link[rel][href]'))"
    " if (link.relList.contains('icon') && /^https?:$/.test(new URL(link.href).protocol)) return link.href; return ''; })()";

// Gathers one download's bytes; `done` gets them, or nothing when the download failed or grew
// past the limit.
class IconDownload : public outside::webengine::DataTaskDelegate, public std::enable_shared_from_this<IconDownload> {
public:
    explicit IconDownload(std::function<void(std::optional<outside::Data>)> done) : done_(std::move(done)) {}

    // A download still running at `deadline` is cancelled, which completes it.
    void start(outside::webengine::WebView& view, const outside::URL& url, outside::dispatch::Duration deadline) {
        // The task is given a weak reference and the caller drops its own pointer after this call,
        // so self_ is what keeps the download alive. It has to be set before resume(), because
        // from then on the task may report back.
        task_ = view.dataTaskWithURL(url);
        task_->setDelegate(weak_from_this());
        self_ = shared_from_this();  // until the task completes
        task_->resume();
        outside::dispatch::Queue::main()->after(deadline, [weak = weak_from_this()] {
            // self_ is emptied on completion, so a timer that fires after a finished download
            // cancels nothing, even if something else still holds the object.
            auto download = weak.lock();
            if (download && download->self_ && download->task_) download->task_->cancel();
        });
    }
    void dataTaskDidReceiveData(outside::webengine::DataTask& task, const outside::Data& data) override {
        if (tooLarge_) return;
        // Checked before the bytes are copied, so bytes_ never grows past the limit. With
        // 1,048,576 bytes allowed, 1,000,000 held and 48,576 arriving are kept, while one byte
        // more cancels the download.
        if (bytes_.size() + data.size() > BrowserFinishedPages::kMaximumIconBytes) {
            // Set before the cancel, since the completion runs inside it and reads this flag to
            // discard the bytes already held.
            tooLarge_ = true;
            auto keep = shared_from_this();  // the cancel completes the download at once
            return task.cancel();
        }
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void dataTaskDidCompleteWithError(outside::webengine::DataTask&, const std::optional<outside::Error>& error) override {
        // Moving both members out breaks the cycle through self_ and releases what the callback
        // captured, while the local keeps the object alive until this call returns. An empty body
        // counts as a failure just as an error does, so the callback gets either nothing or at
        // least one byte.
        auto keep = std::move(self_);
        auto done = std::move(done_);
        if (error || tooLarge_ || bytes_.empty()) return done(std::nullopt);
        done(std::move(bytes_));
    }

private:
    std::function<void(std::optional<outside::Data>)> done_;
    outside::webengine::DataTaskPtr task_;
    // Set from start() until completion, so non-null also means that the download is still
    // running.
    std::shared_ptr<IconDownload> self_;
    outside::Data bytes_;
    bool tooLarge_ = false;
};

}  // namespace

// The text sampling of one tab: its fetcher samples the page the tab shows, and the sample tags
// the topic of the visit it was asked for. A visit the tab left before its sample came is not
// tagged.
class BrowserFinishedPages::TabTextSampler : public KRTPageContextDataFetcherDelegate {
public:
    // A visit waiting here carries one begin() of the pages; whoever takes it out must see to the
    // matching end().
    struct Visit {
        outside::URL page;
        std::string title;
    };

    TabTextSampler(std::weak_ptr<BrowserFinishedPages> pages, std::weak_ptr<outside::webengine::WebView> view, bool offscreen)
        : pages_(std::move(pages)), view_(std::move(view)), fetcher_(KRTPageContextDataFetcher::make(outside::UUID::random().uuidString())) {
        fetcher_->setWebView(view_);
        // Fixed when the tab's sampler is made: a later setTabsOffscreen affects just the tabs
        // first sampled after it.
        fetcher_->setOffscreenFetching(offscreen);
    }
    // The first call hands the fetcher its delegate (this sampler, which must be shared by then).
    void sample(std::shared_ptr<TabTextSampler> self, Visit visit) {
        fetcher_->setDelegate(self);
        // Overwrites a visit still pending without ending its count, so the caller has to call
        // dropPending() first, as sampleTab does.
        pending_ = std::move(visit);
        fetcher_->scheduleFetchingTextSamples();
    }
    // Compared through the weak pointer: once the tab is closed, lock() gives null and matches
    // nothing, so a new view allocated at the same address is not taken for the old one.
    bool isOf(const outside::webengine::WebView& view) const { return view_.lock().get() == &view; }
    bool tabIsGone() const { return view_.expired(); }
    // The visit still waiting for its sample, given up.
    bool dropPending() { return std::exchange(pending_, std::nullopt).has_value(); }

    // The tab only samples text; metadata is kept by fetchers of its own.
    void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string&, const std::optional<outside::Error>&) override {}
    // Pages with reader text are never scheduled (their topic is asked with the page's text).
    std::optional<bool> pageContextDataFetcherPageHasReaderText(KRTPageContextDataFetcher&) override { return false; }
    bool takesTextSamples() const override { return true; }
    std::shared_ptr<outside::webengine::WebView> webViewForPageContextDataFetcher(KRTPageContextDataFetcher&) override { return view_.lock(); }
    void pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& sample, const std::string& url,
                                                   const std::string& title) override {
        auto pages = pages_.lock();
        // A visit given up through dropPending() gets its end() from the caller, so a sample that
        // still arrives must leave the counter alone.
        if (!pages || !pending_) return;
        auto visit = std::move(*std::exchange(pending_, std::nullopt));
        auto sampled = outside::URL::parse(url);
        // The sample is of the page the tab shows now. If its address differs from the visit's,
        // the text would tag the wrong item, so the visit ends untagged; an address that cannot be
        // parsed is treated likewise.
        if (!sampled || *sampled != visit.page) return pages->end();
        // The title read with the sample wins; the one given when the page finished fills in when
        // that is empty. askTopic takes over the visit's count.
        pages->askTopic(visit.page, sample, title.empty() ? visit.title : title, false);
    }

private:
    std::weak_ptr<BrowserFinishedPages> pages_;
    std::weak_ptr<outside::webengine::WebView> view_;
    std::shared_ptr<KRTPageContextDataFetcher> fetcher_;
    // Empty while no visit waits. Taking it out with exchange lets a visit be settled once, either
    // by its sample or by dropPending().
    std::optional<Visit> pending_;
};

// The store is set up here and not in the constructor, because the weak reference needs an object
// that a shared pointer already owns.
std::shared_ptr<BrowserFinishedPages> BrowserFinishedPages::make(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history) {
    auto pages = std::make_shared<BrowserFinishedPages>(profile, std::move(history));
    pages->favicons_->setUpWithCompletionHandler([weak = std::weak_ptr<BrowserFinishedPages>(pages)] {
        outside::dispatch::Queue::main()->async([weak] {
            auto pages = weak.lock();
            if (!pages) return;
            // The flag goes up before the waiters run, so one that calls withIconStore again is
            // queued directly instead of joining a list that is not run again. Swapping the list
            // out also lets go of the strong references to this object that its entries hold.
            pages->iconStoreOpen_ = true;
            for (auto& waiter : std::exchange(pages->iconStoreWaiters_, {})) waiter();
        });
    });
    return pages;
}

// The initialisers rely on the order in which the header declares the members: faviconRequests_ is
// built from siteMetadata_ and must stay after it. The 32 by 32 size is the one requestStoredIcons
// asks for.
BrowserFinishedPages::BrowserFinishedPages(const std::filesystem::path& profile, std::shared_ptr<KRTHistory> history)
    : favicons_(KRTFaviconProvider::make(profile, "Favicons", {32, 32}, false)),
      siteMetadata_(KRTSiteMetadataManager::make(lumora_lumoraInjectedBundleURLString())),
      faviconRequests_(std::make_shared<KRTFaviconRequestsController>(siteMetadata_)),
      topics_(KRTHistoryContextController::initWithHistory(
          std::move(history), std::make_shared<outside::ambrel::ContextClient>(outside::ambrel::ContextClient::deviceTopics()))) {
    // faviconRequests_ works through the manager, so the provider has to be registered there for
    // such requests to reach the favicon store.
    siteMetadata_->registerSiteMetadataProvider(favicons_);
}

// Other schemes leave before begin(), so they add nothing to wait for. For an accepted page the
// icon and the topic each hold a count of their own, and neither waits for the other.
void BrowserFinishedPages::pageDidFinish(outside::webengine::WebView& view, const std::string& url, const std::string& title) {
    auto parsed = outside::URL::parse(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return;
    begin();
    view.evaluateJavaScript(kDeclaredIconScript, std::nullopt, nullptr,
                            [self = shared_from_this(), view = view.shared_from_this(), url](outside::Result<outside::Value> icon) {
                                // A failed script, a result that is not a string and an empty
                                // string all mean no icon. storeIcon raises the counter itself
                                // before the end() below lowers it (1, 2, 1 for the icon alone),
                                // so the page does not look finished between the two steps.
                                const std::string* iconURL = icon ? icon->asString() : nullptr;
                                if (iconURL && !iconURL->empty()) self->storeIcon(*view, url, *iconURL);
                                self->end();
                            });
    tagTopic(view, url, title);
}

void BrowserFinishedPages::storeIcon(outside::webengine::WebView& view, const std::string& pageURL, const std::string& iconURL) {
    auto page = outside::URL::parse(pageURL);
    auto icon = outside::URL::parse(iconURL);
    if (!page || !icon) return;
    // From here each branch must reach one end(): the icon is not wanted, the tab is gone, the
    // download gave nothing, the image is too large, or the save has answered.
    begin();
    auto self = shared_from_this();
    std::weak_ptr<outside::webengine::WebView> weakView = view.shared_from_this();
    // Answered on the provider's queue: whether this icon would be kept (it may link the page to
    // an icon stored already, and then nothing is downloaded).
    favicons_->shouldIconDataBeSavedForIconWithPageURL(page, page, icon, {0, 0}, false, [self, weakView, page, icon](bool save) {
        // running_ is a plain int without a lock, and the web view is used on the main queue, so
        // nothing is touched before this hop.
        outside::dispatch::Queue::main()->async([self, weakView, page, icon, save] {
            auto view = weakView.lock();
            if (!save || !view) return self->end();
            auto download = std::make_shared<IconDownload>([self, weakView, page, icon](std::optional<outside::Data> bytes) {
                KRTTouchIconFetchOperation::Limits limits;
                limits.maximumImageBytes = kMaximumIconBytes;
                if (!bytes || KRTTouchIconFetchOperation::imageIsTooLarge(*bytes, limits)) return self->end();
                // The bytes are read in the tab that showed the icon; a tab closed meanwhile
                // leaves it to a view the site metadata manager lends.
                self->favicons_->saveFaviconImageData(std::move(*bytes), weakView.lock(), icon, page, page, {0, 0}, false, [self] {
                    outside::dispatch::Queue::main()->async([self] { self->end(); });
                });
            });
            download->start(*view, *icon, self->iconDownloadDeadline_);
        });
    });
}

// The count raised here travels with the visit: askTopic ends it, or the sampler holds it until
// the sample comes or the visit is dropped.
void BrowserFinishedPages::tagTopic(outside::webengine::WebView& view, const std::string& url, const std::string& title) {
    auto page = outside::URL::parse(url);
    if (!page) return;
    begin();
    view.pageText([self = shared_from_this(), view = view.shared_from_this(), page = *page, title](outside::Result<std::string> text) {
        // Text that could not be read skips the page context but not the topic: the reader check
        // still runs, and askTopic may then get an empty text.
        if (text) self->keepPageContext(*view, *text);
        KRTUIArticleFinder::shared().determineAvailability(
            view, KRTUIReaderAvailabilityCheckReaderAvailability,
            [self, weakView = std::weak_ptr<outside::webengine::WebView>(view), page, title,
             text = text ? *text : std::string()](outside::Result<KRTReaderAvailabilityCheckResult> reader) {
                auto view = weakView.lock();
                // Tested before the view because this branch needs no tab: the text is already
                // read, so the topic is asked even if the tab has closed. Sampling does need the
                // tab, and without it the work ends here.
                if (reader && reader->readerAvailable()) return self->askTopic(page, text, title, true);
                if (!view) return self->end();
                self->sampleTab(*view, page, title);
            });
    });
}

// Takes over the count of the visit passed in. That count is held throughout, so the end() calls
// for older visits cannot bring running_ to zero and run idle waiters in the middle of the loop.
void BrowserFinishedPages::sampleTab(outside::webengine::WebView& view, const outside::URL& page, const std::string& title) {
    // A closed tab's visit waits no longer; neither does the visit a tab has left.
    for (auto it = tabSamplers_.begin(); it != tabSamplers_.end();) {
        if (!(*it)->tabIsGone()) {
            ++it;
            continue;
        }
        if ((*it)->dropPending()) end();
        it = tabSamplers_.erase(it);
    }
    auto found = std::find_if(tabSamplers_.begin(), tabSamplers_.end(), [&](const auto& sampler) { return sampler->isOf(view); });
    if (found == tabSamplers_.end()) found = tabSamplers_.insert(tabSamplers_.end(), std::make_shared<TabTextSampler>(weak_from_this(), view.weak_from_this(), tabsOffscreen_));
    // A tab has room for one pending visit. If page A still waits when page B is to be sampled in
    // the same tab, the two hold 2 counts; dropping A leaves 1, which B's sample will end.
    if ((*found)->dropPending()) end();
    (*found)->sample(*found, {page, title});
}

// Expects the caller to hold one count and ends it. The content of the answer is ignored; its
// arrival marks the point from which a task on the history's queue comes after the tag.
void BrowserFinishedPages::askTopic(const outside::URL& page, const std::string& text, const std::string& title, bool readerAvailable) {
    outside::Value::Dictionary metadata{{KRTPageMetadataTitleKey, outside::Value(title)}};
    // The controller asks the history to tag the item before it answers here; once the
    // history's queue has run past that, the tag is written.
    topics_->contextForPageURL(page, text, KRTHistoryContextController::rawTextContentType, std::move(metadata), false, readerAvailable,
                               [self = shared_from_this()](auto) {
                                   self->topics_->history()->historyQueue()->async(
                                       [self] { outside::dispatch::Queue::main()->async([self] { self->end(); }); });
                               });
}

// Holds a count apart from the topic's, as the two finish independently.
void BrowserFinishedPages::keepPageContext(outside::webengine::WebView& view, const std::string& text) {
    begin();
    auto fetcher = KRTPageContextDataFetcher::make(outside::UUID::random().uuidString());
    fetcher->setWebView(view.shared_from_this());
    fetcher->setDelegate(weak_from_this());
    // Listed before the fetch starts, because the list owns the fetcher and is how the finish
    // callback finds it. A fetcher missing from it would get no end(), and the counter would stay
    // above zero.
    pageContextFetchers_.push_back(fetcher);
    fetcher->fetchAndStoreMetadataForWebView(view.shared_from_this(), text);
}

void BrowserFinishedPages::pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher& fetcher, const std::string&,
                                                                   const std::optional<outside::Error>&) {
    // Looked up by address and erased once handled, so a second report from the same fetcher finds
    // nothing and does not lower the counter again.
    auto found = std::find_if(pageContextFetchers_.begin(), pageContextFetchers_.end(), [&](const auto& kept) { return kept.get() == &fetcher; });
    if (found == pageContextFetchers_.end()) return;
    // The fetcher is the caller: it goes once its call has returned.
    outside::dispatch::Queue::main()->async([kept = std::move(*found)] {});
    // The pointer was moved into the queued task above, so this removes an empty slot and does not
    // destroy the fetcher.
    pageContextFetchers_.erase(found);
    end();
}

void BrowserFinishedPages::end() {
    if (--running_ > 0) return;
    // Moved out first, because a waiter may call whenIdle again and add to idleWaiters_ while the
    // loop runs. The waiters run inside the end() that reached zero.
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

void BrowserFinishedPages::whenIdle(outside::dispatch::Duration deadline, std::function<void()> done) {
    // Queued even when nothing is running, so `done` does not run before whenIdle returns.
    if (running_ == 0) return outside::dispatch::Queue::main()->async(std::move(done));
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto call = [once] {
        // The idle list and the timer both hold this call. Whichever comes first takes the
        // function out and leaves null, so the other does nothing. After a deadline the spent
        // entry stays in idleWaiters_ until the counter next reaches zero.
        if (auto done = std::exchange(*once, nullptr)) done();
    };
    idleWaiters_.push_back(call);
    outside::dispatch::Queue::main()->after(deadline, call);
}

void BrowserFinishedPages::withIconStore(std::function<void(std::shared_ptr<KRTFaviconProviderPersistenceController>)> use) {
    // The closure owns this object, so a request made before the store is open keeps the pages
    // alive until it is answered.
    auto give = [self = shared_from_this(), use = std::move(use)] { use(self->favicons_->persistenceController()); };
    if (iconStoreOpen_) return outside::dispatch::Queue::main()->async(std::move(give));
    iconStoreWaiters_.push_back(std::move(give));
}

void BrowserFinishedPages::withFaviconRequests(std::function<void(std::shared_ptr<KRTFaviconRequestsController>)> use) {
    // Just the wait for the open store is wanted here, so the persistence controller it brings is
    // ignored.
    withIconStore([requests = faviconRequests_, use = std::move(use)](auto) { use(requests); });
}

void requestStoredIcons(KRTFaviconRequestsController& requests, const std::vector<std::string>& urls,
                        std::function<void(const std::string& url, outside::imaging::ImagePtr icon)> each) {
    // A token of its own for every ask, so that one asked again meanwhile does not cancel it.
    static std::atomic<std::uint64_t> asks = 0;
    // One number serves the whole call and the address tells its entries apart: tokens of the
    // first call start with 1, those of the next with 2, even for the same pages.
    const std::string ask = std::to_string(++asks);
    for (const auto& url : urls)
        requests.registerOneTimeRequestForURLString(url, ask + " " + url, false, {32, 32}, false,
                                                    [each, url](outside::imaging::ImagePtr icon, bool) { each(url, std::move(icon)); });
}

// Passes straight through without looking at running_, so icons still downloading are not waited
// for. A caller that wants them included goes through whenIdle first.
void BrowserFinishedPages::savePendingChanges() { favicons_->savePendingChangesBeforeTermination(); }

}  // namespace lumora::browser
