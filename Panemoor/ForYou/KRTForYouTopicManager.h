// Makes the For You topics: the topic tags of the recent browsing history, and the named
// entities the on-device personalization service ranks for the last hour and a half.
//
// History topics are asked of the history at most once every 20 seconds; a request within that
// window is answered at once, on the caller's thread, with the last answer. They arrive on the
// history's queue and are published (kept and handed to the caller) on the main queue; an empty
// answer comes on the history's queue as none. Named entities are queried on the manager's serial
// queue ("com.zantic.Lumora.ForYouTopicManager.internalQueue") and answered there.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "Outside/Ambrel/AmbrelContextClient.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Vessary/VessaryNamedEntities.h"
#include "Panemoor/ForYou/KRTForYouTopic.h"
#include "Panemoor/ForYou/KRTRecentHistoryTopicTagController.h"

class KRTForYouTopicManager : public std::enable_shared_from_this<KRTForYouTopicManager> {
public:
    using TopicsCompletion = std::function<void(std::optional<std::vector<KRTForYouTopic>>)>;

    inline static constexpr double ambrelTopicsReuseInterval = 20;
    inline static constexpr std::uint64_t maximumNumberOfAmbrelTopics = 10;
    inline static constexpr double vessaryLookBackInterval = 5400;
    inline static constexpr std::uint64_t vessaryEntityLimit = 3;
    inline static constexpr std::size_t minimumVessaryNameLength = 5;
    // Category numbers of the personalization service.
    static const std::set<std::int64_t>& vessaryCategories();

    static std::shared_ptr<KRTForYouTopicManager> initWithHistory(std::shared_ptr<KRTHistory> history,
                                                                  std::shared_ptr<outside::ambrel::ContextClient> contextClient);

    // The completion is required.
    void ambrelTopicsWithCompletionHandler(TopicsCompletion completionHandler);
    // The completion may be left out.
    void vessaryNamedEntitiesWithCompletionHandler(TopicsCompletion completionHandler = nullptr);

    void _createInternalQueueIfNecessary();

    KRTForYouTopicManager(std::shared_ptr<KRTHistory> history, std::shared_ptr<outside::ambrel::ContextClient> contextClient);

private:
    std::mutex mutex_;
    // Guarded by mutex_.
    std::unique_ptr<KRTRecentHistoryTopicTagController> historyTopicTagController_;
    outside::dispatch::QueuePtr internalQueue_;
    outside::Date lastAmbrelRequestDate_ = KRTForYouTopic::distantPast;
    std::optional<std::vector<KRTForYouTopic>> mostRecentUserVisibleTopics_;
    // Internal queue only.
    std::optional<outside::vessary::NamedEntityStore> namedEntityStore_;

    const std::shared_ptr<KRTHistory> history_;
    const std::shared_ptr<outside::ambrel::ContextClient> contextClient_;
};
