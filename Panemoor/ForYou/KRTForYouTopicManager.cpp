/*
 * Supplies topics from two places: tags of the recent history, loaded through a controller and
 * reused for a short time, and named entities, queried afresh on a serial queue. The mutex covers
 * the controller, the queue, the request date and the kept topics, and is released before a
 * completion runs, so a completion may call the manager again. Pending work holds the manager
 * strongly, so it lives until the answer is delivered.
 */
#include "Panemoor/ForYou/KRTForYouTopicManager.h"

#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Panemoor/ForYou/_KRTForYouTopicsLog.h"

using outside::log::Pub;

const std::set<std::int64_t>& KRTForYouTopicManager::vessaryCategories() {
    static const std::set<std::int64_t> categories{2, 3, 5, 6, 7, 11};
    return categories;
}

// The manager has to be owned by a shared pointer, because both requests call shared_from_this,
// which throws otherwise.
std::shared_ptr<KRTForYouTopicManager> KRTForYouTopicManager::initWithHistory(
    std::shared_ptr<KRTHistory> history, std::shared_ptr<outside::ambrel::ContextClient> contextClient) {
    return std::make_shared<KRTForYouTopicManager>(std::move(history), std::move(contextClient));
}

KRTForYouTopicManager::KRTForYouTopicManager(std::shared_ptr<KRTHistory> history,
                                             std::shared_ptr<outside::ambrel::ContextClient> contextClient)
    : history_(std::move(history)), contextClient_(std::move(contextClient)) {}

void KRTForYouTopicManager::ambrelTopicsWithCompletionHandler(TopicsCompletion completionHandler) {
    const outside::Date now = outside::dispatch::wallNow();
    std::unique_lock lock(mutex_);
    // The difference is negative for a request in the past. After 5 s it is -5, which is not below
    // -20, so the kept topics are reused and the log says +15 s; after 25 s it is -25 and a new
    // load starts. The initial distant past makes the first request load.
    const double sinceLastRequest = lastAmbrelRequestDate_.secondsSince(now);
    if (sinceLastRequest >= -ambrelTopicsReuseInterval) {
        // This is the last published list, so it is none as long as no load has delivered topics.
        auto topics = mostRecentUserVisibleTopics_;
        lock.unlock();
        completionHandler(std::move(topics));
        forYouTopicsLog().info("Using cached Ambrel topics (and will for +{}s)",
                               {Pub(std::to_string(ambrelTopicsReuseInterval + sinceLastRequest))});
        return;
    }
    if (!historyTopicTagController_) {
        historyTopicTagController_ = std::make_unique<KRTRecentHistoryTopicTagController>(history_);
        historyTopicTagController_->setMaximumNumberOfTopics(maximumNumberOfAmbrelTopics);
    }
    // The date is set before the load starts, so that requests arriving meanwhile don't start
    // another. A load that fails or finds nothing uses up the interval too.
    lastAmbrelRequestDate_ = now;
    // The controller is never replaced once made, so the reference stays valid after the unlock.
    const KRTRecentHistoryTopicTagController& controller = *historyTopicTagController_;
    lock.unlock();
    controller.loadTopicsWithCompletionHandler(
        [self = shared_from_this(), completionHandler = std::move(completionHandler)](
            std::vector<KRTHistoryTag> tags, std::optional<outside::Error> error) mutable {
            // An empty answer leaves the previously kept topics in place. It is logged only when
            // an error came with it.
            if (tags.empty()) {
                if (error)
                    forYouTopicsLog().error("Could not load Ambrel topics with error: {}",
                                            {Pub(lumora_privacyPreservingDescription(*error))});
                completionHandler(std::nullopt);
                return;
            }
            std::vector<KRTForYouTopic> topics;
            for (const KRTHistoryTag& tag : tags) {
                // A tag without history items, or whose first item has no visit date, gets the
                // distant past and so counts as the oldest.
                const auto visited = tag.historyItems.empty() ? std::nullopt : tag.historyItems.front()->lastVisitedDate();
                topics.emplace_back(tag.title, tag.identifier, visited.value_or(KRTForYouTopic::distantPast), KRTForYouTopicSource::KRTForYouTopicSourceAmbrel);
            }
            outside::dispatch::Queue::main()->async(
                [self, topics = std::move(topics), completionHandler = std::move(completionHandler)] {
                    {
                        // The topics are stored before the completion runs, so a request made from
                        // it can already reuse them. The inner scope frees the lock first, since
                        // locking this mutex twice on one thread would deadlock.
                        std::lock_guard lock(self->mutex_);
                        self->mostRecentUserVisibleTopics_ = topics;
                    }
                    completionHandler(topics);
                });
        });
}

void KRTForYouTopicManager::_createInternalQueueIfNecessary() {
    std::lock_guard lock(mutex_);
    if (!internalQueue_)
        internalQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Lumora.ForYouTopicManager.internalQueue");
}

void KRTForYouTopicManager::vessaryNamedEntitiesWithCompletionHandler(TopicsCompletion completionHandler) {
    _createInternalQueueIfNecessary();
    outside::dispatch::QueuePtr queue;
    {
        std::lock_guard lock(mutex_);
        queue = internalQueue_;
    }
    queue->async([self = shared_from_this(), completionHandler = std::move(completionHandler)] {
        // The store is touched only in blocks on this serial queue, so it needs no lock.
        if (!self->namedEntityStore_) self->namedEntityStore_.emplace();
        const outside::vessary::NamedEntityQuery query{
            outside::dispatch::wallNow().addingSeconds(-vessaryLookBackInterval), vessaryEntityLimit, vessaryCategories()};
        auto ranked = self->namedEntityStore_->rankedNamedEntitiesWithQuery(query);
        if (!ranked) {
            forYouTopicsLog().error("Failed to get Vessary named entities: {}",
                                    {Pub(lumora_privacyPreservingDescription(ranked.error()))});
            if (completionHandler) completionHandler(std::nullopt);
            return;
        }
        std::vector<KRTForYouTopic> topics;
        for (const auto& entity : *ranked) {
            const std::string& name = entity.item.name;
            std::size_t characters = 0;
            // Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx). "Café" has
            // five bytes but four characters and is dropped, while "Paris" has five and stays.
            for (char byte : name) characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
            if (characters < minimumVessaryNameLength) continue;
            topics.emplace_back(name, name, KRTForYouTopic::distantPast, KRTForYouTopicSource::KRTForYouTopicSourceVessary);
        }
        // When the query works but every name is too short, the answer is an empty list; none is
        // kept for a failed query.
        if (completionHandler) completionHandler(std::move(topics));
    });
}
