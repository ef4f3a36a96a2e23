/*
 * Gathers topics and link recommendations from several asynchronous providers and hands each
 * caller one finished list. A retrieval collects the answers of the data sources and of the Found
 * In manager under one dispatch group with a time limit, then filters them by site preference,
 * ranks them, fills in titles and images for Messages items and drops those still without a title.
 * The later stages run on the internal serial queue, while notifications caused by bans, images
 * and device activity go out from the main queue. Lazily made managers, the current app suggestion
 * and the set of running requests share mutex_, which is not recursive, so helpers that lock it
 * must be called without it. Asynchronous work holds the mediator weakly, so it has to be owned by
 * a shared_ptr.
 */
#include "Panemoor/ForYou/KRTForYouRecommendationMediator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Contacts/KRTContactStoreManager.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTDispatchGroupNotifyWithTimeout.h"
#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Velloway/ForYou/KRTForYouConstants.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/PageMetadata/KRTPageMetadataKeys.h"
#include "Panemoor/ForYou/KRTForYouDataSourceWeightManager.h"
#include "Panemoor/ForYou/KRTForYouPerSitePreferenceManager.h"
#include "Panemoor/ForYou/KRTForYouRanking.h"
#include "Panemoor/ForYou/KRTForYouTopicManager.h"
#include "Panemoor/ForYou/KRTFoundInRecommendationManager.h"
#include "Panemoor/ForYou/_KRTForYouSupport.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTImageFetchingURLSessionTaskManager.h"

using outside::log::Pub;
using Source = KRTForYouLinkRecommendationSource;
using outside::desktop::ActivityContinuationService;

namespace {

constexpr double kMinimumPresentableSide = 57;
constexpr std::size_t kTopicsKept = 3;
constexpr double kActivityFetchTimeout = 5;

// The object's address goes into the label so that the queues of two mediators alive at once can
// be told apart in logs and debuggers.
std::string queueLabel(const void* address) {
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", address);
    return std::string("com.zantic.Velloway.KRTForYouRecommendationMediator.KRTForYouRecommendationMediator.") + pointer + ".internalQueue";
}

// A completion the hooks promise to call once, made safe against a second call.
std::function<void()> once(std::function<void()> work) {
    // The flag sits behind a shared_ptr because std::function may be copied: all copies then share
    // one flag, and the first call through any of them uses it up. The atomic exchange settles a
    // race between two threads, so just one of them runs the work.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, work = std::move(work)] {
        if (!called->exchange(true)) work();
    };
}

// An integer from 0 to `maximum` under `key`: a missing value (or one of another type) counts
// as 0; a number that is not such an integer gives none.
std::optional<std::uint64_t> enumerationValue(const outside::Value::Dictionary& dictionary, std::string_view key, std::uint64_t maximum) {
    // With a maximum of 7, a stored 3 gives 3 and a missing key gives 0, while 8, -1 and 2.5 give
    // none. NaN passes both range tests but differs from its own floor, so it gives none too. The
    // cast below therefore sees whole numbers within range only.
    auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->second.isNumber()) return 0;
    const double value = it->second.asDouble().value_or(-1);
    if (value < 0 || value > static_cast<double>(maximum) || std::floor(value) != value) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// Goes through the main queue whatever thread the caller is on. The block holds the
// recommendation, so it stays alive until the observers have seen it.
void postImageUpdate(const KRTForYouLinkRecommendationPtr& recommendation) {
    outside::dispatch::Queue::main()->async([recommendation] {
        outside::Notification notification{KRTForYouRecommendationMediatorDidUpdateImageForItemNotification};
        notification.objects.emplace(KRTForYouRecommendationMediatorRecommendationKey, recommendation);
        outside::NotificationCenter::defaultCenter().post(std::move(notification));
    });
}

// What one gathering shares between its answers and its time-out: the list, guarded by the
// mutex, and the flags that say who answered and whether the time-out came first.
template <typename Item>
struct Gathered {
    // Also held by the final callback while it sets timedOut and reads the list, so that no answer
    // can change the list in between. What firstDone and secondDone stand for is up to the
    // gathering: Ambrel and Vessary for topics, while for recommendations firstDone belongs to
    // Found In.
    std::mutex mutex;
    std::vector<Item> items;
    std::atomic<bool> firstDone{false};
    std::atomic<bool> secondDone{false};
    std::atomic<bool> timedOut{false};

