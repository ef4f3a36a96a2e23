/*
 * Asks a provider two questions, whether translation is supported in the region and which locale
 * pairs it serves, and caches both answers for later callers. The object is its own provider
 * unless given another; it then puts the questions to the shared translator. Callers who come too
 * early are queued under lock_, and once both answers are in, one delivery on the main queue
 * empties the queues and posts the change notification. A locale change repeats that delivery from
 * the cache. Callbacks run outside lock_, because they may call back into the object.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationAvailability.h"
#include "Panemoor/InPageScripting/Translation/KRTPerformWithLock.h"

#include <algorithm>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace {

const outside::log::Handle& availabilityLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Translation");
    return handle;
}

// Guards both the shared object and the override of preferred languages below. As function-local
// statics, all three are created on first use.
std::mutex& availabilitySharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<KRTTranslationAvailability>& availabilityShared() {
    static std::shared_ptr<KRTTranslationAvailability> shared;
    return shared;
}
std::optional<std::vector<std::string>>& availabilityPreferredOverride() {
    static std::optional<std::vector<std::string>> languages;
    return languages;
}

std::vector<std::string> platformPreferredLanguages() {
    {
        std::lock_guard lock(availabilitySharedMutex());
        // The override is returned as given, without the change from '-' to '_' that the
        // platform's languages get.
        if (availabilityPreferredOverride()) return *availabilityPreferredOverride();
    }
    auto languages = outside::Bundle::preferredLanguages();
    for (auto& language : languages) std::replace(language.begin(), language.end(), '-', '_');
    if (languages.empty()) languages.push_back("en_US");
    return languages;
}

}  // namespace

// The default is read on every call, but a change to it reaches only questions asked afterwards,
// not answers already cached.
int KRTTranslationTaskCode() {
    auto defaults = outside::Defaults::standard();
    return defaults->boolForKey(KRTTranslationSetWebpageTranslationTaskSettingsKey) ? outside::translation::kWebpageTranslationTask : 0;
}

std::shared_ptr<KRTTranslationAvailability> KRTTranslationAvailability::sharedAvailability() {
    // Held for the whole creation, so that threads arriving together get the same object.
    std::lock_guard lock(availabilitySharedMutex());
    auto& shared = availabilityShared();
    if (!shared) {
        shared.reset(new KRTTranslationAvailability());
        // Needs the shared_ptr to own the object already, because the observer is built from
        // weak_from_this().
        shared->observeLocaleChanges();
        auto self = shared;
        // The first questions go out once the object is in place, so their answers find it.
        outside::dispatch::Queue::global()->async([self] { self->updateCachedValues(); });
    }
    return shared;
}

std::shared_ptr<KRTTranslationAvailability> KRTTranslationAvailability::makeWithAvailabilityProvider(
    std::shared_ptr<KRTTranslationAvailabilityProviding> provider) {
    std::shared_ptr<KRTTranslationAvailability> object(new KRTTranslationAvailability());
    if (provider) {
        // Only a weak reference is kept: the caller must keep the provider alive for as long as it
        // is to be asked. No lock is needed, as nobody else has the object yet.
        object->availabilityProvider_ = provider;
        object->providerIsSelf_ = false;
    }
    object->updateCachedValues();
    object->observeLocaleChanges();
    return object;
}

// A locale change asks the service nothing again: the cached answers are delivered anew and the
// preferred languages are read again on next use.
void KRTTranslationAvailability::observeLocaleChanges() {
    // The object owns this observation, so a strong reference in the callback would keep the
    // object alive for good.
    std::weak_ptr<KRTTranslationAvailability> weak = weak_from_this();
    localeChangeObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(outside::Bundle::kCurrentLocaleDidChangeNotification), nullptr, nullptr, [weak](const outside::Notification&) {
            if (auto self = weak.lock()) self->didUpdateSupportedRegionAndLocalePairs();
        });
}

void KRTTranslationAvailability::resetSharedAvailabilityForTesting() {
    std::lock_guard lock(availabilitySharedMutex());
    availabilityShared().reset();
}

void KRTTranslationAvailability::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages) {
    // Languages an availability object has already cached stay in use until its next delivery
    // clears them.
    std::lock_guard lock(availabilitySharedMutex());
    availabilityPreferredOverride() = std::move(languages);
}

std::shared_ptr<KRTTranslationAvailabilityProviding> KRTTranslationAvailability::provider() const {
    // Null when a separate provider has gone away. The cast is needed because shared_from_this()
    // in a const method yields a pointer to const.
    return performWithLock(lock_, [&]() -> std::shared_ptr<KRTTranslationAvailabilityProviding> {
        if (providerIsSelf_) return std::const_pointer_cast<KRTTranslationAvailability>(shared_from_this());
        return availabilityProvider_.lock();
    });
}

void KRTTranslationAvailability::updateCachedValues() {
    auto asked = provider();
    if (!asked) return;
    std::weak_ptr<KRTTranslationAvailability> weak = weak_from_this();
    // The provider may keep these callbacks, so they hold it weakly (else neither would go).
    std::weak_ptr<KRTTranslationAvailabilityProviding> askedWeak = asked;
    // Both answers must be in before waiting callers hear anything.
    struct Pending {
        std::mutex mutex;
        // Counts down from 2 to 1 to 0, and the answer that reaches 0 starts the delivery. This
        // relies on the provider calling each completion exactly once.
        int left = 2;
    };
    auto pending = std::make_shared<Pending>();
    auto oneDone = [weak, askedWeak, pending] {
        {
            // The answers may arrive on different threads; counting under the mutex lets just one
            // of them see 0.
            std::lock_guard lock(pending->mutex);
            if (--pending->left != 0) return;
        }
        outside::dispatch::Queue::main()->async([weak, askedWeak] {
            auto self = weak.lock();
            // Checked again after the hop to the main queue, since the object may have gone
            // meanwhile. A separate provider that has gone gives null on both sides, which
            // compares equal, so its answers still count.
            if (!self || self->provider() != askedWeak.lock()) return;
            self->didUpdateSupportedRegionAndLocalePairs();
        });
    };
    asked->isTranslationSupportedForCurrentRegionWithCompletionHandler([weak, askedWeak, oneDone](bool supported) {
        // provider() takes lock_ itself, so this comparison must stay outside the locked block
        // that follows.
        if (auto self = weak.lock(); self && self->provider() == askedWeak.lock()) {
            performWithLock(self->lock_, [&] {
                self->cachedTranslationAvailableInCurrentRegion_ = supported;
            });
        }
        // Comes after the answer is stored, so the delivery finds it in the cache.
        oneDone();
    });
    asked->supportedLocalePairsWithCompletionHandler([weak, askedWeak, oneDone](std::optional<std::vector<KRTLocalePairPtr>> pairs) {
        if (auto self = weak.lock(); self && self->provider() == askedWeak.lock()) {
            performWithLock(self->lock_, [&] {
                self->cachedAvailableLocalePairs_ = std::move(pairs);
                // A separate flag is needed because a missing list is itself a valid answer and
                // could not be told from "not asked yet".
                self->hasCheckedAvailableLocalePairs_ = true;
            });
        }
        oneDone();
    });
}

void KRTTranslationAvailability::didUpdateSupportedRegionAndLocalePairs() {
    bool region;
    std::optional<std::vector<KRTLocalePairPtr>> pairs;
    std::vector<std::function<void(bool)>> regionWaiters;
    std::vector<std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)>> pairWaiters;
    performWithLock(lock_, [&] {
        region = cachedTranslationAvailableInCurrentRegion_.value_or(false);
        pairs = cachedAvailableLocalePairs_;
        // Swapping empties the queue under the lock, so each waiter is called once, and one that
        // asks again does not disturb the loop below.
        regionWaiters.swap(availableInCurrentRegionCompletionHandlers_);
        pairWaiters.swap(availableLocalePairsCompletionHandlers_);
        // Cleared before the waiters run, so a waiter that orders target locales already reads the
        // languages afresh.
        cachedUserPreferredLocales_.reset();
    });
    for (auto& waiter : regionWaiters) waiter(region);
    for (auto& waiter : pairWaiters) waiter(pairs);
    outside::NotificationCenter::defaultCenter().post(std::string(KRTTranslationAvailabilityDidChangeNotificationName));
}

void KRTTranslationAvailability::getTranslationAvailabilityWithCompletionHandler(std::function<void(bool)> completion) {
    std::optional<bool> cached;
    performWithLock(lock_, [&] {
        cached = cachedTranslationAvailableInCurrentRegion_;
        // Looking up the cache and joining the queue share one lock; otherwise a delivery could
        // slip in between and miss this caller. The completion is moved only when it has to wait,
        // so it is still usable below, where it runs at once on the calling thread.
        if (!cached) availableInCurrentRegionCompletionHandlers_.push_back(std::move(completion));
    });
    if (cached && completion) completion(*cached);
}

void KRTTranslationAvailability::getAvailableLocalePairsWithCompletionHandler(
    std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> completion) {
    bool checked;
    std::optional<std::vector<KRTLocalePairPtr>> pairs;
    performWithLock(lock_, [&] {
        // Decided by the flag and not by the list, so a missing list is passed on as the answer
        // and does not make the caller wait.
        checked = hasCheckedAvailableLocalePairs_;
        pairs = cachedAvailableLocalePairs_;
        if (!checked) availableLocalePairsCompletionHandlers_.push_back(std::move(completion));
    });
    if (checked && completion) completion(pairs);
}

void KRTTranslationAvailability::getAllTargetLocalesInUserPreferredOrderWithCompletionHandler(std::function<void(std::vector<std::string>)> completion) {
    std::weak_ptr<KRTTranslationAvailability> weak = weak_from_this();
    getAvailableLocalePairsWithCompletionHandler([weak, completion = std::move(completion)](std::optional<std::vector<KRTLocalePairPtr>> pairs) {
        auto self = weak.lock();
        // If the object goes away before the pairs arrive, the caller still gets an answer, an
        // empty list.
        if (!self) return completion({});
        auto asked = self->provider();
        auto ordered = availablePreferredTargetLocalesFilteredBySupportedLocales(asked ? asked->userPreferredTargetLocales() : std::vector<std::string>{},
                                                                                 pairs, std::nullopt);
        // The remaining targets follow in the order of the pairs, each once. Preferred "es_MX",
        // "en" with targets "en", "fr", "es" gives "es", "en", "fr".
        if (pairs)
            for (const auto& pair : *pairs)
                if (std::find(ordered.begin(), ordered.end(), pair->targetLocaleIdentifier()) == ordered.end())
                    ordered.push_back(pair->targetLocaleIdentifier());
        completion(std::move(ordered));
    });
}

void KRTTranslationAvailability::isTranslationSupportedForCurrentRegionWithCompletionHandler(std::function<void(bool)> completion) {
    auto translator = outside::translation::sharedTranslator();
    // Without a translator the answer is an immediate no, given on the calling thread.
    if (!translator) return completion(false);
    translator->isTaskSupportedInCurrentRegion(KRTTranslationTaskCode(), [completion = std::move(completion)](bool supported) {
        availabilityLog().notice("Translation supported in current region: {}", {outside::log::Pub(supported ? "YES" : "NO")});
        completion(supported);
    });
}

void KRTTranslationAvailability::supportedLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> completion) {
    auto translator = outside::translation::sharedTranslator();
    // Without a translator no pair is served: the answer is an empty list, never "no answer",
    // which would leave every preferred language on offer.
    if (!translator) return completion(std::vector<KRTLocalePairPtr>{});
    translator->availableLanguagePairs(KRTTranslationTaskCode(), [completion = std::move(completion)](std::vector<outside::translation::LanguagePair> found) {
        std::vector<KRTLocalePairPtr> pairs;
        std::string list;
        for (const auto& pair : found) {
            // The identifiers pass through ICU here, so callers see its form of the names, not
            // necessarily the translator's.
            pairs.push_back(std::make_shared<const KRTLocalePair>(pair));
            list += (list.empty() ? "" : ", ") + pairs.back()->compactDescriptionForLogging();
        }
        availabilityLog().notice("Available locale pairs: [{}]", {outside::log::Pub(list)});
        completion(std::move(pairs));
    });
}

std::vector<std::string> KRTTranslationAvailability::userPreferredTargetLocales() {
    // The lock is released while the platform is asked, as that takes another mutex. Two threads
    // may therefore both read the languages, and the later one's result stays cached.
    if (auto cached = performWithLock(lock_, [&] { return cachedUserPreferredLocales_; })) return *cached;
    auto languages = platformPreferredLanguages();
    return performWithLock(lock_, [&] {
        cachedUserPreferredLocales_ = languages;
        return languages;
    });
}
