/*
 * Turns topics into a short list of suggested links. forYouRecommendations builds a mediator over
 * three sources (cloud tabs, links shared with the person, recent search results), asks it for
 * topics, then for ranked recommendations on them, and cuts the result to the caller's limit. The
 * cloud tab devices and the search results live in process-wide objects, so devices stored by
 * refreshBrowserCloudTabDevices are there for mediators made later. Both asynchronous operations
 * race a deadline through onceWithDeadline, so the caller hears once, on the main queue.
 */
#include "Hosts/Browser/BrowserForYou.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "Outside/Ambrel/AmbrelContextClient.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/LinkSharing/LinkSharing.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProxy.h"
#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Panemoor/ForYou/KRTForYouCloudTabsDataSource.h"
#include "Panemoor/ForYou/KRTForYouRecentFarscopeResultsManager.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediator.h"

namespace lumora::browser {

namespace {

using Recommendations = std::vector<KRTForYouLinkRecommendationPtr>;

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    // std::search finds an empty part at the start of any text, so without this check a topic with
    // no title would match every shared page.
    if (part.empty()) return false;
    // Takes unsigned char because tolower is undefined for the negative values a plain char may
    // hold. Bytes are folded one at a time, so in the default C locale letters outside ASCII must
    // match exactly. Word limits play no part: "cat" is found in "Education".
    auto lower = [](unsigned char c) { return char(std::tolower(c)); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Links people shared with the person: a shared page whose title (as the history knows it,
// else its host) contains a topic's title.
class SharedLinksDataSource : public KRTForYouRecommendationMediatorDataSource {
public:
    explicit SharedLinksDataSource(std::shared_ptr<KRTHistory> history) : history_(std::move(history)) {}

    void retrieveRecommendationsMatchingTopic(const KRTForYouTopic& topic, std::function<void(std::optional<Recommendations>)> completion) override {
        auto service = outside::linksharing::LinkSharingService::shared();
        if (!service) return completion(Recommendations{});
        auto center = outside::linksharing::HighlightCenter::make(service);
        // The callback captures `center` so that it lives until the highlights arrive. The topic's
        // title and source are taken now, as `topic` is a reference that may be gone by then.
        center->fetchHighlights([center, history = history_, title = topic.title(), topicSource = topic.source(),
                                 completion](outside::Result<std::vector<outside::linksharing::HighlightPtr>> highlights) {
            Recommendations found;
            // A failed fetch falls through to the completion with an empty list, so the caller is
            // still answered.
            if (highlights) {
                for (const auto& highlight : *highlights) {
                    auto item = history ? history->itemForURL(highlight->resourceURL) : nullptr;
                    std::string pageTitle = item ? item->title() : std::string();
                    // A page that the history lacks, or holds without a title, is matched by its
                    // host. Without a host the text stays empty and matches no topic.
                    if (pageTitle.empty()) pageTitle = highlight->resourceURL.host().value_or(std::string());
                    if (!containsIgnoringCase(pageTitle, title)) continue;
                    // Dated with the moment of this lookup; no time is read from the highlight.
                    auto recommendation = std::make_shared<KRTForYouLinkRecommendation>(
                        pageTitle, highlight->resourceURL, outside::dispatch::wallNow(),
                        KRTForYouLinkRecommendationSource::KRTForYouLinkRecommendationSourceFoundInMessages, topicSource);
                    recommendation->addOriginalQueries({title});
                    found.push_back(std::move(recommendation));
                }
            }
            completion(std::move(found));
        });
    }
    std::string className() const override { return "SharedLinksDataSource"; }

private:
    const std::shared_ptr<KRTHistory> history_;
};

// The mediator with the browser's sources. Recommendations fetch no images and no message
// metadata: nothing is asked of the network.
class BrowserForYouMediator : public KRTForYouRecommendationMediator {
public:
    // The sources are built once per mediator, and dataSources() hands out the same ones on each
    // call. The history is captured by the callback given to the base class, which keeps it alive.
    BrowserForYouMediator(std::shared_ptr<outside::ambrel::ContextClient> client, std::shared_ptr<KRTHistory> history)
        : KRTForYouRecommendationMediator(std::move(client), [history] { return history; }),
          sources_{KRTForYouCloudTabsDataSource::initWithTabStore(KRTCloudTabStore::storeWithDeviceProvider(browserCloudTabDevices(), kBrowserCloudTabsProfileIdentifier)),
                   std::make_shared<SharedLinksDataSource>(history), browserRecentSearchResults()} {}

    std::vector<KRTForYouRecommendationMediatorDataSourcePtr> dataSources() override { return sources_; }
    // Completes at once instead of doing nothing, so whoever waits for the callback can go on.
    void fetchImageForRecommendation(const KRTForYouLinkRecommendationPtr&, std::function<void()> completion) override { completion(); }
    void loadLinkglanceMetadataForMessageWithGUID(
        const std::string&, std::function<void(std::optional<std::string>, outside::imaging::ImagePtr, std::optional<outside::Error>)> completion) override {
        completion(std::nullopt, nullptr, std::nullopt);
    }

private:
    const std::vector<KRTForYouRecommendationMediatorDataSourcePtr> sources_;
};

// Calls `completion` once, on the main queue, with what came first: an answer or the deadline's.
template <typename T>
std::function<void(T)> onceWithDeadline(outside::dispatch::Duration deadline, T onDeadline, std::function<void(T)> completion) {
    // Shared by all copies of `finish`, the timer's included, and atomic because an answer may
    // come from another thread. exchange returns the old value: with a deadline of 5 s and an
    // answer after 2 s, the answer reads false and is posted, and the timer later reads true and
    // returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto finish = [done, completion = std::move(completion)](T value) {
        if (done->exchange(true)) return;
        outside::dispatch::Queue::main()->async([completion, value = std::move(value)]() mutable { completion(std::move(value)); });
    };
    // The timer's copy of `finish` keeps the completion and its captures alive until the deadline
    // fires, even when the answer came long before.
    outside::dispatch::Queue::main()->after(deadline, [finish, onDeadline]() mutable { finish(std::move(onDeadline)); });
    return finish;
}

}  // namespace

const std::shared_ptr<KRTForYouRecentFarscopeResultsManager>& browserRecentSearchResults() {
    // Built on first use and kept until the process ends, so results held in it outlast the
    // mediator of a single request.
    static const auto manager = std::make_shared<KRTForYouRecentFarscopeResultsManager>();
    return manager;
}

const std::shared_ptr<KRTCloudTabDeviceProvider>& browserCloudTabDevices() {
    static const std::shared_ptr<KRTCloudTabDeviceProvider> provider = KRTCloudTabDeviceProvider::make();
    return provider;
}

void refreshBrowserCloudTabDevices(outside::dispatch::Duration deadline, std::function<void(bool)> completion) {
    auto finish = onceWithDeadline<bool>(deadline, false, std::move(completion));
    // The answer arrives on the connection's thread; the devices are handed over on the main
    // queue, where the start page's recents read what their update rebuilds.
    KRTLumoraBookmarksSyncAgentProxy::sharedProxy()->getCloudTabDevicesWithCompletionHandler([finish](std::optional<outside::Value::Array> devices) {
        outside::dispatch::Queue::main()->async([finish, devices = std::move(devices)] {
            // No answer leaves the known devices as they are, while an empty array is an answer
            // and is passed on as a list of no devices. The devices are set before finish(true),
            // so the completion runs after the update. An answer that comes after the deadline is
            // still stored, though the caller was told false.
            if (!devices) return finish(false);
            browserCloudTabDevices()->setSyncedRemoteCloudTabDevices(kBrowserCloudTabsProfileIdentifier,
                                                                      KRTCloudTabDeviceProvider::devicesWithDictionaryRepresentations(*devices));
            finish(true);
        });
    });
}

void forYouRecommendations(const std::shared_ptr<KRTHistory>& history, const std::filesystem::path& profile, std::size_t limit,
                           outside::dispatch::Duration deadline, std::function<void(std::vector<ForYouItem>)> completion) {
    std::shared_ptr<KRTHistory> used = history;
    // A caller without an open history gets one opened from the profile folder for this request.
    // If that fails the answer is an empty list, the same as for no topics or a passed deadline,
    // so the caller cannot tell these apart.
    if (!used) {
        auto opened = KRTHistory::openInProfileFolder(profile);
        if (!opened) return outside::dispatch::Queue::main()->async([completion] { completion({}); });
        used = *opened;
    }
    // The context service of this machine knows no topics of its own: the topics come from the
    // history's tags and the named entities the device met.
    auto mediator = KRTForYouRecommendationMediator::make<BrowserForYouMediator>(
        std::make_shared<outside::ambrel::ContextClient>(std::vector<outside::ambrel::ContextClient::Topic>{}), used);
    // The answer holds the mediator until it is given (or the deadline passed).
    auto finish = onceWithDeadline<std::vector<ForYouItem>>(deadline, {}, [mediator, completion](std::vector<ForYouItem> items) { completion(std::move(items)); });
    mediator->updatedTopicsWithCompletionHandler([mediator, finish, limit](std::vector<KRTForYouTopic> topics) {
        // Without topics there is nothing to match, so the second step is skipped and the caller
        // need not wait for the deadline.
        if (topics.empty()) return finish({});
        mediator->updatedRecommendationsForTopics(std::move(topics), [finish, limit](std::optional<Recommendations> ranked) {
            std::vector<ForYouItem> items;
            // A missing result counts as an empty one. The ranking order is kept and the tail is
            // cut: with a limit of 3 and 8 ranked links the first 3 are returned, and a limit of 0
            // gives none.
            for (const auto& recommendation : ranked.value_or(Recommendations{})) {
                if (items.size() >= limit) break;
                items.push_back({recommendation->title(), recommendation->pageURL().absoluteString(), recommendation->footnote()});
            }
            finish(std::move(items));
        });
    });
}

}  // namespace lumora::browser