    void append(const std::vector<Item>& more) {
        std::lock_guard lock(mutex);
        // The test has to be made under the lock. An answer is then either wholly in the list
        // before the final callback reads it, or dropped as a whole after a time-out.
        if (!timedOut.load(std::memory_order_acquire)) items.insert(items.end(), more.begin(), more.end());
    }
};

}  // namespace

// The Found In manager is made in the initialiser list because the subscription below listens to
// that one object as the sender.
KRTForYouRecommendationMediator::KRTForYouRecommendationMediator(std::shared_ptr<outside::ambrel::ContextClient> contextClient,
                                                                 HistoryProvider historyProvider)
    : foundInManager_(KRTFoundInRecommendationManager::make()),
      internalQueue_(outside::dispatch::Queue::makeSerial(queueLabel(this))),
      contextClient_(std::move(contextClient)),
      historyProvider_(std::move(historyProvider)) {
    // weak_from_this() gives nothing yet inside a constructor, so the observer captures the bare
    // this. That holds only because the destructor cancels the subscription. A change in Found In
    // is passed on as a content change of the mediator itself.
    foundInSubscription_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTFoundInRecommendationManagerDidUpdateSuggestionsNotification, foundInManager_.get(), nullptr,
        [this](const outside::Notification&) { outside::NotificationCenter::defaultCenter().post(KRTForYouRecommendationMediatorContentDidChangeNotification, this); });
}

KRTForYouRecommendationMediator::~KRTForYouRecommendationMediator() {
    // The suggestion manager keeps this object as its delegate, so it is detached and stopped
    // before the members are destroyed.
    _endListeningForRelaywiseActivity();
    foundInSubscription_.cancel();
}

// MARK: - Topics

void KRTForYouRecommendationMediator::updatedTopicsWithCompletionHandler(std::function<void(std::vector<KRTForYouTopic>)> completion) {
    // With the feature off, the completion runs at once on the caller's thread with an empty list;
    // otherwise it runs later on the main queue. Callers have to cope with both.
    if (!KRTSharedFeatureAvailability::areLocalQuillaSuggestionsEnabled()) {
        if (completion) completion({});
        return;
    }
    std::shared_ptr<KRTForYouTopicManager> manager;
    {
        std::lock_guard lock(mutex_);
        // The history provider is called with mutex_ held, so it must not call back into a
        // mediator method that takes the same lock. The history is asked for once, when the topic
        // manager is first made.
        if (!topicManager_) topicManager_ = KRTForYouTopicManager::initWithHistory(historyProvider_ ? historyProvider_() : nullptr, contextClient_);
        manager = topicManager_;
    }
    auto group = outside::dispatch::Group::make();
    auto gathered = std::make_shared<Gathered<KRTForYouTopic>>();

    // One provider's answer: marks it done, keeps its topics unless the time-out came first.
    auto answerOf = [group, gathered](std::atomic<bool> Gathered<KRTForYouTopic>::*done, const char* provider) {
        // Runs while the argument is being built, thus before the provider is even called. A
        // provider that answers at once on the same thread still finds its enter made, and both
        // enters precede the wait below.
        group->enter();
        return [group, gathered, done, provider](std::optional<std::vector<KRTForYouTopic>> topics) {
            ((*gathered).*done).store(true, std::memory_order_release);
            // None and an empty list are treated alike: the provider counts as done, adds nothing
            // and still leaves the group.
            if (topics && !topics->empty()) {
                gathered->append(*topics);
                foryou::startPageLog().info("Obtained {} {} topics.", {Pub(topics->size()), Pub(provider)});
            }
            group->leave();
        };
    };
    manager->ambrelTopicsWithCompletionHandler(answerOf(&Gathered<KRTForYouTopic>::firstDone, "Ambrel"));
    manager->vessaryNamedEntitiesWithCompletionHandler(answerOf(&Gathered<KRTForYouTopic>::secondDone, "Vessary"));
    KRTDispatchGroupNotifyWithTimeout(group, outside::dispatch::Queue::main(), kTopicsTimeout, [gathered, completion](bool timedOut) {
        // Held until the completion returns, so a late answer waits here and then finds timedOut
        // set. On a time-out the caller still gets whatever topics had arrived, and the log names
        // the provider that had not answered.
        std::lock_guard lock(gathered->mutex);
        if (!completion) return;
        if (timedOut) {
            if (!gathered->firstDone.load(std::memory_order_acquire)) foryou::startPageLog().error("Timed out while obtaining Ambrel topics");
            if (!gathered->secondDone.load(std::memory_order_acquire)) foryou::startPageLog().error("Timed out while obtaining Vessary topics");
            gathered->timedOut.store(true, std::memory_order_release);
        }
        completion(_adjustedTopicsWithTopics(gathered->items));
    });
}

