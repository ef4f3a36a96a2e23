// The object behind the start page's For You section: gathers topics, asks every data source
// and Found In for recommendations (5 s at most; later answers are dropped), drops banned
// sites, ranks what is left, fills in Messages titles and images (3 s at most), and hands the
// list to the browser. It also keeps the page the user is continuing from another device,
// records votes to see less of a source and site bans, and turns stored dictionaries back into
// recommendations.
//
// The browser subclasses it for the data sources and the two image hooks. Make it with
// std::make_shared: callbacks hold it weakly. Work of a retrieval runs on its serial queue
// "com.zantic.Velloway.KRTForYouRecommendationMediator.<class>.<address>.internalQueue"; topics
// are delivered on the main queue; the device-activity suggestion changes on the main queue.
// Nothing here sends the history anywhere.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Ambrel/AmbrelContextClient.h"
#include "Outside/Base/MemoryCache.h"
#include "Outside/Desktop/ActivityContinuation.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Subscription.h"
#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"
#include "Panemoor/ForYou/KRTForYouRecommendationMediatorDataSource.h"
#include "Panemoor/ForYou/KRTForYouTopic.h"

class KRTHistory;
class KRTForYouDataSourceWeightManager;
class KRTForYouPerSitePreferenceManager;
class KRTForYouTopicManager;
class KRTFoundInRecommendationManager;

inline constexpr const char* KRTForYouRecommendationMediatorDidUpdateRelaywiseApplicationNotification =
    "KRTForYouRecommendationMediatorDidUpdateRelaywiseApplicationNotification";

