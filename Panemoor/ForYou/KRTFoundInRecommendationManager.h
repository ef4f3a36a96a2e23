// The For You links found in the user's apps: a calendar event's link from ten minutes before
// the event until it ends, a reminder's link within an hour of its due time. Asks the found-in
// suggestion service for the links of the recent past and of today, keeps the timely ones as
// recommendations, and tells the mediator when the service's links change.
//
// Requests start on the manager's serial queue "com.zantic.Lumora.FoundInRecommendationManager.internalQueue";
// answers are converted on the service's queue and delivered on the manager's queue. Change
// notifications are posted on the main queue. Make it with make(): callbacks hold it weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Desktop/FoundInSuggestionService.h"
#include "Outside/Dispatch/Queue.h"
#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"

class KRTContactStoreManager;

inline constexpr const char* KRTFoundInRecommendationManagerDidUpdateSuggestionsNotification =
    "KRTFoundInRecommendationManagerDidUpdateSuggestionsNotification";

enum class KRTFoundInSource : std::uint64_t { none = 0, messages = 1, calendar = 2, reminders = 3 };

class KRTFoundInRecommendationManager : public std::enable_shared_from_this<KRTFoundInRecommendationManager> {
public:
    using Completion = std::function<void(std::optional<std::vector<KRTForYouLinkRecommendationPtr>>)>;
    using ContactStoreProvider = std::function<std::shared_ptr<KRTContactStoreManager>()>;

    static std::shared_ptr<KRTFoundInRecommendationManager> make();
    ~KRTFoundInRecommendationManager();

    void beginListeningForURLSuggestionChanges();
    void stopListeningForURLSuggestionChanges();

    // The timely links, delivered on the manager's queue; none when the service failed.
    void recentRecommendationsWithCompletionHandler(Completion completion);
    // The same, delivered on the thread the service answers on.
    void _recentURLRecommendationsWithCompletionHandler(Completion completion);

    static std::vector<KRTForYouLinkRecommendationPtr> _linkRecommendationsFromSGSuggestions(
        const std::vector<outside::desktop::FoundInURLSuggestion>& suggestions, const ContactStoreProvider& contactStoreProvider);
    static KRTFoundInSource foundInSourceFromBundleIdentifier(const std::string& bundleIdentifier);
    static bool isBundleIdentifierFromCalendar(const std::string& bundleIdentifier);
    static bool isBundleIdentifierFromMessages(const std::string& bundleIdentifier);
    // The document date when there is one, else the received date.
    static std::optional<outside::Date> bestDateForSuggestion(const outside::desktop::FoundInURLSuggestion& suggestion);

    void _createInternalQueueIfNecessary();

private:
    KRTFoundInRecommendationManager() = default;

    std::mutex mutex_;
    std::shared_ptr<outside::desktop::FoundInSuggestionService> suggestionsService_;  // made on the first request
    outside::dispatch::QueuePtr internalQueue_;                                       // made on first use
    std::uint64_t changeNotificationToken_ = 0;                                        // 0 while not listening
};