// Merges topics of equal title, sorts them newest first and keeps at most three. Given A of day 1,
// B of day 2 and A of day 3, the second A replaces the first in its slot and is marked blended, so
// the result is A of day 3, then B. Fewer than two topics need no merging and come back untouched.
std::vector<KRTForYouTopic> KRTForYouRecommendationMediator::_adjustedTopicsWithTopics(std::vector<KRTForYouTopic> topics) {
    if (topics.size() < 2) return topics;
    std::vector<KRTForYouTopic> kept;
    std::map<std::string, std::size_t> byTitle;
    for (auto& topic : topics) {
        // The map remembers the title's index in kept. Emplace leaves an existing entry alone, so
        // for a repeated title it->second points at the topic kept so far. Replacing that slot in
        // place keeps the other indexes right.
        auto [it, added] = byTitle.emplace(topic.title(), kept.size());
        if (added) {
            kept.push_back(std::move(topic));
        } else if (topic.relevancyDate() > kept[it->second].relevancyDate()) {
            // Only a strictly newer duplicate gets here. An older one, or one of the same date, is
            // dropped, and the kept topic then retains its own source.
            topic.setSource(KRTForYouTopicSource::KRTForYouTopicSourceBlended);
            kept[it->second] = std::move(topic);
        }
    }
    // Being stable, the sort leaves topics of equal date in the order in which they were gathered,
    // which also decides who survives the cut to three.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.relevancyDate() > b.relevancyDate(); });
    if (kept.size() > kTopicsKept) kept.erase(kept.begin() + kTopicsKept, kept.end());
    return kept;
}

// MARK: - Retrieval