class KRTForYouRecommendationMediator : public std::enable_shared_from_this<KRTForYouRecommendationMediator>,
                                        private outside::desktop::BestAppSuggestionManagerDelegate {
public:
    using HistoryProvider = std::function<std::shared_ptr<KRTHistory>()>;
    using Recommendations = std::vector<KRTForYouLinkRecommendationPtr>;

    // Topic, retrieval and Messages time-outs.
    static constexpr auto kTopicsTimeout = std::chrono::seconds(5);
    static constexpr auto kRecommendationsTimeout = std::chrono::seconds(5);
    static constexpr auto kMessagesMetadataTimeout = std::chrono::seconds(3);

    // Makes a mediator (or one of its subclasses) and then starts listening for the page continued
    // from another device. The listener holds the mediator weakly, so listening begins only once a
    // shared pointer owns it; make mediators this way.
    template <typename Mediator = KRTForYouRecommendationMediator, typename... Args>
    static std::shared_ptr<Mediator> make(Args&&... args) {
        auto mediator = std::make_shared<Mediator>(std::forward<Args>(args)...);
        mediator->_beginListeningForRelaywiseActivity();
        return mediator;
    }

    // The history provider is asked every time the history is needed.
    KRTForYouRecommendationMediator(std::shared_ptr<outside::ambrel::ContextClient> contextClient, HistoryProvider historyProvider);
    ~KRTForYouRecommendationMediator() override;
    KRTForYouRecommendationMediator(const KRTForYouRecommendationMediator&) = delete;
    KRTForYouRecommendationMediator& operator=(const KRTForYouRecommendationMediator&) = delete;

    // The three newest topics of the history's tags and the named entities, on the main queue;
    // an empty list at once, on the caller's thread, while local suggestions are off.
    void updatedTopicsWithCompletionHandler(std::function<void(std::vector<KRTForYouTopic>)> completion);
    // At most ten recommendations, ranked, without banned sites and empty titles, on the
    // internal queue; none when the per-site preference store failed.
    void updatedRecommendationsForTopics(std::vector<KRTForYouTopic> topics, std::function<void(std::optional<Recommendations>)> completion);

    void banURLsOfSameDomainAsURL(const outside::URL& url, bool postingChangeNotificationWhenDone = true);
    void downvoteSource(KRTForYouLinkRecommendationSource source, bool postingChangeNotificationWhenDone = true);

    // The page the user is continuing from another device, or none; on the service's queue.
    void retrieveRelaywiseRecommendationWithCompletionHandler(std::function<void(KRTForYouLinkRecommendationPtr)> completion);
    void bestAppSuggestionChanged(const std::optional<outside::desktop::BestAppSuggestion>& suggestion) override;
    void _createAppSuggestionsManagerIfNecessary();
    void _beginListeningForRelaywiseActivity();
    void _endListeningForRelaywiseActivity();

    void beginListeningForURLSuggestionChanges();
    void stopListeningForURLSuggestionChanges();
    void _retrieveFoundInRecommendationsWithCompletionHandler(std::function<void(std::optional<Recommendations>)> completion);

    // None when a required key is missing or invalid. Images arrive later, announced by
    // KRTForYouRecommendationMediatorDidUpdateImageForItemNotification.
    KRTForYouLinkRecommendationPtr recommendationFromDictionary(const outside::Value::Dictionary& dictionary);
    outside::Value::Dictionary analyticsMetadataForRecommendation(const KRTForYouLinkRecommendation& recommendation) const;
    void obtainMessagesImagesWherePossibleForRecommendations(Recommendations recommendations, std::function<void()> completion);
    void _fetchImagesForRecommendations(const Recommendations& recommendations, const std::shared_ptr<outside::dispatch::Group>& group);

    // Hooks of the browser's subclass. The base has no data sources, and its image hooks never
    // call their completions (a retrieval then ends through its time-outs).
    virtual std::vector<KRTForYouRecommendationMediatorDataSourcePtr> dataSources() { return {}; }
    virtual void fetchImageForRecommendation(const KRTForYouLinkRecommendationPtr& recommendation, std::function<void()> completion);
    virtual void loadLinkglanceMetadataForMessageWithGUID(
        const std::string& guid,
        std::function<void(std::optional<std::string> title, outside::imaging::ImagePtr image, std::optional<outside::Error> error)> completion);

    // The image when it is larger than 57 points both ways, else none.
    static outside::imaging::ImagePtr imageValidForPresentation(const outside::imaging::ImagePtr& image);
    // One topic per title (the newer one; blended when it came later), newest first, three.
    static std::vector<KRTForYouTopic> _adjustedTopicsWithTopics(std::vector<KRTForYouTopic> topics);

    // A score from 0 to 1: the source's weight times the recency of the last sighting, lowered
    // for a site's front page and raised for several matching topics and a visit in the last
    // 180 days. Pure but for the current time.
    static double scoreForRecommendation(const KRTForYouLinkRecommendation& recommendation, const KRTForYouDataSourceWeightManager& weightManager,
                                         const std::map<std::string, outside::Date>& simplifiedURLStringToLastVisitedDateMap);
    // The final list of one retrieval: recently visited pages out (unless suppressed), one per
    // page, stale ones out, best first, three per source and ten in all.
    static void _rankRecommendationsInPlace(Recommendations& recommendations, const std::shared_ptr<KRTHistory>& history,
                                            const KRTForYouDataSourceWeightManager& weightManager, bool suppressHistoryDeduplication);
    // Analytics titles; "unspecified" outside the enumerations.
    static std::string _titleForRecommendationSource(KRTForYouLinkRecommendationSource source);
    static std::string _titleForRecommendationTopicSource(KRTForYouTopicSource source);

protected:
    const outside::dispatch::QueuePtr& internalQueue() const { return internalQueue_; }

private:
    KRTForYouDataSourceWeightManager& _dataSourceWeightManager();
    void _createPreferenceManagerIfNecessary();
    void finishRetrieval(std::optional<Recommendations> allowed, std::function<void(std::optional<Recommendations>)> completion);

    std::mutex mutex_;
    // Made on first use and kept; guarded by mutex_.
    std::shared_ptr<KRTForYouTopicManager> topicManager_;
    std::unique_ptr<KRTForYouDataSourceWeightManager> dataSourceWeightManager_;
    std::shared_ptr<KRTForYouPerSitePreferenceManager> perSitePreferenceManager_;
    std::unique_ptr<outside::desktop::BestAppSuggestionManager> appSuggestionManager_;
    // The latest suggestion of web browsing; written on the main queue, guarded by mutex_.
    std::optional<outside::desktop::BestAppSuggestion> currentAppSuggestion_;
    // Messages GUIDs whose metadata request is under way; guarded by mutex_.
    std::set<std::string> requestsInProgressBySourceID_;

    const std::shared_ptr<KRTFoundInRecommendationManager> foundInManager_;
    const outside::dispatch::QueuePtr internalQueue_;
    // Titles and images already loaded for Messages links, by GUID.
    outside::MemoryCache<std::string, std::pair<std::optional<std::string>, outside::imaging::ImagePtr>> messagesMetadataCache_;
    const std::shared_ptr<outside::ambrel::ContextClient> contextClient_;
    const HistoryProvider historyProvider_;
    outside::Subscription foundInSubscription_;
};
