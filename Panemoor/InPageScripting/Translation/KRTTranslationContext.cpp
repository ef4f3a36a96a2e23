/*
 * Carries a webpage from text samples through language detection, consent, extraction, translation
 * and filling, and tracks progress beside it. Work hops onto one serial queue, internalQueue_,
 * which owns plain members such as targetLocale_ and the session; state_, webpageLocale_, the
 * cached lists and the progress counters sit behind synchronousIvarLock_ so that other threads can
 * read them. Queued blocks hold the context weakly, so pending work does not keep it alive. A
 * committed navigation restores a saved translation or starts afresh, which is why late results
 * are checked against the state before they are used.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationContext.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationAnalytics.h"

#include <algorithm>
#include <cstdio>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/WebEngine/NavigationAction.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationWebpageContentExtractor.h"
#include "Panemoor/InPageScripting/Translation/KRTPerformWithLock.h"
#include "Panemoor/WebViewHelpers/WebView/WebEngineExtras.h"

using outside::log::Hashed;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// Built on first use; a function-local static is initialised once even when several threads log
// for the first time together.
const outside::log::Handle& contextLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Translation");
    return handle;
}

// Reads the user defaults on each call, so a changed setting counts from the next question on,
// with no cache to clear.
bool contextDefault(std::string_view key) {
    return outside::Defaults::standard()->boolForKey(key);
}

// Yields the domain by which two pages are compared for continued translation. A URL that does not
// parse or has no host gives an empty string, which nextURLIsEligibleForContinuedTranslation
// rejects. If no high-level domain can be derived, the full host is compared instead.
std::string hostHighLevelDomain(const std::string& url) {
    auto parsed = outside::URL::parse(url);
    if (!parsed || !parsed->host()) return {};
    return outside::highLevelDomain(*parsed->host()).value_or(*parsed->host());
}

}  // namespace

// Returns null when there is no shared translator, so callers must check. The wiring is done here
// and not in a constructor because the delegates and the observer need a weak pointer to the
// context, and weak_from_this stays empty until a shared_ptr owns the object.
std::shared_ptr<KRTTranslationContext> KRTTranslationContext::make(std::shared_ptr<KRTTranslationContentExtracting> extractor,
                                                                   std::shared_ptr<KRTTranslationContentFilling> filler,
                                                                   std::weak_ptr<KRTTranslationContextDelegate> delegate) {
    auto translator = outside::translation::sharedTranslator();
    if (!translator) return nullptr;
    std::shared_ptr<KRTTranslationContext> context(new KRTTranslationContext());
    context->internalQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Lumora.TranslationContext", outside::dispatch::QoS::Utility);
    context->translator_ = std::move(translator);
    // To begin with, the context is its own translator and language detector. Both members are
    // weak and are locked before use, so pointing them back at the context does not keep it alive.
    context->contentTranslator_ = context;
    context->languageDetector_ = context;
    context->contentExtractor_ = std::move(extractor);
    context->contentFiller_ = std::move(filler);
    // The extractor and the filler take their delegate as a weak_ptr, so the context can own both
    // without a cycle.
    if (context->contentExtractor_) context->contentExtractor_->setExtractionDelegate(context);
    if (context->contentFiller_) context->contentFiller_->setFillingDelegate(context);
    context->delegate_ = std::move(delegate);
    context->errorController_->setDelegate(context);
    // Needs the shared_ptr made above, since the answers come back through a weak pointer to the
    // context. Until region support is confirmed, the target lists are empty.
    context->updateCachedAPISupportedValues();
    std::weak_ptr<KRTTranslationContext> weak = context;
    // Availability can change while the context lives, so the cached answers are then thrown away
    // and asked for again. The block captures the context weakly; a strong capture would let the
    // stored observation keep its own owner alive.
    context->availabilityObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTTranslationAvailabilityDidChangeNotificationName), nullptr, nullptr, [weak](const outside::Notification&) {
            if (auto self = weak.lock()) self->updateCachedAPISupportedValues();
        });
    return context;
}

std::shared_ptr<KRTTranslationContext> KRTTranslationContext::translationContextWithWebView(std::shared_ptr<outside::webengine::WebView> webView,
                                                                                            std::weak_ptr<KRTTranslationContextDelegate> delegate) {
    // One object both extracts text and writes it back, so it is passed for both roles.
    auto extractor = KRTTranslationWebpageContentExtractor::make(std::move(webView));
    return make(extractor, extractor, std::move(delegate));
}

KRTTranslationContext::~KRTTranslationContext() = default;

// Takes the lock for one read. Code that already holds the lock reads state_ directly instead of
// calling this.
std::uint64_t KRTTranslationContext::state() const {
    return performWithLock(synchronousIvarLock_, [&] { return state_; });
}

std::string KRTTranslationContext::webpageLocale() const {
    return performWithLock(synchronousIvarLock_, [&] { return webpageLocale_; });
}

bool KRTTranslationContext::hasStartedTranslating() const {
    return KRTTranslationStateHasStartedTranslating(state());
}

// delegate_ belongs to internalQueue_, so it is read there. The call waits for that serial queue,
// and calling it from a block running on the queue would deadlock; such code reads delegate_
// directly or goes through delegateOnAnyQueue.
std::weak_ptr<KRTTranslationContextDelegate> KRTTranslationContext::delegate() const {
    std::weak_ptr<KRTTranslationContextDelegate> delegate;
    internalQueue_->sync([&] { delegate = delegate_; });
    return delegate;
}

// On the internal queue the member is read in place, elsewhere through the waiting delegate().
// notifyDelegateToReportProgressInUnifiedField needs both ways: startProgressForExtractingContent
// calls it on the internal queue, cancelProgressForNavigation from a main-queue block.
std::weak_ptr<KRTTranslationContextDelegate> KRTTranslationContext::delegateOnAnyQueue() const {
    return internalQueue_->isCurrent() ? delegate_ : delegate();
}

// Call with synchronousIvarLock_ held. The flag marks the context as its own provider, so no
// pointer to itself has to be stored. A provider that was set and has since been destroyed gives
// null, not the context; the target lists are then empty and consent counts as not given.
std::shared_ptr<KRTTranslationContextPreferenceProviding> KRTTranslationContext::preferenceProviderLocked() const {
    if (preferenceProviderIsSelf_) return std::const_pointer_cast<KRTTranslationContext>(shared_from_this());
    return preferenceProvider_.lock();
}

std::shared_ptr<KRTTranslationContextPreferenceProviding> KRTTranslationContext::preferenceProvider() const {
    return performWithLock(synchronousIvarLock_, [&] { return preferenceProviderLocked(); });
}

void KRTTranslationContext::setPreferenceProvider(std::weak_ptr<KRTTranslationContextPreferenceProviding> provider) {
    performWithLock(synchronousIvarLock_, [&] {
        // Expiry is read before the pointer is moved from on the next line. An empty or expired
        // provider makes the context answer for itself again.
        preferenceProviderIsSelf_ = provider.expired();
        preferenceProvider_ = std::move(provider);
    });
    // The cached answers came from the previous provider. The refresh stands outside the block
    // above because it takes the same lock itself.
    updateCachedAPISupportedValues();
}

// Changes the state under the lock and announces it from the internal queue. With usingLock the
// function takes the lock and calls itself once more; a caller that already holds it passes false
// and can so change state_ together with other guarded fields. Setting the current state again
// does nothing and posts nothing. With validating, a transition that is not allowed is logged and
// leaves the state as it was.
void KRTTranslationContext::setState(std::uint64_t state, bool usingLock, bool validating) {
    if (usingLock) return performWithLock(synchronousIvarLock_, [&] { setState(state, false, validating); });
    std::uint64_t current = state_;
    if (current == state) return;
    if (validating && !canTransitionFromStateToState(current, state)) {
        contextLog().info("Unable to change state from '{}' to '{}'; invalid state transition",
                          {Pub(KRTTranslationStateDescription(current)), Pub(KRTTranslationStateDescription(state))});
        return;
    }
    state_ = state;
    contextLog().info("Changed state from '{}' to '{}'", {Pub(KRTTranslationStateDescription(current)), Pub(KRTTranslationStateDescription(state))});
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    // Posted from the serial queue and not from here, so observers run without the lock and may
    // call state(). The block is queued while the lock is still held, so notifications go out in
    // the order of the changes.
    internalQueue_->async([weak, current, state] {
        auto self = weak.lock();
        outside::NotificationCenter::defaultCenter().post(
            std::string(KRTTranslationStateDidChangeNotificationName), self.get(),
            {{std::string(KRTTranslationStateDidChangeNotificationPreviousStateUserInfoKey), outside::Value(current)},
             {std::string(KRTTranslationStateDidChangeNotificationNewStateUserInfoKey), outside::Value(state)}});
    });
}

// Preferences, from the user defaults and the shared availability.

bool KRTTranslationContext::isTranslationEnabled() { return contextDefault(KRTTranslationEnabledSettingsKey); }
bool KRTTranslationContext::hasConsentedToFirstTimeAlert() { return contextDefault(KRTTranslationConsentedToFirstTimeAlertSettingsKey); }
void KRTTranslationContext::setConsentedToFirstTimeAlert(bool consented) {
    outside::Defaults::standard()->setBool(consented, KRTTranslationConsentedToFirstTimeAlertSettingsKey);
}
bool KRTTranslationContext::isContinuedTranslationEnabled() { return contextDefault(KRTTranslationEnableContinuedTranslationSettingsKey); }
bool KRTTranslationContext::debugAlwaysShowConsentAlert() { return contextDefault(KRTTranslationDebugAlwaysShowConsentAlertSettingsKey); }
bool KRTTranslationContext::hideMessageInUnifiedField() { return contextDefault(KRTTranslationHideMessageInUnifiedFieldSettingsKey); }
bool KRTTranslationContext::debugDelayLanguageDetection() { return contextDefault(KRTTranslationDebugDelayLanguageDetectionSettingsKey); }

std::vector<std::string> KRTTranslationContext::userPreferredTargetLocales() {
    return KRTTranslationAvailability::sharedAvailability()->userPreferredTargetLocales();
}

// Only the question is asked on the internal queue. The completion runs wherever the availability
// object calls back, so a handler must not assume a queue; the one in
// updateCachedAPISupportedValues takes the lock for its writes.
void KRTTranslationContext::supportedLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> completion) {
    internalQueue_->async([completion = std::move(completion)] {
        KRTTranslationAvailability::sharedAvailability()->getAvailableLocalePairsWithCompletionHandler(
            [completion](std::optional<std::vector<KRTLocalePairPtr>> pairs) {
                contextLog().info("API supports {} locale pairs", {Pub(pairs ? pairs->size() : 0)});
                // No answer stays none: the target lists then fall back to the preferred locales.
                completion(std::move(pairs));
            });
    });
}

// The answer is a plain yes or no. The third case, not answered yet, exists only in the cached
// copy, which stays empty until this completion runs.
void KRTTranslationContext::isTranslationSupportedForCurrentRegionWithCompletionHandler(std::function<void(bool)> completion) {
    internalQueue_->async([completion = std::move(completion)] {
        KRTTranslationAvailability::sharedAvailability()->getTranslationAvailabilityWithCompletionHandler([completion](bool supported) {
            contextLog().info("Translation supported in current region: {}", {Pub(supported ? "YES" : "NO")});
            completion(supported);
        });
    });
}

// Empties the cached answers and asks the current provider again. The two answers are independent
// and may arrive in either order; each handler stores its own part. Without a provider nothing is
// asked, and region support stays unknown, which reads as no.
void KRTTranslationContext::updateCachedAPISupportedValues() {
    std::shared_ptr<KRTTranslationContextPreferenceProviding> provider;
    performWithLock(synchronousIvarLock_, [&] {
        cachedAllowedTargetLocaleIdentifiers_.reset();
        cachedSupportedLocalePairs_.reset();
        cachedTranslationSupportedInCurrentRegion_.reset();
        // Looked up in the same lock hold that clears the caches, and then called outside it,
        // since a provider's handlers take the lock and may answer at once.
        provider = preferenceProviderLocked();
    });
    if (!provider) return;
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    // The provider is held weakly while its answer is pending, so the question does not extend its
    // life. That matters when the provider is the context itself.
    std::weak_ptr<KRTTranslationContextPreferenceProviding> asked = provider;
    provider->isTranslationSupportedForCurrentRegionWithCompletionHandler([weak, asked](bool supported) {
        auto self = weak.lock();
        if (!self) return;
        performWithLock(self->synchronousIvarLock_, [&] {
            // setPreferenceProvider may have run since the question was asked. An answer from the
            // earlier provider is then dropped, so it cannot overwrite the one from its successor.
            if (self->preferenceProviderLocked() == asked.lock()) self->cachedTranslationSupportedInCurrentRegion_ = supported;
        });
    });
    provider->supportedLocalePairsWithCompletionHandler([weak, asked](std::optional<std::vector<KRTLocalePairPtr>> pairs) {
        auto self = weak.lock();
        auto provider = asked.lock();
        if (!self || !provider) return;
        // Read through the locking getter before the block below takes the lock. An empty string
        // means no page language is known and is turned into none for the filter.
        auto locale = self->webpageLocale();
        // Worked out before pairs is moved into the cache, and outside the lock because it calls
        // the provider.
        auto filtered = availablePreferredTargetLocalesFilteredBySupportedLocales(provider->userPreferredTargetLocales(), pairs,
                                                                                  locale.empty() ? std::nullopt : std::optional(locale));
        performWithLock(self->synchronousIvarLock_, [&] {
            if (self->preferenceProviderLocked() != provider) return;
            self->cachedSupportedLocalePairs_ = std::move(pairs);
            self->cachedAvailablePreferredTargetLocalesFilteredBySupportedLocales_ = std::move(filtered);
        });
    });
}

// Call with the lock held. No answer yet counts as not supported, so no translation is offered
// before the region is confirmed.
bool KRTTranslationContext::translationSupportedInCurrentRegionLocked() const {
    return cachedTranslationSupportedInCurrentRegion_.value_or(false);
}

// Copies the fields in one lock hold, so a caller judges a state together with the locale and
// lists that belong to it. Several single getters in a row could straddle a detection or a
// navigation.
KRTTranslationContext::GuardedFields KRTTranslationContext::guardedFields() const {
    return performWithLock(synchronousIvarLock_, [&]() -> GuardedFields {
        return {preferenceProviderLocked(), webpageLocale_, cachedAvailablePreferredTargetLocalesFilteredBySupportedLocales_,
                cachedSupportedLocalePairs_, state_, translationSupportedInCurrentRegionLocked()};
    });
}

// The flag chooses between two questions. With false, the list is worked out afresh from the
// preferred locales and the supported pairs, whatever the page. With true, it is the list cached
// for the current page, and it is empty once translating has started or when detection ended
// without a locale. In both cases a missing provider, a disabled setting or an unconfirmed region
// gives an empty list.
std::vector<std::string> KRTTranslationContext::availableTargetLocaleIdentifiersConsideringCurrentWebpageLocale(bool considering) {
    auto [provider, locale, filtered, pairs, state, region] = guardedFields();
    if (!provider || !provider->isTranslationEnabled() || !region) return {};
    if (!considering) return availablePreferredTargetLocalesFilteredBySupportedLocales(provider->userPreferredTargetLocales(), pairs, std::nullopt);
    if (KRTTranslationStateHasStartedTranslating(state) || (state == KRTTranslationStateDetectedWebpageLanguage && locale.empty())) return {};
    // The page's own locale is not a target. Identifiers are compared exactly: from {en, fr, de} a
    // page in fr leaves {en, de}.
    if (!locale.empty()) filtered.erase(std::remove(filtered.begin(), filtered.end(), locale), filtered.end());
    return filtered;
}

std::vector<std::string> KRTTranslationContext::availableTargetLocaleIdentifiers() {
    return availableTargetLocaleIdentifiersConsideringCurrentWebpageLocale(true);
}

// The list is computed between two lock holds, because the function that builds it takes the lock
// for itself. If two threads arrive together, both compute it and the later store wins. The cached
// list lasts until updateCachedAPISupportedValues clears it.
std::vector<std::string> KRTTranslationContext::allowedTargetLocaleIdentifiers() {
    if (auto cached = performWithLock(synchronousIvarLock_, [&] { return cachedAllowedTargetLocaleIdentifiers_; })) return *cached;
    auto list = availableTargetLocaleIdentifiersConsideringCurrentWebpageLocale(false);
    return performWithLock(synchronousIvarLock_, [&] {
        cachedAllowedTargetLocaleIdentifiers_ = list;
        return list;
    });
}

bool KRTTranslationContext::shouldOfferTranslationUI() {
    auto s = state();
    bool offered = s == 1 || s == 2 || s == 3 || s == 4 || s == 6;
    return offered && !availableTargetLocaleIdentifiers().empty();
}

// Decides how prominently a detection is announced; applyDetection puts the result into its
// notification and into the analytics. State, provider and locale are read in one lock hold so
// that they describe the same page.
std::uint64_t KRTTranslationContext::detectionNotificationLevel() {
    std::uint64_t s;
    std::shared_ptr<KRTTranslationContextPreferenceProviding> provider;
    std::string locale;
    performWithLock(synchronousIvarLock_, [&] {
        s = state_;
        provider = preferenceProviderLocked();
        locale = webpageLocale_;
    });
    if (s != KRTTranslationStateDetectedWebpageLanguage && s <= KRTTranslationStateCount) return 0;
    // The target list is asked for outside the lock held above, since it takes the lock itself.
    // With no target left there is nothing to offer, so the level is 0.
    if (!provider || provider->hideMessageInUnifiedField() || locale.empty() || availableTargetLocaleIdentifiers().empty()) return 0;
    // A page in a language the user already prefers needs no message and gives 0; any other page
    // that got this far gives 1.
    return preferredBaseLocalesContainBaseLocaleIdentifier(provider->userPreferredTargetLocales(), locale) ? 0 : 1;
}

// Passes only for a page in the detected state with a known locale. The target must fit the user's
// preferred locales, differ from the page's locale and form a supported pair with it. Pairs have a
// direction: if en to fr is the only pair, a page in en may go to fr, but a page in fr may not go
// to en. While no pair list has arrived the answer is false.
bool KRTTranslationContext::validateTargetLocale(const std::string& target) {
    auto [provider, locale, filtered, pairs, s, region] = guardedFields();
    if (!provider || !provider->isTranslationEnabled() || !region) return false;
    if (s != KRTTranslationStateDetectedWebpageLanguage || locale.empty()) return false;
    if (!preferredBaseLocalesContainBaseLocaleIdentifier(provider->userPreferredTargetLocales(), target)) return false;
    if (target == locale || !pairs) return false;
    // locale is a structured binding, which a lambda cannot capture by default before C++20; the
    // init-capture gives it an ordinary reference under the same name.
    return std::any_of(pairs->begin(), pairs->end(), [&, &locale = locale](const KRTLocalePairPtr& p) {
        return p->sourceLocaleIdentifier() == locale && p->targetLocaleIdentifier() == target;
    });
}

// Runs the check on the internal queue, behind any detection or navigation work already waiting
// there, so the answer reflects that work. The completion is called on the same queue.
void KRTTranslationContext::validateTargetLocale(std::string target, std::function<void(bool)> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, target = std::move(target), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        bool valid = self->validateTargetLocale(target);
        if (completion) completion(valid);
    });
}

// Language detection.

void KRTTranslationContext::cacheTextSamples(std::vector<std::string> samples) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, samples = std::move(samples)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto s = self->state();
        // Samples are wanted only while the page's language is still open. Kept in a later state,
        // they could be used to detect again a page that is already settled. A new set replaces
        // the old one and is not added to it.
        if (s == KRTTranslationStateNone || s == KRTTranslationStateContinueTranslationPendingDetection) self->cachedTextSamples_ = std::move(samples);
    });
}

void KRTTranslationContext::setWebpageLocaleUsingCachedTextSamplesIfNeeded(std::function<void(std::string)> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        // The samples are moved out and the cache is reset before detection starts, so they are
        // used once. A second call in the meantime takes the path below and gets the locale known
        // at that moment.
        if (self->cachedTextSamples_ && !self->cachedTextSamples_->empty()) {
            auto samples = std::move(*self->cachedTextSamples_);
            self->cachedTextSamples_.reset();
            self->setWebpageLocaleWithExtractedTextSamples(std::move(samples), std::nullopt, std::move(completion));
            return;
        }
        // Without samples the completion gets the current locale, an empty string if none has been
        // set.
        if (completion) completion(self->webpageLocale());
    });
}

// Takes samples through three stages: checks on the internal queue, the detector, which may answer
// later, and applyDetection back on the internal queue. Unusable samples or a missing detector
// give the completion the locale already known. If the context goes away while the detector works,
// the completion gets an empty string.
void KRTTranslationContext::setWebpageLocaleWithExtractedTextSamples(std::vector<std::string> samples, std::optional<std::string> url,
                                                                     std::function<void(std::string)> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, samples = std::move(samples), url = std::move(url), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto provider = self->preferenceProvider();
        auto locale = self->webpageLocale();
        // Text of a page has arrived, so an earlier navigation decision no longer counts. The next
        // navigation must be declared eligible again by
        // owningWebViewWillNavigateAndSaveCurrentSnapshotToStore.
        self->nextNavigationIsEligibleForContinuedTranslation_ = false;
        // A list of empty strings is worth no more than an empty list: {"", ""} ends here, {"",
        // "Hello"} goes on.
        bool anyText = std::any_of(samples.begin(), samples.end(), [](const std::string& s) { return !s.empty(); });
        if (samples.empty() || !provider || !provider->isTranslationEnabled() || !anyText) {
            contextLog().debug("Ignoring text samples of count {}. URL: {}", {Pub(samples.size()), Hashed(url.value_or(""))});
            if (completion) completion(locale);
            return;
        }
        // The detector gets the samples by move, so a copy is kept for the log lines that
        // applyDetection writes.
        auto samplesCopy = samples;
        auto detector = self->languageDetector_.lock();
        if (!detector) {
            if (completion) completion(locale);
            return;
        }
        detector->dominantLocaleForTextSamples(std::move(samples), url, [weak, samplesCopy, url, completion](std::string detected, std::string unsupported) mutable {
            auto self = weak.lock();
            if (!self) {
                if (completion) completion({});
                return;
            }
            // The detector may answer from another queue, while applyDetection works with members
            // that belong to the internal queue.
            self->internalQueue_->async([weak, detected, unsupported, samplesCopy, url, completion]() mutable {
                auto self = weak.lock();
                if (!self) {
                    if (completion) completion({});
                    return;
                }
                self->applyDetection(std::move(detected), std::move(unsupported), std::move(samplesCopy), std::move(url), std::move(completion));
            });
        });
    });
}

// Gives the completion the dominant locale and, only if there is none, the most frequent
// unsupported language as the second value. Both are empty when there is no translator or nothing
// was recognised. applyDetection depends on this split to tell a translatable page from one it can
// merely name.
void KRTTranslationContext::dominantLocaleForTextSamples(std::vector<std::string> samples, std::function<void(std::string, std::string)> completion) {
    auto provider = preferenceProvider();
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    auto identify = [weak, samples = std::move(samples), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        if (!self->translator_) {
            contextLog().error("The translation service is not available; no language is identified");
            return completion({}, {});
        }
        auto result = self->translator_->identifyLanguages(samples);
        std::string unsupported;
        if (result.dominantLocale.empty()) {
            std::size_t most = 0;
            // The strict comparison keeps the first of several equal counts: 2, 5 and 5 select the
            // second entry. An entry with a count of 0 cannot win, so the result may stay empty.
            for (const auto& [language, count] : result.unsupportedLanguageCounts)
                if (count > most) {
                    most = count;
                    unsupported = language;
                }
            // The code for an unknown language names no language. Left in, it would be stored as
            // the page's locale.
            if (unsupported == outside::translation::kUnknownLanguageCode) unsupported.clear();
        }
        completion(result.dominantLocale, unsupported);
    };
    // With the debug setting, identification runs three seconds later on the internal queue;
    // otherwise it runs at once on the thread that called.
    if (provider && provider->debugDelayLanguageDetection()) internalQueue_->after(std::chrono::seconds(3), std::move(identify));
    else identify();
}

// Settles the page's locale; runs on the internal queue because it reads the previous page's
// locales and may start a translation. The first locale found stays: once one is set or
// translating has started, a further detection is only logged and the completion gets the old
// locale. A page whose detection ended with an empty locale can still be detected again.
void KRTTranslationContext::applyDetection(std::string detected, std::string unsupported, std::vector<std::string> samples,
                                           std::optional<std::string> url, std::function<void(std::string)> completion) {
    std::uint64_t s;
    std::string old;
    std::optional<std::vector<KRTLocalePairPtr>> pairs;
    std::shared_ptr<KRTTranslationContextPreferenceProviding> provider;
    performWithLock(synchronousIvarLock_, [&] {
        s = state_;
        old = webpageLocale_;
        pairs = cachedSupportedLocalePairs_;
        provider = preferenceProviderLocked();
    });
    if (KRTTranslationStateHasStartedTranslating(s) || (s == KRTTranslationStateDetectedWebpageLanguage && !old.empty())) {
        if (old == detected)
            contextLog().info("Already detected that this page is locale '{}; won't fire detection notification again; URL: {}",
                              {Pub(old), Hashed(url.value_or(""))});
        else
            contextLog().fault("Previously detected this page was locale '{}' but now it changed to '{}'; unable to proceed with translation. URL: {}",
                               {Pub(old), Pub(detected), Hashed(url.value_or(""))});
        if (completion) completion(old);
        return;
    }
    // An unsupported language is stored as the page's locale as well. The difference shows further
    // down, where only a supported one is announced or translated automatically.
    std::string locale = detected.empty() ? unsupported : detected;
    auto filtered = availablePreferredTargetLocalesFilteredBySupportedLocales(provider ? provider->userPreferredTargetLocales() : std::vector<std::string>{},
                                                                              pairs, locale.empty() ? std::nullopt : std::optional(locale));
    // Locale, target list and state change in one lock hold, so no reader sees the detected state
    // with the previous locale. As the lock is already held, setState is told not to take it.
    performWithLock(synchronousIvarLock_, [&] {
        webpageLocale_ = locale;
        cachedAvailablePreferredTargetLocalesFilteredBySupportedLocales_ = std::move(filtered);
        setState(KRTTranslationStateDetectedWebpageLanguage, false);
    });
    // Must come after the change of state, since the level depends on the new state and locale,
    // and before a continued translation below moves the state on.
    auto level = detectionNotificationLevel();
    if (detected.empty()) {
        contextLog().notice("Unable to determine webpage locale, likely because it's the unsupported language '{}'; used {} text sample(s) of length(s): {}. URL: {}",
                            {Pub(unsupported), Pub(samples.size()), Pub(loggingStringForTextSampleArray(samples)), Hashed(url.value_or(""))});
        logTextSamplesIfNeededPreservingPrivacy(samples);
    } else {
        contextLog().info("Detected webpage locale as {} from {} text sample(s) of length(s): {}. URL: {}",
                          {Pub(locale), Pub(samples.size()), Pub(loggingStringForTextSampleArray(samples)), Hashed(url.value_or(""))});
        logTextSamplesIfNeededPreservingPrivacy(samples);
        bool notify = true;
        // s is the state from before this detection, so this asks whether the navigation was
        // marked as continuing the previous page's translation. The source locale must then match
        // too: after a page translated from de to en, another page in de is translated to en as
        // well, while one in fr is merely announced.
        if (s == KRTTranslationStateContinueTranslationPendingDetection) {
            if (previousPageSourceLocale_ && *previousPageSourceLocale_ == locale && previousPageTargetLocale_) {
                contextLog().notice("Automatically translating into locale '{}' since the previous page was the same domain and locale",
                                    {Pub(*previousPageTargetLocale_)});
                // Request type 1 marks this automatic request, where
                // requestTranslatingWebpageToLocale passes 0. The consent check still applies. The
                // detection notification is left out in this case.
                requestTranslating(*previousPageTargetLocale_, 1, nullptr);
                notify = false;
            } else {
                contextLog().info("Not Automatically translating webpage because the source locales don't match; previous page locale: '{}'; current page locale '{}'",
                                  {Pub(previousPageSourceLocale_.value_or("")), Pub(locale)});
            }
        }
        if (notify)
            outside::NotificationCenter::defaultCenter().post(
                std::string(KRTTranslationDetectionDidChangeNotificationName), this,
                {{std::string(KRTTranslationDetectionDidChangeNotificationWebpageLanguageUserInfoKey), outside::Value(locale)},
                 {std::string(KRTTranslationDetectionDidChangeNotificationNotificationLevelUserInfoKey), outside::Value(level)}});
    }
    // A page in a language no pair translates is reported too: analytics count every detection.
    reportLanguageDetectionAnalyticsForWebpageLocale(locale, level);
    if (completion) completion(locale);
}

// Translation.

void KRTTranslationContext::updateMaxVisibleHeightPercentageIfNeeded(double percentage, bool userDriven) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, percentage, userDriven] {
        auto self = weak.lock();
        // The helper exists from a translation request until the next committed navigation. Scroll
        // reports outside that span find none and are dropped.
        auto helper = self ? self->scrollInteractionAnalyticsHelper_ : nullptr;
        if (!helper) return;
        if (userDriven) helper->recordFirstInteractionIfNeeded();
        helper->updateMaxVisibleHeightPercentage(percentage);
    });
}

// The completion means that the request was dealt with, not that the page is translated: it also
// runs when consent is refused or when the delegate cannot supply the page's URL.
void KRTTranslationContext::requestTranslatingWebpageToLocale(std::string targetLocale, std::function<void()> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, targetLocale = std::move(targetLocale), completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->requestTranslating(std::move(targetLocale), 0, std::move(completion));
    });
}

// Calls completion at once with true when consent is on record and the debug setting does not
// force the alert; otherwise the delegate asks, and its answer comes back on the internal queue. A
// missing provider counts as no consent. A delegate that returns false has shown nothing and must
// not call the answer block as well, or completion would run twice.
void KRTTranslationContext::promptIfNeededToConsent(std::function<void(bool)> completion) {
    auto provider = preferenceProvider();
    if (provider && provider->hasConsentedToFirstTimeAlert() && !provider->debugAlwaysShowConsentAlert()) return completion(true);
    auto delegate = delegate_.lock();
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    auto answered = [weak, completion](bool consented) {
        auto self = weak.lock();
        if (!self) return;
        self->internalQueue_->async([weak, consented, completion] {
            auto self = weak.lock();
            if (!self) return;
            // Only a yes is recorded, so someone who declines is asked again at the next request.
            if (consented)
                if (auto provider = self->preferenceProvider()) provider->setConsentedToFirstTimeAlert(true);
            contextLog().notice("User responded to translation consent prompt with result: {}", {Pub(consented ? 1 : 0)});
            completion(consented);
        });
    };
    if (!delegate || !delegate->translationContextShowFirstTimeConsentAlert(*this, answered)) {
        contextLog().fault("Delegate <{}> does not implement selector -translationContext:showFirstTimeConsentAlertWithCompletionHandler:, so we can't perform translation",
                           {Pub(delegate ? outside::runtime::classNameOf(*delegate) : "(null)")});
        completion(false);
    }
}

// Runs on the internal queue, since targetLocale_, the scroll helper and the URL are not guarded
// by the lock. State and target are set before extraction begins: paragraphs that arrive while no
// translation has started are dropped, and the extractor can ask the context for the target
// locale.
void KRTTranslationContext::requestTranslating(std::string targetLocale, int requestType, std::function<void()> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    promptIfNeededToConsent([weak, targetLocale, requestType, completion](bool consented) {
        auto self = weak.lock();
        if (!self) return;
        if (!consented) {
            contextLog().notice("User did not consent to translation; not proceeding with the translation request");
            if (completion) completion();
            return;
        }
        // Consent granted: the steps run in this order.
        auto delegateWeak = self->delegate_;
        // The delegate is told on the main queue. Context and delegate are both held weakly until
        // then, so a page closed in between is skipped.
        outside::dispatch::Queue::main()->async([weak, delegateWeak] {
            auto self = weak.lock();
            auto delegate = delegateWeak.lock();
            if (self && delegate) delegate->translationContextWillRequestTranslatingWebpage(*self);
        });
        std::string pageLocale;
        // The page's locale is read in the same lock hold that changes the state, so the log and
        // the analytics name the locale this request started from.
        performWithLock(self->synchronousIvarLock_, [&] {
            pageLocale = self->webpageLocale_;
            self->setState(KRTTranslationStateExtractingOriginalText, false);
        });
        // Must exist before the delegate is asked for a height update just below, because
        // updateMaxVisibleHeightPercentageIfNeeded ignores reports while there is no helper.
        self->scrollInteractionAnalyticsHelper_ = std::make_shared<KRTTranslationScrollInteractionAnalyticsHelper>();
        outside::dispatch::Queue::main()->async([weak, delegateWeak] {
            auto self = weak.lock();
            auto delegate = delegateWeak.lock();
            if (self && delegate) delegate->translationContextNeedsScrollHeightVisibilityUpdate(*self);
        });
        contextLog().notice("Translating page from '{}' to '{}'", {Pub(pageLocale), Pub(targetLocale)});
        self->targetLocale_ = targetLocale;
        if (self->contentExtractor_) self->contentExtractor_->beginExtractingContent();
        self->startProgressForExtractingContent();
        auto delegate = delegateWeak.lock();
        // The URL may come later and on another queue, so the answer hops back before it is
        // stored. It serves the logs, the diagnostic data and the session, and its domain is what
        // the next navigation is compared with. If the delegate cannot answer, the completion is
        // called here instead.
        bool asked = delegate && delegate->translationContextURLForCurrentPage(*self, [weak, completion](std::string url) {
            auto self = weak.lock();
            if (!self) return;
            self->internalQueue_->async([weak, url, completion] {
                auto self = weak.lock();
                if (!self) return;
                self->cachedWebViewURL_ = url;
                self->diagnosticData_.setURLString(url);
                self->previousPageHighLevelDomain_ = hostHighLevelDomain(url);
                if (completion) completion();
            });
        });
        if (!asked && completion) completion();
        self->reportRequestedTranslationAnalyticsForWebpageLocale(pageLocale, targetLocale, requestType);
    });
}

void KRTTranslationContext::reloadPageInOriginalLanguage() {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // delegate() waits for the internal queue, which is possible here because this block runs
        // on the main queue.
        if (auto delegate = self->delegate().lock()) delegate->translationContextReloadPageInOriginalLanguage(*self);
    });
}

// Takes one batch of paragraphs from the extractor to the translator. The batch is counted and its
// visible paragraphs are noted before anything is sent, so no result can be counted ahead of its
// paragraph.
void KRTTranslationContext::contentExtractorDidExtractContent(KRTTranslationContentExtracting&, std::vector<KRTTextManipulationItem> items) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, items = std::move(items)] {
        auto self = weak.lock();
        if (!self) return;
        // A batch without paragraphs, or whose first paragraph has no tokens, counts as a failed
        // extraction and is dropped whole.
        if (items.empty() || items.front().tokens.empty()) {
            contextLog().error("Failed to extract text from webpage to translate");
            return;
        }
        // Text found after the page moved on (or before any translation was asked for) is not
        // sent anywhere: the page's words go to the translation service only for a page the
        // person asked to translate, not merely to be dropped when the results come back.
        if (!self->hasStartedTranslating()) {
            contextLog().info("Not translating {} paragraphs extracted while no translation is under way", {Pub(items.size())});
            return;
        }
        self->updateProgressWithExtractedParagraphCount(items.size());
        // Kept for a possible feedback report; a committed navigation starts the record afresh.
        self->diagnosticData_.addExtractedParagraphs(items);
        self->setState(KRTTranslationStateTranslationPending, true);
        self->computeVisibleParagraphsIfDuringInitialExtraction(items);
        auto target = self->targetLocale_.value_or("");
        // The translator is held weakly and may have been destroyed since it was set, so it is
        // locked for each batch.
        auto translator = self->contentTranslator_.lock();
        if (!translator) {
            // The page now waits as "translation pending" for paragraphs nobody translates; that
            // failure is logged rather than left silent.
            contextLog().error("No content translator is left to translate {} paragraphs", {Pub(items.size())});
            return;
        }
        // The handler is called per paragraph, and identifier ties a result to its original, so
        // results may come in any order. items is captured by value because the handler outlives
        // this block.
        translator->translationContextTranslateWebpageContents(*self, items, target, [weak, items, target](std::optional<KRTTextManipulationItem> translated,
                                                                                                           std::string identifier,
                                                                                                           std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            self->internalQueue_->async([weak, items, target, translated, identifier, error] {
                auto self = weak.lock();
                if (!self) return;
                // The state is read again on arrival. Between request and result the page may have
                // navigated, and a paragraph of the old page must not be written into the new one.
                auto s = self->state();
                if (s != 3 && s != 4 && s != 6) {
                    contextLog().info("The webpage likely navigated before translation results came back; not filling paragraph into page: {}",
                                      {Pub(translated ? lumora_privacyPreservingDescription(*translated) : std::string("(null)"))});
                    return;
                }
                if (!error) {
                    contextLog().info("Translated text with result: {}", {Priv(translated ? lumora_privacyPreservingDescription(*translated) : "(null)")});
                    self->diagnosticData_.addTranslatedParagraph(translated);
                    // A result whose identifier is not in this batch finds no original and is not
                    // written to the page.
                    auto original = std::find_if(items.begin(), items.end(), [&](const KRTTextManipulationItem& i) { return i.identifier == identifier; });
                    // Success is not counted here. The filler reports the item to
                    // contentFillerDidCompleteFillingItem, which does the counting; doing it in
                    // both places would count it twice.
                    if (original != items.end() && self->contentFiller_)
                        self->contentFiller_->replaceExtractedContent(*original, translated, self->targetLocale_.value_or(target));
                    // While the state is already this one, setState returns at once, so a run of
                    // filled paragraphs posts a single change.
                    self->setState(KRTTranslationStateShowingTranslation, true);
                    return;
                }
                contextLog().error("Error translating request for paragraph '{}': {}; webpage URL: {}",
                                   {Pub(identifier), Pub(lumora_privacyPreservingDescription(*error)), Hashed(self->cachedWebViewURL_.value_or(""))});
                // The controller decides when errors have become frequent enough for the user to
                // hear of them, and says so through errorControllerDidReachThresholdForError.
                self->errorController_->addError(*error);
                self->diagnosticData_.addError(*error, identifier);
                // A failed paragraph does not reach the filler, so it is taken out of the visible
                // set and counted as done here. Otherwise the bar would wait for it: with 4
                // visible paragraphs and 1 failure it would stop at 3 / 4 = 0.75.
                performWithLock(self->synchronousIvarLock_, [&] {
                    if (self->initiallyVisibleParagraphIdentifiersQueuedForTranslation_)
                        self->initiallyVisibleParagraphIdentifiersQueuedForTranslation_->erase(identifier);
                });
                self->updateProgressWithTranslatedParagraphCount(1);
            });
        });
    });
}

// The translator is held weakly, so whoever sets it must keep it alive. The change is queued and
// applies to batches handled after it; those already handed over stay with the earlier translator.
void KRTTranslationContext::setContentTranslator(std::weak_ptr<KRTTranslationContextTranslating> translator) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, translator = std::move(translator)]() mutable {
        if (auto self = weak.lock()) self->contentTranslator_ = std::move(translator);
    });
}

// Translates paragraphs through the page's session. One request and one completion are built for
// each paragraph at the same index of two lists, and the lists must stay parallel. The handler is
// called on the internal queue.
void KRTTranslationContext::translateWebpageContents(std::vector<KRTTextManipulationItem> items, std::string targetLocale, TranslationHandler handler) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, items = std::move(items), targetLocale = std::move(targetLocale), handler = std::move(handler)] {
        auto self = weak.lock();
        if (!self) return;
        auto source = self->webpageLocale();
        contextLog().debug("Translating {} paragraphs from locale '{}' to locale '{}'", {Pub(items.size()), Pub(source), Pub(targetLocale)});
        // With the service switched off by this setting, each paragraph is handed back unchanged
        // as its own translation and without an error, so extraction, filling and progress still
        // run from end to end.
        if (!contextDefault(KRTTranslationUseTranslationAPIsSettingsKey)) {
            for (const auto& item : items) handler(item, item.identifier, std::nullopt);
            return;
        }
        std::vector<outside::translation::ParagraphTranslationRequest> requests;
        std::vector<outside::translation::TranslationSession::ParagraphCompletion> completions;
        for (const auto& item : items) {
            outside::translation::ParagraphTranslationRequest request;
            request.sourceLocale = source;
            request.targetLocale = targetLocale;
            lumora_updateTranslationRequest(item, request);
            request.forcedOnlineTranslation = contextDefault(KRTTranslationForceOnlineTranslationSettingsKey);
            if (contextDefault(KRTTranslationSetWebpageTranslationTaskSettingsKey)) request.taskHint = outside::translation::kWebpageTranslationTask;
            requests.push_back(std::move(request));
            // Each completion carries its own paragraph's identifier, so the handler can match the
            // answer to the original.
            completions.push_back([weak, handler, identifier = item.identifier](std::optional<outside::translation::TranslationResult> result,
                                                                                std::optional<outside::Error> error) {
                auto self = weak.lock();
                if (!self) return;
                self->internalQueue_->async([handler, identifier, result = std::move(result), error = std::move(error)] {
                    std::optional<KRTTextManipulationItem> translated;
                    // Without a result the handler gets none together with the error, and
                    // contentExtractorDidExtractContent then takes its failure path.
                    if (result) translated = lumora_textManipulationItemWithTranslationResult(*result);
                    handler(std::move(translated), identifier, error);
                });
            });
        }
        if (auto session = self->currentSession()) session->translate(std::move(requests), std::move(completions));
    });
}

// One session serves one page: it is made on first use and dropped when a navigation commits. Call
// on the internal queue, since neither the session nor the cached answer about private browsing is
// behind the lock. Returns null when there is no translator.
std::shared_ptr<outside::translation::TranslationSession> KRTTranslationContext::currentSession() {
    if (!cachedSession_ && translator_) {
        cachedSession_ = translator_->makeSession();
        if (!cachedClientIsUsingPrivateBrowsingValue_) {
            auto delegate = delegate_.lock();
            // A host that cannot tell counts as browsing privately: the address stays here.
            cachedClientIsUsingPrivateBrowsingValue_ = delegate ? delegate->translationContextIsUsingPrivateBrowsing(*this).value_or(true) : true;
        }
        // The address goes to the session only after a definite answer that browsing is not
        // private, and only if it is known at the moment the session is made.
        if (!*cachedClientIsUsingPrivateBrowsingValue_ && cachedWebViewURL_ && cachedSession_) cachedSession_->setURL(*cachedWebViewURL_);
    }
    return cachedSession_;
}

void KRTTranslationContext::contentExtractorDidFinishExtractingInitialContent(KRTTranslationContentExtracting&) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak] {
        if (auto self = weak.lock()) self->updateProgressForFinishingInitialContentExtraction();
    });
}

// From here on, new paragraphs no longer raise the initial total, and estimatedProgressWithScope
// may leave 0. The counts for the log are copied under the lock; the log line itself follows
// outside it because it asks for the estimate.
void KRTTranslationContext::updateProgressForFinishingInitialContentExtraction() {
    std::size_t extracted, translated;
    performWithLock(synchronousIvarLock_, [&] {
        hasFinishedInitialExtraction_ = true;
        if (fluidProgressState_) fluidProgressState_->setFluidProgressAnimationPhase(KRTFluidProgressAnimationPhase::Loading);
        extracted = initiallyExtractedParagraphCount_;
        translated = translatedParagraphCount_;
    });
    contextLog().debug("Progress for {}: Finished extracting initial paragraphs with count {}; translated paragraphs: {}; current estimated progress: {}",
                       {Pub(progressDescription()), Pub(extracted), Pub(translated), Pub(estimatedProgress())});
    onMainWithProgressController([](KRTFluidProgressController& c, const auto& source) { c.updateFluidProgressWithProgressStateSource(source); });
}

// None until a translation is requested or restored, and again after a navigation has reset the
// target.
std::optional<std::string> KRTTranslationContext::targetLocaleForContentExtractor(KRTTranslationContentExtracting&) {
    return targetLocale_;
}

// An undetected locale comes back as an empty string and not as none.
std::optional<std::string> KRTTranslationContext::sourceLocaleForContentExtractor(KRTTranslationContentExtracting&) {
    return webpageLocale();
}

// The last step for a paragraph, whether it was filled or not. Its identifier leaves the visible
// set before the count goes up, because updateProgressWithTranslatedParagraphCount derives the
// visible progress from that set. A failure counts as done too, so one paragraph cannot hold up
// the bar.
void KRTTranslationContext::contentFillerDidCompleteFillingItem(KRTTranslationContentFilling&, const KRTTextManipulationItem& item,
                                                                const std::optional<outside::Error>& error) {
    performWithLock(synchronousIvarLock_, [&] {
        if (initiallyVisibleParagraphIdentifiersQueuedForTranslation_) initiallyVisibleParagraphIdentifiersQueuedForTranslation_->erase(item.identifier);
    });
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, item, error] {
        auto self = weak.lock();
        if (!self) return;
        self->updateProgressWithTranslatedParagraphCount(1);
        if (!error) contextLog().debug("Successfully filled translated item: {}", {Pub(lumora_privacyPreservingDescription(item))});
        else {
            contextLog().error("Failed to fill translated content into webpage with error: {}; content: {}",
                               {Pub(lumora_privacyPreservingDescription(*error)), Pub(lumora_privacyPreservingDescription(item))});
            contextLog().info("Failed to fill translated content on page with URL: {}", {Hashed(self->cachedWebViewURL_.value_or(""))});
        }
    });
}

// Works as an allow-list: an error without an entry gives none and is only logged. In the
// translation domain, codes 4, 8 and everything from 12 up have a message, so 5 or 11 stays
// silent. Errors from text manipulation and from the network have one whatever their code.
std::optional<std::string> KRTTranslationContext::userVisibleErrorMessageForError(const outside::Error& error) {
    if (error.domain == outside::translation::kTranslationErrorDomain) {
        if (error.code == 4 || error.code == 8 || error.code >= 12) return KRTLookUpLocalizedString("An error occurred during translation.");
        return std::nullopt;
    }
    if (error.domain == outside::webengine::kTextManipulationItemErrorDomain) return KRTLookUpLocalizedString("An error occurred during translation.");
    if (error.domain == "NSURLErrorDomain" || error.domain == "com.zantic.outside.URLError") return KRTLookUpLocalizedString("Unable to connect to translation.");
    return std::nullopt;
}

// The checks come before any change, so an error that is not shown leaves the state and the
// progress alone. Once the error state is set, further errors on the page are only logged.
void KRTTranslationContext::errorControllerDidReachThresholdForError(KRTTranslationErrorController&, const outside::Error& error) {
    if (state() == KRTTranslationStateError) {
        contextLog().notice("Not showing error alert since we've already shown an error on this page; new error: {}", {Pub(lumora_privacyPreservingDescription(error))});
        return;
    }
    auto message = userVisibleErrorMessageForError(error);
    if (!message) {
        contextLog().notice("Not showing error alert to user because it hasn't been added to the error message allow-list: {}",
                            {Pub(lumora_privacyPreservingDescription(error))});
        return;
    }
    // The bar goes away but the counters stay, since the page has not changed.
    cancelProgressForNavigation(false);
    setState(KRTTranslationStateError, true);
    auto delegate = delegate_.lock();
    // The host answers whether it shows alerts at all; only one that does is said to show it.
    if (delegate && delegate->translationContextShowTranslationErrorAlert(*this, KRTLookUpLocalizedString("Unable to translate webpage"), *message))
        contextLog().notice("Showing user error message because its threshold was met: {}", {Pub(lumora_privacyPreservingDescription(error))});
    else
        contextLog().fault("Reached error threshold but can't show user an error message because delegate '{}' doesn't respond to the selector. Error: {}",
                           {Pub(delegate ? outside::runtime::classNameOf(*delegate) : "(null)"), Pub(lumora_privacyPreservingDescription(error))});
}

// Stops the progress display. A navigation passes true and also forgets the old page's counts; an
// error on the same page passes false. Clearing hasFinishedInitialExtraction_ makes the estimate
// of the next translation begin at 0 again. The two main-queue blocks run in the order they are
// queued, so the controller cancels before the delegate is told to stop reporting.
void KRTTranslationContext::cancelProgressForNavigation(bool resetCounters) {
    if (resetCounters) {
        performWithLock(synchronousIvarLock_, [&] {
            initiallyExtractedParagraphCount_ = 0;
            translatedParagraphCount_ = 0;
            initiallyVisibleParagraphCount_ = 0;
            hasFinishedInitialExtraction_ = false;
            initiallyVisibleParagraphIdentifiersQueuedForTranslation_.reset();
        });
    }
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    onMainWithProgressController([](KRTFluidProgressController& c, const auto& source) { c.cancelFluidProgressWithProgressStateSource(source); });
    outside::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->notifyDelegateToReportProgressInUnifiedField(false);
    });
}

// Uses delegateOnAnyQueue because callers are on different queues; plain delegate() would block
// forever on the internal one.
void KRTTranslationContext::notifyDelegateToReportProgressInUnifiedField(bool report) {
    contextLog().debug("Progress for {}: Updating delegate whether to report progress in unified field: {}",
                       {Pub(progressDescription()), Pub(report ? "YES" : "NO")});
    if (auto delegate = delegateOnAnyQueue().lock()) delegate->translationContextShouldReportProgressInUnifiedField(*this, report);
}

std::string KRTTranslationContext::progressDescription() const {
    // The fixed text takes 25 characters, and a 64-bit pointer printed with 0x takes up to 18
    // more, 43 in all, which leaves room in 64. snprintf would cut a longer text short and not
    // overrun the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "<KRTTranslationContext: %p>", static_cast<const void*>(this));
    return text;
}

// Only paragraphs found before the initial extraction ends raise the total. Text that a page adds
// later is translated as well but does not push the bar back: with 40 initial paragraphs, a later
// batch of 10 leaves the total at 40.
void KRTTranslationContext::updateProgressWithExtractedParagraphCount(std::size_t count) {
    bool initial;
    std::size_t total;
    performWithLock(synchronousIvarLock_, [&] {
        initial = !hasFinishedInitialExtraction_;
        if (initial) initiallyExtractedParagraphCount_ += count;
        total = initiallyExtractedParagraphCount_;
    });
    contextLog().debug("Progress for {}: Extracted {} new paragraphs; part of initial set: {}; now have {} initially extracted paragraphs",
                       {Pub(progressDescription()), Pub(count), Pub(initial ? "YES" : "NO"), Pub(total)});
}

// Runs work on the main queue, with the context as the source the controller draws its progress
// from. The controller is looked up when the block runs and not when it is queued, so a change in
// between is respected. Without a controller nothing happens.
void KRTTranslationContext::onMainWithProgressController(
    std::function<void(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressStateSource>&)> work) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, work = std::move(work)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto controller = self->fluidProgressController().lock()) work(*controller, self);
    });
}

std::weak_ptr<KRTFluidProgressController> KRTTranslationContext::fluidProgressController() const {
    return performWithLock(synchronousIvarLock_, [&] { return fluidProgressController_; });
}

void KRTTranslationContext::setFluidProgressController(std::weak_ptr<KRTFluidProgressController> controller) {
    performWithLock(synchronousIvarLock_, [&] {
        fluidProgressController_ = std::move(controller);
    });
}

// Can be called repeatedly: an existing progress state is kept with its phase, and the result is
// true either way.
bool KRTTranslationContext::createFluidProgressState() {
    return performWithLock(synchronousIvarLock_, [&] {
        if (!fluidProgressState_) {
            fluidProgressState_ = std::make_shared<KRTFluidProgressState>(0);
            fluidProgressState_->hasCommittedLoad = true;
            fluidProgressState_->setFluidProgressAnimationPhase(KRTFluidProgressAnimationPhase::Initial);
        }
        return true;
    });
}

void KRTTranslationContext::clearFluidProgressState() {
    performWithLock(synchronousIvarLock_, [&] {
        fluidProgressState_.reset();
    });
    // Called after the lock is released, since the delegate may ask the context for its state or
    // progress in return.
    notifyDelegateToReportProgressInUnifiedField(false);
}

std::shared_ptr<KRTFluidProgressState> KRTTranslationContext::progressState() {
    // Returns a shared reference, so a caller may keep using the object after
    // clearFluidProgressState has let go of it.
    return performWithLock(synchronousIvarLock_, [&] { return fluidProgressState_; });
}

// Scope 1 measures the paragraphs visible at first by what has left the queued set; scope 0
// measures all initial paragraphs by the translated count. With 8 visible and 2 still queued,
// scope 1 gives (8 - 2) / 8 = 0.75; with 10 of 40 translated, scope 0 gives 0.25. Paragraphs added
// later count as translated but not in the total, so 44 of 40 would be 1.1 and is capped at 1.0.
double KRTTranslationContext::estimatedProgressWithScope(int scope) {
    return performWithLock(synchronousIvarLock_, [&] {
        double total = 0, done = 0;
        if (scope == 1) {
            total = static_cast<double>(initiallyVisibleParagraphCount_);
            // No set means that no visible paragraph has been noted, which counts the same as an
            // empty one.
            std::size_t queued = initiallyVisibleParagraphIdentifiersQueuedForTranslation_ ? initiallyVisibleParagraphIdentifiersQueuedForTranslation_->size() : 0;
            done = total - static_cast<double>(queued);
        } else if (scope == 0) {
            total = static_cast<double>(initiallyExtractedParagraphCount_);
            done = static_cast<double>(translatedParagraphCount_);
        }
        // The order of these checks matters. Outside the listed states the answer is 1.0 even if
        // extraction has not finished; within them it stays 0.0 until the total is final, so early
        // fills do not make the bar jump.
        if (state_ != 2 && state_ != 3 && state_ != 4 && state_ != 6) return 1.0;
        if (!hasFinishedInitialExtraction_) return 0.0;
        if (total == 0) return 1.0;  // nothing to wait for (the quotient is not a number)
        return std::min(done / total, 1.0);
    });
}

// requestTranslating calls this on the internal queue, and the delegate is called right there.
// Only the progress controller is reached through the main queue.
void KRTTranslationContext::startProgressForExtractingContent() {
    contextLog().debug("Progress for {}: Starting progress for extracting content", {Pub(progressDescription())});
    notifyDelegateToReportProgressInUnifiedField(true);
    onMainWithProgressController([](KRTFluidProgressController& c, const auto& source) { c.startFluidProgressWithProgressStateSource(source); });
}

// Notes which paragraphs of the initial extraction are visible, the basis of progress scope 1. One
// visible token is enough, and a token without the visibility entry counts as not visible. Batches
// after the initial extraction are ignored, so the bar's total does not grow later.
void KRTTranslationContext::computeVisibleParagraphsIfDuringInitialExtraction(const std::vector<KRTTextManipulationItem>& items) {
    return performWithLock(synchronousIvarLock_, [&] {
        if (hasFinishedInitialExtraction_) return;
        for (const auto& item : items) {
            bool visible = std::any_of(item.tokens.begin(), item.tokens.end(), [](const KRTTextManipulationToken& t) {
                auto it = t.userInfo.find(outside::webengine::kTextManipulationTokenVisibilityKey);
                return it != t.userInfo.end() && it->second.asBool().value_or(false);
            });
            if (!visible) continue;
            if (!initiallyVisibleParagraphIdentifiersQueuedForTranslation_) initiallyVisibleParagraphIdentifiersQueuedForTranslation_.emplace();
            initiallyVisibleParagraphIdentifiersQueuedForTranslation_->insert(item.identifier);
            ++initiallyVisibleParagraphCount_;
        }
    });
}

// Each finished paragraph, filled or failed, passes through here. The bar follows the visible
// paragraphs, while the page-complete mark follows all initial ones, so the bar can finish while
// text further down is still on its way. With 20 initial paragraphs, of which the 5 visible ones
// are done, scope 1 gives 1.0 and scope 0 gives 5 / 20 = 0.25.
void KRTTranslationContext::updateProgressWithTranslatedParagraphCount(std::size_t count) {
    std::size_t translated, extracted;
    performWithLock(synchronousIvarLock_, [&] {
        translatedParagraphCount_ += count;
        translated = translatedParagraphCount_;
        extracted = initiallyExtractedParagraphCount_;
    });
    // Worked out once, before the hop to the main queue, so the bar and the visible-content report
    // below act on the same value.
    double p = estimatedProgressWithScope(1);
    contextLog().debug("Progress for {}: Translated {} new paragraph(s); total translated paragraphs: {}; initially extracted paragraphs: {}; current estimated progress: {}",
                       {Pub(progressDescription()), Pub(count), Pub(translated), Pub(extracted), Pub(p)});
    auto description = progressDescription();
    onMainWithProgressController([p, description](KRTFluidProgressController& c, const auto& source) {
        if (p >= 1.0) {
            c.finishFluidProgressWithProgressStateSource(source);
            contextLog().debug("Progress for {}: Finished translating initial content, animating progress bar completion", {Pub(description)});
        } else {
            c.updateFluidProgressWithProgressStateSource(source);
        }
    });
    if (p >= 1.0) reportFinishedFillingInitialVisiblePageContentIfNeeded();
    // Until the whole initial set is done, the other branch runs for each paragraph, and the flag
    // in reportFilledFirstParagraphIfNeeded lets only the first one through.
    if (estimatedProgressWithScope(0) >= 1.0) reportFinishedFillingInitialPageContentIfNeeded();
    else reportFilledFirstParagraphIfNeeded();
}

// The milestones told to the page's session; each flag is set even when the page has no
// session (nothing was sent to the service).

void KRTTranslationContext::reportFilledFirstParagraphIfNeeded() {
    // exchange returns the old flag and sets it in the same step, so the mark goes out at most
    // once per page. A committed navigation clears the flag.
    if (std::exchange(hasReportedFirstParagraphFinishedFillingForAnalytics_, true)) return;
    if (cachedSession_) cachedSession_->markFirstParagraphComplete();
}

void KRTTranslationContext::reportFinishedFillingInitialPageContentIfNeeded() {
    if (std::exchange(hasReportedInitialPageFinishedFillingForAnalytics_, true)) return;
    if (cachedSession_) cachedSession_->markPageComplete();
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    auto delegateWeak = delegate_;
    // Asks the host for a new scroll report now that the initial text has been dealt with.
    outside::dispatch::Queue::main()->async([weak, delegateWeak] {
        auto self = weak.lock();
        auto delegate = delegateWeak.lock();
        if (self && delegate) delegate->translationContextNeedsScrollHeightVisibilityUpdate(*self);
    });
}

// Sent once in the life of the context: navigations leave its flag set.
void KRTTranslationContext::reportFinishedFillingInitialVisiblePageContentIfNeeded() {
    if (std::exchange(hasReportedInitialVisibleParagraphsFinishedFillingForAnalytics_, true)) return;
    if (cachedSession_) cachedSession_->markProgressDone();
}

// Navigation.

void KRTTranslationContext::owningWebViewDidDecidePolicy(std::int64_t policy, const outside::webengine::NavigationAction& action,
                                                         std::shared_ptr<KRTTranslationContextSnapshotStoring> currentBackForwardListItem) {
    // An action without a target frame is judged by the frame it came from. Only a navigation of
    // the main frame replaces the translated page, so those in subframes neither save a snapshot
    // nor change the eligibility.
    const auto& frame = action.targetFrame ? *action.targetFrame : action.sourceFrame;
    if (!frame.isMainFrame) return;
    owningWebViewWillNavigateAndSaveCurrentSnapshotToStore(std::move(currentBackForwardListItem),
                                                           lumora_isEligibleForContinuedTranslationWithPolicy(action, policy));
}

void KRTTranslationContext::owningWebViewWillNavigateToBackForwardListItem(std::shared_ptr<KRTTranslationContextSnapshotStoring> item, bool inPageCache) {
    owningWebViewWillNavigateToBackForwardListItemWithSnapshotStore(std::move(item), inPageCache);
}

// Saves what is needed to bring the translation back when the person returns to this page. If no
// translation has started, the snapshot is none and is stored all the same, which clears an older
// one from the item. The eligibility flag is kept even when there is no item to write to.
void KRTTranslationContext::owningWebViewWillNavigateAndSaveCurrentSnapshotToStore(std::shared_ptr<KRTTranslationContextSnapshotStoring> store,
                                                                                   bool isEligibleForContinuedTranslation) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, store = std::move(store), isEligibleForContinuedTranslation]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->nextNavigationIsEligibleForContinuedTranslation_ = isEligibleForContinuedTranslation;
        std::optional<KRTTranslationContextSnapshot> snapshot;
        performWithLock(self->synchronousIvarLock_, [&] {
            if (KRTTranslationStateHasStartedTranslating(self->state_))
                snapshot = KRTTranslationContextSnapshot{self->state_, self->targetLocale_.value_or(""), self->webpageLocale_,
                                                         self->cachedWebViewURL_.value_or("")};
        });
        if (store) store->_lumora_setTranslationContextSnapshot(std::move(snapshot));
        // Back/forward list items belong to the main thread.
        outside::dispatch::Queue::main()->async([store = std::move(store)] {});
    });
}

// Takes the snapshot out of the item, so it serves at most once, and holds it for the coming
// commit only if the page comes from the page cache. Without the cache the page is loaded anew,
// and its snapshot is discarded.
void KRTTranslationContext::owningWebViewWillNavigateToBackForwardListItemWithSnapshotStore(std::shared_ptr<KRTTranslationContextSnapshotStoring> store,
                                                                                            bool inPageCache) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, store = std::move(store), inPageCache]() mutable {
        auto self = weak.lock();
        if (!self || !store) return;
        auto snapshot = store->_lumora_translationContextSnapshot();
        store->_lumora_setTranslationContextSnapshot(std::nullopt);
        if (snapshot && inPageCache) self->snapshotToRestoreOnNextNavigation_ = std::move(snapshot);
        // The empty block carries this reference to the main queue, so it is not released on the
        // internal one.
        outside::dispatch::Queue::main()->async([store = std::move(store)] {});
    });
}

// Needs an eligible navigation decision, the setting switched on, a state that may change to
// pending detection, and the domain of the page whose translation was requested. An empty domain
// does not match. It reads the state and previousPageHighLevelDomain_ as the old page left them.
bool KRTTranslationContext::nextURLIsEligibleForContinuedTranslation(const std::string& url) {
    if (!nextNavigationIsEligibleForContinuedTranslation_) return false;
    auto provider = preferenceProvider();
    if (!provider || !provider->isContinuedTranslationEnabled()) return false;
    if (!canTransitionFromStateToState(state(), KRTTranslationStateContinueTranslationPendingDetection)) return false;
    auto domain = hostHighLevelDomain(url);
    return !domain.empty() && previousPageHighLevelDomain_ && domain == *previousPageHighLevelDomain_;
}

// Moves the context over to the committed page: it either restores the saved translation or starts
// afresh, possibly marked for continued translation. The clean-up after both branches then lets go
// of the old page's extraction, errors, samples, session and progress. The completion runs last,
// on the internal queue.
void KRTTranslationContext::owningWebViewDidCommitNavigationWithURL(std::string url, std::function<void()> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, url = std::move(url), completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        bool restored = false;
        // A reference to the member and not a copy, so the reset further down has to stay behind
        // the last use of it.
        const auto& snapshot = self->snapshotToRestoreOnNextNavigation_;
        if (!snapshot) {
            contextLog().debug("No snapshot to restore");
        } else if (snapshot->webpageURL != url) {
            // The address must be identical. A snapshot taken for another page is discarded below,
            // and this page starts afresh.
            contextLog().info("Can't restore snapshot because URLs don't match");
        } else {
            contextLog().notice("Restoring using snapshot to state '{}'", {Pub(KRTTranslationStateDescription(snapshot->state))});
            auto provider = self->preferenceProvider();
            std::optional<std::vector<KRTLocalePairPtr>> pairs;
            performWithLock(self->synchronousIvarLock_, [&] {
                pairs = self->cachedSupportedLocalePairs_;
            });
            // Worked out between two lock holds because it calls the provider; only the finished
            // list is stored under the lock.
            auto filtered = availablePreferredTargetLocalesFilteredBySupportedLocales(
                provider ? provider->userPreferredTargetLocales() : std::vector<std::string>{}, pairs, snapshot->webpageLocale);
            performWithLock(self->synchronousIvarLock_, [&] {
                self->webpageLocale_ = snapshot->webpageLocale;
                self->cachedAvailablePreferredTargetLocalesFilteredBySupportedLocales_ = std::move(filtered);
                // Restoring jumps straight to the saved state, which the transition rules need not
                // allow from the current one, so validation is switched off.
                self->setState(snapshot->state, false, false);
            });
            // The session and the progress are not part of the snapshot; a restored page gets them
            // anew when they are needed.
            self->targetLocale_ = snapshot->targetLocale;
            self->cachedWebViewURL_ = snapshot->webpageURL;
            restored = true;
        }
        if (!restored) {
            auto provider = self->preferenceProvider();
            std::string locale;
            std::optional<std::vector<KRTLocalePairPtr>> pairs;
            performWithLock(self->synchronousIvarLock_, [&] {
                locale = self->webpageLocale_;
                pairs = self->cachedSupportedLocalePairs_;
            });
            // Has to be asked before the lines below clear the domain and change the state it
            // reads.
            bool eligible = self->nextURLIsEligibleForContinuedTranslation(url);
            self->previousPageHighLevelDomain_.reset();
            std::uint64_t next = KRTTranslationStateNone;
            if (eligible) {
                // The old page's locales are carried over for applyDetection, which goes on
                // translating only if the new page turns out to have the same source locale.
                self->previousPageTargetLocale_ = self->targetLocale_;
                self->previousPageSourceLocale_ = locale;
                next = KRTTranslationStateContinueTranslationPendingDetection;
            } else {
                self->previousPageTargetLocale_.reset();
                self->previousPageSourceLocale_.reset();
            }
            auto filtered = availablePreferredTargetLocalesFilteredBySupportedLocales(
                provider ? provider->userPreferredTargetLocales() : std::vector<std::string>{}, pairs, std::nullopt);
            // State, locale and target list are replaced in one lock hold, so no reader pairs the
            // new page's state with the old page's locale.
            performWithLock(self->synchronousIvarLock_, [&] {
                self->setState(next, false);
                self->webpageLocale_.clear();
                self->cachedAvailablePreferredTargetLocalesFilteredBySupportedLocales_ = std::move(filtered);
            });
            self->targetLocale_.reset();
            self->cachedWebViewURL_.reset();
        }
        // The delegate is asked about private browsing again when the next session is made.
        self->cachedClientIsUsingPrivateBrowsingValue_.reset();
        if (self->contentExtractor_) self->contentExtractor_->stopExtractingContent();
        self->errorController_->invalidate();
        // Clears the counters as well, so paragraphs of the old page do not enter the new page's
        // estimate.
        self->cancelProgressForNavigation(true);
        self->diagnosticData_ = KRTTranslationDiagnosticData();
        self->snapshotToRestoreOnNextNavigation_.reset();
        // The samples came from the page being left and would give the new page the wrong
        // language.
        self->cachedTextSamples_.reset();
        self->hasReportedFirstParagraphFinishedFillingForAnalytics_ = false;
        self->hasReportedInitialPageFinishedFillingForAnalytics_ = false;
        // The translation's scroll record is submitted now: scrolling on the new page is not its.
        self->scrollInteractionAnalyticsHelper_.reset();
        // The next page gets a session of its own, with its own address and its own completion
        // marks.
        self->cachedSession_.reset();
        if (completion) completion();
    });
}

// Builds a report from a copy of the diagnostic data and then calls then, if given. The issue is a
// set of bits added to the category: 1 | 4 gives 5, and bits set by makeFeedback stay. Without an
// issue the category is left as it was made, and missing JSON parts become empty strings.
void KRTTranslationContext::sendFeedback(std::optional<std::int64_t> issue, std::weak_ptr<KRTTranslationContextDelegate> delegate,
                                         std::function<void()> then) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    generateDiagnosticDataForPurpose(0, [weak, issue, delegate, then = std::move(then)](KRTTranslationDiagnosticData data) {
        auto self = weak.lock();
        if (!self || !self->translator_) return then ? then() : void();
        auto feedback = self->translator_->makeFeedback();
        if (issue) feedback.category |= *issue;
        feedback.sourceContentJSON = data.extractedParagraphsAsJSON.value_or("");
        feedback.targetContentJSON = data.translatedParagraphsAsJSON.value_or("");
        feedback.errorsJSON = data.errorsAsJSON.value_or("");
        // The person agreed to a report that carries the page's address, in Private Browsing too.
        feedback.url = self->cachedWebViewURL_;
        // If the delegate is gone, the report is sent without the version.
        if (auto d = delegate.lock()) feedback.browserVersion = d->lumoraApplicationVersionForTranslationContext(*self);
        std::string pageLocale;
        performWithLock(self->synchronousIvarLock_, [&] {
            pageLocale = self->webpageLocale_;
        });
        feedback.localePair = KRTLocalePair(pageLocale, self->targetLocale_.value_or("")).lt_localePair();
        self->translator_->sendFeedback(std::move(feedback));
        if (then) then();
    });
}

void KRTTranslationContext::requestSendFeedbackForTranslationIssue(std::int64_t issue) {
    // Waits for the internal queue, so this function must not be called from a block on that
    // queue. It shows no consent alert of its own, which is what sets it apart from
    // requestSendFeedbackWithCompletionHandler.
    auto delegate = this->delegate();
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, issue, delegate] {
        auto self = weak.lock();
        if (!self) return;
        contextLog().notice("User reported translation issue");
        self->sendFeedback(issue, delegate, {});
    });
}

// The completion gets false if the person declines or the delegate cannot show the alert, and
// nothing is sent then. As with the first consent, a delegate that returns false must not call the
// answer block too, or the completion would run twice.
void KRTTranslationContext::requestSendFeedbackWithCompletionHandler(std::function<void(bool)> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        // The question is asked here, as the first translation's is; the host takes it to its
        // interface, and its answer comes back to this queue.
        auto delegateWeak = self->delegate_;
        auto delegate = delegateWeak.lock();
        auto answered = [weak, delegateWeak, completion](bool accepted) {
            auto self = weak.lock();
            if (!self) return;
            self->internalQueue_->async([weak, delegateWeak, completion, accepted] {
                auto self = weak.lock();
                if (!self) return;
                if (!accepted) return completion(false);
                contextLog().notice("User responded to translation feedback consent prompt with result: {}", {Pub(std::string("YES"))});
                // No issue is named on this path, so the category stays as the translator made it.
                // The completion waits until sendFeedback has finished its work on the internal
                // queue.
                self->sendFeedback(std::nullopt, delegateWeak, [completion] { completion(true); });
            });
        };
        if (!delegate || !delegate->translationContextShowFeedbackConsentAlert(*self, answered)) {
            contextLog().error("Delegate <{}> does not implement selector -translationContext:showFeedbackConsentAlertWithCompletionHandler:, so we can't send feedback",
                               {Pub(delegate ? outside::runtime::classNameOf(*delegate) : "(null)")});
            completion(false);
        }
    });
}

// Works on a copy, so the JSON texts belong to this one report while the live record goes on
// collecting. purpose is handed through to the paragraph JSON; the error JSON does not depend on
// it.
void KRTTranslationContext::generateDiagnosticDataForPurpose(int purpose, std::function<void(KRTTranslationDiagnosticData)> completion) {
    std::weak_ptr<KRTTranslationContext> weak = weak_from_this();
    internalQueue_->async([weak, purpose, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        auto copy = self->diagnosticData_.copy();
        // The helpers call their completion before they return, so capturing copy by reference is
        // sound. A helper that answered later would write to a local that no longer exists.
        self->generateJSONVersionOfContent(copy.extractedParagraphs(), purpose, [&](std::string json) { copy.extractedParagraphsAsJSON = std::move(json); });
        self->generateJSONVersionOfContent(copy.translatedParagraphs(), purpose, [&](std::string json) { copy.translatedParagraphsAsJSON = std::move(json); });
        self->generateJSONVersionOfErrors(self->diagnosticData_.errors(), [&](std::string json) { copy.errorsAsJSON = std::move(json); });
        std::lock_guard monitor(self->objectMonitor_);
        completion(std::move(copy));
    });
}

void KRTTranslationContext::generateJSONVersionOfContent(const std::vector<outside::Value>& records, int purpose,
                                                         const std::function<void(std::string)>& completion) {
    // Takes the URL from the live record. The copy was made in the same block on the internal
    // queue, so both describe the same page.
    completion(KRTTranslationParagraphsJSON(records, purpose, diagnosticData_.URLString()));
}

void KRTTranslationContext::generateJSONVersionOfErrors(const std::vector<outside::Value>& records, const std::function<void(std::string)>& completion) {
    completion(KRTTranslationErrorsJSON(records));
}

// Without a provider the record carries an empty list of preferred locales and is still sent. Call
// without holding the lock, since the provider lookup and the target list both take it.
void KRTTranslationContext::reportLanguageDetectionAnalyticsForWebpageLocale(const std::string& webpageLocale, std::uint64_t notificationLevel) {
    auto provider = preferenceProvider();
    KRTRecordTranslationAnalytics(KRTTranslationDetectionAnalytics::make(
        webpageLocale, provider ? provider->userPreferredTargetLocales() : std::vector<std::string>{}, availableTargetLocaleIdentifiers(), notificationLevel));
}

// Reached after consent has been given, so refused requests leave no record here. requestType
// tells a request made through requestTranslatingWebpageToLocale from one that continues the
// previous page's translation.
void KRTTranslationContext::reportRequestedTranslationAnalyticsForWebpageLocale(const std::string& webpageLocale, const std::string& targetLocale,
                                                                                 int requestType) {
    auto provider = preferenceProvider();
    KRTRecordTranslationAnalytics(KRTTranslationRequestAnalytics::make(
        webpageLocale, targetLocale, requestType, provider ? provider->userPreferredTargetLocales() : std::vector<std::string>{}));
}