void KRTForYouRecommendationMediator::updatedRecommendationsForTopics(std::vector<KRTForYouTopic> topics,
                                                                      std::function<void(std::optional<Recommendations>)> completion) {
    auto group = outside::dispatch::Group::make();
    auto collected = std::make_shared<Gathered<KRTForYouLinkRecommendationPtr>>();
    std::weak_ptr<KRTForYouRecommendationMediator> weak = weak_from_this();

    for (const auto& dataSource : dataSources()) {
        if (!dataSource) continue;
        // Entered before the source is asked, since it may answer before the call returns. The
        // source has to call its handler exactly once: a missing call holds the group until the
        // time-out, and a second would leave it once too often.
        group->enter();
        dataSource->recommendationsWithTopics(topics, [weak, group, collected, name = dataSource->className()](Recommendations answer) {
            if (!answer.empty()) collected->append(answer);
            foryou::startPageLog().info("Retrieved {} link recommendations from {}", {Pub(answer.size()), Pub(name)});
            // The image fetches enter the same group and must do so before the leave below.
            // Otherwise the count could fall to zero and the list go out before the images were
            // waited for.
            if (auto self = weak.lock()) self->_fetchImagesForRecommendations(answer, group);
            group->leave();
        });
    }

    group->enter();
    // One Found In retrieval runs at a time: its interval has the exclusive identifier.
    foryou::startPageLog().signpostIntervalBegin(outside::log::kSignpostIDExclusive, foryou::kRetrieveRecommendationsInterval,
                                                 "KRTFoundInRecommendationManager");
    _retrieveFoundInRecommendationsWithCompletionHandler([weak, group, collected](std::optional<Recommendations> answer) {
        collected->firstDone.store(true, std::memory_order_release);
        if (answer) {
            collected->append(*answer);
            if (auto self = weak.lock()) self->_fetchImagesForRecommendations(*answer, group);
        }
        group->leave();
        foryou::startPageLog().signpostIntervalEnd(outside::log::kSignpostIDExclusive, foryou::kRetrieveRecommendationsInterval,
                                                   foryou::kRetrieveRecommendationsEndMessage);
    });

    KRTDispatchGroupNotifyWithTimeout(group, internalQueue_, kRecommendationsTimeout, [weak, collected, completion](bool timedOut) {
        // Stays locked while the items are handed to the preference manager. Locks are nested in
        // this order, gathering first and mutex_ second, so code holding mutex_ must not go on to
        // take a gathering's mutex.
        std::lock_guard lock(collected->mutex);
        if (!completion) return;
        if (timedOut) {
            if (collected->firstDone.load(std::memory_order_acquire)) {
                foryou::startPageLog().error("Timed out while obtaining recommendations");
            } else {
                foryou::startPageLog().error("Timed out while obtaining recommendations from Found In");
            }
            collected->timedOut.store(true, std::memory_order_release);
        }
        // An empty list means that nothing was found. None is kept for a retrieval that could not
        // be finished, because the mediator is gone or the preference filter gave none.
        if (collected->items.empty()) return completion(Recommendations{});
        auto self = weak.lock();
        if (!self) return completion(std::nullopt);
        self->_createPreferenceManagerIfNecessary();
        std::shared_ptr<KRTForYouPerSitePreferenceManager> preferences;
        {
            std::lock_guard selfLock(self->mutex_);
            preferences = self->perSitePreferenceManager_;
        }
        preferences->allowedForYouRecommendationsFromRecommendations(collected->items, [weak, queue = self->internalQueue_,
                                                                                        completion](std::optional<Recommendations> allowed) {
            // The filter may answer on another thread, so the rest is sent back to the internal
            // queue. The queue is captured by itself, which lets the completion still be called
            // when the mediator has gone.
            queue->async([weak, allowed = std::move(allowed), completion] {
                auto self = weak.lock();
                if (!self) return completion(std::nullopt);
                self->finishRetrieval(allowed, completion);
            });
        });
    });
}

void KRTForYouRecommendationMediator::finishRetrieval(std::optional<Recommendations> allowed,
                                                      std::function<void(std::optional<Recommendations>)> completion) {
    if (!allowed) return completion(std::nullopt);
    // Shared because the last step runs after this method has returned. The Messages step gets a
    // copy of the list, but its elements are pointers to the same recommendations, so titles and
    // images set there show up here.
    auto ranked = std::make_shared<Recommendations>(std::move(*allowed));
    _rankRecommendationsInPlace(*ranked, historyProvider_ ? historyProvider_() : nullptr, _dataSourceWeightManager(), false);
    obtainMessagesImagesWherePossibleForRecommendations(*ranked, [ranked, completion] {
        // Must come after the Messages step: an item from Messages may arrive without a title and
        // receive it only there. Filtering earlier would throw such items away. A title that comes
        // in after the time-out is too late to save its item.
        removeLinkRecommendationsPassingTestWithReductionReason(*ranked, "items with an empty title",
                                                                [](const auto& recommendation) { return recommendation->title().empty(); });
        completion(*ranked);
    });
}

void KRTForYouRecommendationMediator::_fetchImagesForRecommendations(const Recommendations& recommendations,
                                                                     const std::shared_ptr<outside::dispatch::Group>& group) {
    for (const auto& recommendation : recommendations) {
        // An item that has an image already is skipped, unless it has a contact: then the fetch is
        // made regardless of the present image.
        if (!recommendation->contact() && recommendation->image()) continue;
        group->enter();
        // The wrapper makes sure that each enter is matched by one leave at most, even if an
        // override calls its completion twice.
        fetchImageForRecommendation(recommendation, once([group] { group->leave(); }));
    }
}

void KRTForYouRecommendationMediator::obtainMessagesImagesWherePossibleForRecommendations(Recommendations recommendations,
                                                                                          std::function<void()> completion) {
    auto group = outside::dispatch::Group::make();
    std::weak_ptr<KRTForYouRecommendationMediator> weak = weak_from_this();
    for (const auto& recommendation : recommendations) {
        auto sourceID = recommendation->sourceID();
        if (!sourceID || !KRTFoundInRecommendationManager::isBundleIdentifierFromMessages(recommendation->bundleIdentifier())) continue;
        const std::string guid = *sourceID;
        // A cached answer is applied at once without entering the group. The title only fills an
        // empty one, and the image is checked again because the cache holds it as it was loaded,
        // whatever its size.
        if (auto cached = messagesMetadataCache_.objectForKey(guid)) {
            if (recommendation->title().empty() && cached->first) recommendation->setTitle(*cached->first);
            if (auto image = imageValidForPresentation(cached->second)) recommendation->setImage(image);
            continue;
        }
        group->enter();
        {
            std::lock_guard lock(mutex_);
            // One request per GUID at a time; a second recommendation of it gets nothing now.
            if (!requestsInProgressBySourceID_.insert(guid).second) {
                group->leave();
                continue;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        loadLinkglanceMetadataForMessageWithGUID(
            guid, [weak, group, guid, recommendation, done](std::optional<std::string> title, outside::imaging::ImagePtr image, std::optional<outside::Error>) {
                // A second answer must be ignored as a whole: it would leave the group again and
                // could clear the in-progress mark of a newer request for the same GUID.
                if (done->exchange(true)) return;
                if (title || image) {
                    if (auto valid = imageValidForPresentation(image)) recommendation->setImage(valid);
                    if (title && recommendation->title().empty()) recommendation->setTitle(*title);
                }
                if (auto self = weak.lock()) {
                    // Only a complete pair is cached. If the title or the image is missing, what
                    // did arrive is used now, and a later retrieval asks again.
                    if (title && image) self->messagesMetadataCache_.setObject({title, image}, guid);
                    std::lock_guard lock(self->mutex_);
                    // Clearing the mark lets the GUID be requested again. It is done on failure as
                    // well, but not on a time-out, so a slow request is not doubled while it is
                    // still running.
                    self->requestsInProgressBySourceID_.erase(guid);
                }
                group->leave();
            });
    }
    // The completion runs after a time-out too, so missing Messages metadata delays the list but
    // does not hold it back for good.
    KRTDispatchGroupNotifyWithTimeout(group, internalQueue_, kMessagesMetadataTimeout, [completion](bool timedOut) {
        if (timedOut) foryou::startPageLog().error("Timed out loading metadata for Messages from Found In");
        if (completion) completion();
    });
}

// Both sides have to be strictly greater than 57: 58 by 58 passes, 57 by 200 does not. A missing
// image and one that is too small both give null, so callers need a single test.
outside::imaging::ImagePtr KRTForYouRecommendationMediator::imageValidForPresentation(const outside::imaging::ImagePtr& image) {
    if (!image || image->size().width <= kMinimumPresentableSide || image->size().height <= kMinimumPresentableSide) return nullptr;
    return image;
}

// Hook for subclasses. An override has to call the completion on failure as well, since callers
// wait for it in a dispatch group or post their image notification from it.
void KRTForYouRecommendationMediator::fetchImageForRecommendation(const KRTForYouLinkRecommendationPtr&, std::function<void()>) {}

// Hook for subclasses. An override has to answer even when it finds nothing, because the GUID
// stays marked as in progress, and is not requested again, until it does.
void KRTForYouRecommendationMediator::loadLinkglanceMetadataForMessageWithGUID(
    const std::string&, std::function<void(std::optional<std::string>, outside::imaging::ImagePtr, std::optional<outside::Error>)>) {}

// MARK: - Managers

KRTForYouDataSourceWeightManager& KRTForYouRecommendationMediator::_dataSourceWeightManager() {
    // The lock covers the making only; the reference is used after it is released. This works
    // because the manager is not replaced or reset once made, and the same must hold for any later
    // change.
    std::lock_guard lock(mutex_);
    if (!dataSourceWeightManager_) dataSourceWeightManager_ = std::make_unique<KRTForYouDataSourceWeightManager>(KRTDictionaryKeyValueStore::storeWithDefaults(outside::Defaults::standard()));
    return *dataSourceWeightManager_;
}

void KRTForYouRecommendationMediator::_createPreferenceManagerIfNecessary() {
    // Takes the lock itself, so callers first call this and then lock again to copy the pointer.
    std::lock_guard lock(mutex_);
    if (!perSitePreferenceManager_) perSitePreferenceManager_ = std::make_shared<KRTForYouPerSitePreferenceManager>(KRTPerSitePreferencesSQLiteStore::sharedStore());
}

// MARK: - Feedback

void KRTForYouRecommendationMediator::banURLsOfSameDomainAsURL(const outside::URL& url, bool postingChangeNotificationWhenDone) {
    std::weak_ptr<KRTForYouRecommendationMediator> weak = weak_from_this();
    internalQueue_->async([weak, url, postingChangeNotificationWhenDone] {
        auto self = weak.lock();
        if (!self) return;
        self->_createPreferenceManagerIfNecessary();
        std::shared_ptr<KRTForYouPerSitePreferenceManager> preferences;
        {
            std::lock_guard lock(self->mutex_);
            preferences = self->perSitePreferenceManager_;
        }
        // Observers are told only once the store reports success, so that a reload they start
        // finds the ban in place. The callback needs nothing from the mediator, and the
        // notification, posted without a sender, goes out even if the mediator has gone by then.
        preferences->setPreferenceValue(1, url, [postingChangeNotificationWhenDone](bool ok) {
            if (!ok || !postingChangeNotificationWhenDone) return;
            outside::dispatch::Queue::main()->async(
                [] { outside::NotificationCenter::defaultCenter().post(KRTForYouRecommendationMediatorContentDidChangeNotification); });
        });
    });
}

void KRTForYouRecommendationMediator::downvoteSource(Source source, bool postingChangeNotificationWhenDone) {
    // Uses the same weight manager that is passed to the ranking. Unlike a ban, this runs directly
    // on the caller's thread, and so does the notification.
    _dataSourceWeightManager().downvoteSource(source);
    if (postingChangeNotificationWhenDone) outside::NotificationCenter::defaultCenter().post(KRTForYouRecommendationMediatorContentDidChangeNotification, this);
}

// MARK: - Device activity

void KRTForYouRecommendationMediator::_createAppSuggestionsManagerIfNecessary() {
    // Where the service is unsupported the manager stays null, and listening then quietly does
    // nothing.
    if (!ActivityContinuationService::shared()->isSupported()) return;
    std::lock_guard lock(mutex_);
    if (!appSuggestionManager_) appSuggestionManager_ = std::make_unique<outside::desktop::BestAppSuggestionManager>();
}

void KRTForYouRecommendationMediator::_beginListeningForRelaywiseActivity() {
    // Has to come before the lock below, as it takes the same mutex.
    _createAppSuggestionsManagerIfNecessary();
    std::lock_guard lock(mutex_);
    if (!appSuggestionManager_) return;
    // Set before listening starts, so that the first suggestion already finds its receiver.
    appSuggestionManager_->setDelegate(this);
    appSuggestionManager_->startListeningForBestAppSuggestions();
}

void KRTForYouRecommendationMediator::_endListeningForRelaywiseActivity() {
    std::unique_ptr<outside::desktop::BestAppSuggestionManager> manager;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock but shut down outside it, because a suggestion arriving
        // meanwhile takes the same mutex. A second call finds null and returns; listening again
        // makes a new manager.
        manager = std::move(appSuggestionManager_);
    }
    if (!manager) return;
    manager->setDelegate(nullptr);
    manager->stopListeningForBestAppSuggestions();
    manager->invalidate();
}

void KRTForYouRecommendationMediator::bestAppSuggestionChanged(const std::optional<outside::desktop::BestAppSuggestion>& suggestion) {
    {
        std::lock_guard lock(mutex_);
        if (suggestion == currentAppSuggestion_) return;
    }
    std::weak_ptr<KRTForYouRecommendationMediator> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, suggestion] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            // Only a web browsing activity is kept. Any other kind is stored as none, so an
            // earlier browsing suggestion disappears when, say, a mail activity takes its place.
            const bool browsing = suggestion && suggestion->activityType == outside::desktop::kWebBrowsingActivityType;
            self->currentAppSuggestion_ = browsing ? suggestion : std::nullopt;
        }
        // Posted after the lock is released, since an observer may well ask for the new
        // recommendation straight away, and that takes mutex_ again.
        outside::NotificationCenter::defaultCenter().post(KRTForYouRecommendationMediatorDidUpdateRelaywiseApplicationNotification, self.get());
    });
}

void KRTForYouRecommendationMediator::retrieveRelaywiseRecommendationWithCompletionHandler(std::function<void(KRTForYouLinkRecommendationPtr)> completion) {
    auto service = ActivityContinuationService::shared();
    if (!service->isSupported()) return completion(nullptr);
    _createAppSuggestionsManagerIfNecessary();
    std::optional<outside::desktop::BestAppSuggestion> suggestion;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so the fetch works on one steady suggestion even if the device
        // activity changes meanwhile.
        suggestion = currentAppSuggestion_;
    }
    if (!suggestion || !suggestion->uniqueIdentifier) return completion(nullptr);
    const std::string deviceName = suggestion->originatingDeviceName;
    std::weak_ptr<KRTForYouRecommendationMediator> weak = weak_from_this();
    service->fetchUserActivityWithUUID(
        *suggestion->uniqueIdentifier, kActivityFetchTimeout,
        [weak, deviceName, completion](std::optional<outside::desktop::UserActivity> activity, std::optional<outside::Error> error) {
            // An activity without a web page counts as a failure too, even when no error came with
            // it; hence the second log message.
            if (!activity || !activity->webpageURL) {
                if (error) {
                    foryou::startPageLog().error("Could not fetch user activity with error: {}", {Pub(lumora_privacyPreservingDescription(*error))});
                } else {
                    foryou::startPageLog().error("Could not fetch user activity with unknown error");
                }
                return completion(nullptr);
            }
            const auto& url = *activity->webpageURL;
            if (!lumora_isHTTPFamilyURL(url)) return completion(nullptr);
            // A page without a title is shown under its host name. If there is no host either,
            // nothing is offered, because a recommendation needs a title.
            std::string title = !activity->title.empty() ? activity->title : url.host().value_or("");
            if (title.empty()) return completion(nullptr);
            auto recommendation = std::make_shared<KRTForYouLinkRecommendation>(title, url, foryou::kDistantPast,
                                                                                Source::KRTForYouLinkRecommendationSourceRelaywise,
                                                                                KRTForYouTopicSource::KRTForYouTopicSourceNone);
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                if (self->currentAppSuggestion_) recommendation->setSecondarySourceIdentifier(self->currentAppSuggestion_->originatingDeviceType);
            }
            if (!deviceName.empty()) {
                recommendation->setFootnote(foryou::localizedFormat("From “%@” (Relaywise device name)", "From “%@”", deviceName));
            }
            completion(recommendation);
        });
}

// MARK: - Found In

void KRTForYouRecommendationMediator::beginListeningForURLSuggestionChanges() { foundInManager_->beginListeningForURLSuggestionChanges(); }

void KRTForYouRecommendationMediator::stopListeningForURLSuggestionChanges() { foundInManager_->stopListeningForURLSuggestionChanges(); }

void KRTForYouRecommendationMediator::_retrieveFoundInRecommendationsWithCompletionHandler(std::function<void(std::optional<Recommendations>)> completion) {
    foundInManager_->recentRecommendationsWithCompletionHandler([completion](std::optional<Recommendations> recommendations) {
        if (completion) completion(std::move(recommendations));
    });
}

// MARK: - Stored recommendations

KRTForYouLinkRecommendationPtr KRTForYouRecommendationMediator::recommendationFromDictionary(const outside::Value::Dictionary& dictionary) {
    auto title = lumora_stringForKey(dictionary, "title");
    auto urlString = lumora_stringForKey(dictionary, "urlString");
    // Title and address are the required entries. Without either the whole dictionary is refused,
    // while the optional texts further down are simply left unset.
    if (!title || title->empty() || !urlString || urlString->empty()) return nullptr;
    auto url = outside::URL::parse(*urlString);
    // 7 and 4 are the highest stored numbers accepted. Anything above them refuses the dictionary,
    // so that no value outside these ranges is cast to the enumerations; a missing entry is read
    // as 0.
    auto source = enumerationValue(dictionary, "source", 7);
    auto topic = enumerationValue(dictionary, "topic", 4);
    if (!url || !source || !topic) return nullptr;

    auto recommendation = std::make_shared<KRTForYouLinkRecommendation>(*title, *url, outside::dispatch::wallNow(), Source(*source),
                                                                        KRTForYouTopicSource(*topic));
    if (auto value = lumora_stringForKey(dictionary, "secondarySourceIdentifier")) recommendation->setSecondarySourceIdentifier(*value);
    if (auto value = lumora_stringForKey(dictionary, "footnote")) recommendation->setFootnote(*value);
    if (auto value = lumora_stringForKey(dictionary, "bundleIdentifier")) recommendation->setBundleIdentifier(*value);
    if (auto value = lumora_stringForKey(dictionary, "sourceID")) recommendation->setSourceID(*value);

    // A stored dictionary is outside input: only web images are downloaded.
    if (auto imageURLString = lumora_stringForKey(dictionary, "imageURLString"); imageURLString && !imageURLString->empty()) {
        if (auto imageURL = outside::URL::parse(*imageURLString); imageURL && lumora_isHTTPFamilyURL(*imageURL)) {
            recommendation->setImageURL(*imageURL);
            // The recommendation is returned before its image is there. The image is set on the
            // main queue, and the notification is queued there after it, so observers find the
            // image already in place.
            KRTImageFetchingURLSessionTaskManager::sharedManager()->downloadImageWithURL(*imageURL, 1, [recommendation](outside::imaging::ImagePtr image) {
                outside::dispatch::Queue::main()->async([recommendation, image] {
                    recommendation->setImage(image);
                    postImageUpdate(recommendation);
                });
            });
        }
    }
    if (auto handle = lumora_stringForKey(dictionary, "contactHandle"); handle && !handle->empty()) {
        auto contact = KRTContactStoreManager::sharedContactStoreManager()->contactForHandle(*handle);
        if (contact && *contact) {
            recommendation->setContact(**contact);
            // Runs independently of the download above, so an entry with both an image address and
            // a known contact can lead to two notifications, one for each.
            fetchImageForRecommendation(recommendation, once([recommendation] { postImageUpdate(recommendation); }));
        }
    }
    return recommendation;
}

// Describes the recommendation without its title or page address. The score is left out when none
// has been cached, recency is the age in seconds (last seen two minutes ago gives about 120), and
// an empty bundle identifier is reported as "unspecified".
outside::Value::Dictionary KRTForYouRecommendationMediator::analyticsMetadataForRecommendation(const KRTForYouLinkRecommendation& recommendation) const {
    outside::Value::Dictionary metadata;
    metadata.emplace("source", outside::Value(_titleForRecommendationSource(recommendation.source())));
    if (auto score = recommendation.cachedScore()) metadata.emplace("recommendationScore", outside::Value(*score));
    metadata.emplace("recency", outside::Value(outside::dispatch::wallNow().secondsSince(recommendation.lastSeenDate())));
    const auto bundle = recommendation.bundleIdentifier();
    metadata.emplace("sourceBundleIdentifier", outside::Value(bundle.empty() ? std::string("unspecified") : bundle));
    metadata.emplace("topicSource", outside::Value(_titleForRecommendationTopicSource(recommendation.topicSource())));
    return metadata;
}
