/*
 * Decides when to ask a page whether it has a reader article, and passes the answers, text samples
 * and extracted text to a delegate. Load events record the page's progress and start the
 * navigation scheduler, whose runs go through checkAvailability() to the data source. An answer
 * fills the page's caches, may start a second scheduler for missing text samples, and may arm a
 * timer that extracts the article's text. The finder script is cleared once neither further checks
 * nor that extraction need it. A commit or a same-document navigation resets this page state,
 * while the date of the last activation is shared by all controllers under a mutex.
 */
#include "Panemoor/Reader/KRTUIReaderAvailabilityController.h"

#include <chrono>
#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Marrowin/Support/KRTReaderSignposter.h"

using outside::Result;
using outside::log::Priv;
using outside::log::Pub;
using Event = KRTUIReaderAvailabilityControllerEvent;
using SchedulerResult = KRTUIReaderAvailabilityDetectionScheduler::Result;

namespace {

// In seconds: 7 × 24 × 3600.
constexpr double kSevenDays = 604800;
constexpr auto kExtractionDelay = std::chrono::seconds(5);

std::mutex activationMutex;
bool activationLoaded = false;
std::optional<outside::Date> lastActivation;

// The caller must hold activationMutex. The flag is raised even when no date is stored, so a
// missing key is looked up once and not on each query.
void loadActivation() {
    if (activationLoaded) return;
    activationLoaded = true;
    lastActivation = lumora_browserDefaults()->dateForKey(KRTReaderOrTranslationLastActivatedKey);
}

// A missing list and an empty one count the same.
bool hasSamples(const KRTReaderAvailabilityCheckResult& result) { return result.textSamples() && !result.textSamples()->empty(); }

}  // namespace

void KRTUIReaderAvailabilityControllerWebViewSource::determineAvailabilityWithCheckOptions(
    KRTUIReaderAvailabilityCheckOptions options, std::function<void(Result<KRTReaderAvailabilityCheckResult>)> completion) {
    KRTUIArticleFinder::shared().determineAvailability(webView_, options, std::move(completion));
}

void KRTUIReaderAvailabilityControllerWebViewSource::fetchReaderTextIncludingArticleMetadata(bool includeArticleMetadata, std::function<void(Result<std::string>)> completion) {
    KRTUIArticleFinder::shared().fetchReaderText(webView_, std::nullopt, includeArticleMetadata, [completion](Result<std::optional<std::string>> text) {
        if (!text.ok()) return completion(std::move(text).error());
        // A page without text gives an empty string, so callers see either an error or a string.
        completion(text->value_or(""));
    });
}

void KRTUIReaderAvailabilityControllerWebViewSource::clearArticleFinderWithCompletionHandler(std::function<void(outside::Status)> completion) {
    KRTReaderLog().debug("clearArticleFinder");
    KRTUIArticleFinder::shared().clearArticleFinder(webView_, std::move(completion));
}

std::shared_ptr<KRTUIReaderAvailabilityController> KRTUIReaderAvailabilityController::make(std::shared_ptr<outside::webengine::WebView> webView,
                                                                                          bool isPrivateBrowsing) {
    return make(std::make_shared<KRTUIReaderAvailabilityControllerWebViewSource>(std::move(webView), isPrivateBrowsing));
}

std::shared_ptr<KRTUIReaderAvailabilityController> KRTUIReaderAvailabilityController::make(
    std::shared_ptr<KRTUIReaderAvailabilityControllerDataSource> dataSource) {
    return std::shared_ptr<KRTUIReaderAvailabilityController>(new KRTUIReaderAvailabilityController(std::move(dataSource)));
}

// Drops only the copy in memory; the stored date stays, and the next query reads it again.
void KRTUIReaderAvailabilityController::forgetActivationForTesting() {
    std::lock_guard lock(activationMutex);
    activationLoaded = false;
    lastActivation.reset();
}

bool KRTUIReaderAvailabilityController::readerOrTranslationRecentlyActivated() {
    std::lock_guard lock(activationMutex);
    loadActivation();
    if (!lastActivation) return false;
    // The difference is negative for a past date. Three days ago gives -259200, which is above
    // -604800, so true; exactly seven days ago gives false.
    return lastActivation->secondsSinceReferenceDate - outside::Date::now().secondsSinceReferenceDate > -kSevenDays;
}

void KRTUIReaderAvailabilityController::didActivateReaderOrTranslation() {
    auto now = outside::Date::now();
    {
        std::lock_guard lock(activationMutex);
        // Loading first raises activationLoaded. Otherwise a query arriving between the unlock and
        // the write below could load the older stored date over this one and keep it.
        loadActivation();
        lastActivation = now;
    }
    lumora_browserDefaults()->setObject(outside::Value(now), KRTReaderOrTranslationLastActivatedKey);
}

// hasFinishedLoad_ keeps this true when a later paint or same-document navigation overwrites
// lastEvent_; only a new commit lowers it.
bool KRTUIReaderAvailabilityController::isPageLoadedEnoughForAvailabilityCheck() const {
    return hasFinishedLoad_ || lastEvent_ == Event::didFinishDocumentLoad || lastEvent_ == Event::didFinishLoad;
}

// Made on first use. weak_from_this() gives an empty pointer until a shared_ptr owns the
// controller, so this must not be called from the constructor. The run holds a weak pointer
// because a strong one would form a cycle through the scheduler; if the controller is gone, it
// still reports done.
KRTUIReaderAvailabilityDetectionScheduler& KRTUIReaderAvailabilityController::navigationScheduler() {
    if (!navigationScheduler_) {
        std::weak_ptr<KRTUIReaderAvailabilityController> weak = weak_from_this();
        navigationScheduler_ = KRTUIReaderAvailabilityDetectionScheduler::make({0.25, 0.5, 1.0}, [weak](auto done) {
            auto self = weak.lock();
            if (!self) return done(SchedulerResult::done);
            self->navigationDetectionRun(std::move(done));
        });
    }
    return *navigationScheduler_;
}

KRTUIReaderAvailabilityDetectionScheduler& KRTUIReaderAvailabilityController::textSampleDetectionScheduler() {
    if (!textSampleDetectionScheduler_) {
        std::weak_ptr<KRTUIReaderAvailabilityController> weak = weak_from_this();
        textSampleDetectionScheduler_ = KRTUIReaderAvailabilityDetectionScheduler::make({1.0, 2.0, 3.0}, [weak](auto done) {
            auto self = weak.lock();
            if (!self) return done(SchedulerResult::done);
            self->additionalTextSampleCheck(std::move(done));
        });
    }
    return *textSampleDetectionScheduler_;
}

// Forgets what was learned about the page and stops pending work, but leaves lastEvent_,
// hasFinishedLoad_, the detection flag and the two sites alone. A same-document navigation relies
// on that: its page stays loaded and on the same site.
void KRTUIReaderAvailabilityController::resetPageState() {
    cachedAvailability = false;
    didDetermineAvailability = false;
    navigationScheduler().invalidate();
    cachedDoesPageUseSearchEngineOptimizationMetadata_.reset();
    if (extractPageMetadataAndTextTask_) extractPageMetadataAndTextTask_->cancel();
    extractPageMetadataAndTextTask_.reset();
    didAttemptPageMetadataAndTextExtraction_ = false;
    textSampleDetectionScheduler().invalidate();
    didRunInitialTextSampleCheck_ = false;
}

void KRTUIReaderAvailabilityController::earlyCheck() {
    navigationScheduler().detectAvailability(readerOrTranslationRecentlyActivated() ? 0.025 : 0.25, false);
}

void KRTUIReaderAvailabilityController::webViewDidCommitLoadForMainFrame(const outside::URL& committedURL) {
    KRTReaderLog().debug("Did Commit Load for {}", {Priv(committedURL.absoluteString())});
    lastEvent_ = Event::didCommitLoad;
    hasFinishedLoad_ = false;
    // Decided once per commit; pages with other schemes start no checks from the load events.
    shouldDetectReaderAvailability = lumora_isHTTPFamilyURL(committedURL) || committedURL.scheme() == "file";
    lastCommittedSite_ = currentCommittedSite_;
    // An address or a bare suffix has no registrable domain: the host itself is its site, so
    // two such hosts stay two sites.
    currentCommittedSite_ = committedURL.host() ? std::optional(outside::highLevelDomain(*committedURL.host()).value_or(*committedURL.host())) : std::nullopt;
    resetPageState();
}

void KRTUIReaderAvailabilityController::webViewDidSameDocumentNavigation() {
    KRTReaderLog().debug("Did Same Document Navigation");
    lastEvent_ = Event::didSameDocumentNavigation;
    if (!shouldDetectReaderAvailability) return;
    resetPageState();
    // While the page is still loading and there was no recent activation, nothing starts here; the
    // finish of the load will start the check.
    if (!readerOrTranslationRecentlyActivated() && !hasFinishedLoad_) return;
    if (lastCommittedSite_ == currentCommittedSite_) return navigationScheduler().detectAvailability(1.0, false);
    navigationScheduler().scheduleDelayedDetection();
}

void KRTUIReaderAvailabilityController::webViewDidFirstMeaningfulPaint() {
    KRTReaderLog().debug("Did First Meaningful Paint");
    // Recorded even if no check starts, since the tests for a loaded page and for extraction read
    // it. Before the load has finished, only a recent activation lets an early check through.
    lastEvent_ = Event::didFirstMeaningfulPaint;
    if (shouldDetectReaderAvailability && (readerOrTranslationRecentlyActivated() || hasFinishedLoad_)) earlyCheck();
}

void KRTUIReaderAvailabilityController::webViewDidFinishDocumentLoad() {
    KRTReaderLog().debug("Did Finished Document Load");
    lastEvent_ = Event::didFinishDocumentLoad;
    if (shouldDetectReaderAvailability && (readerOrTranslationRecentlyActivated() || hasFinishedLoad_)) earlyCheck();
}

void KRTUIReaderAvailabilityController::webViewDidFinishLoading() {
    KRTReaderLog().debug("Did Finished Load");
    lastEvent_ = Event::didFinishLoad;
    hasFinishedLoad_ = true;
    if (shouldDetectReaderAvailability) earlyCheck();
}

void KRTUIReaderAvailabilityController::webViewDidFailProvisionalLoad() {
    KRTReaderLog().debug("Did Fail Provisional Load");
    // This failure comes before a commit, so the detection flag and caches still belong to the
    // page committed earlier. Recording a finished load lets checks and extraction go on for that
    // page.
    lastEvent_ = Event::didFinishLoad;
    hasFinishedLoad_ = true;
    if (shouldDetectReaderAvailability) earlyCheck();
}

void KRTUIReaderAvailabilityController::webViewDidFailLoading() {
    KRTReaderLog().debug("Did Fail Load");
    lastEvent_ = Event::didFinishLoad;
    hasFinishedLoad_ = true;
    if (!shouldDetectReaderAvailability) return;
    earlyCheck();
    // Lowered only after earlyCheck(), whose run does not test the flag, so this one check still
    // goes ahead. Until the next commit, later events start none and text extraction is refused.
    shouldDetectReaderAvailability = false;
}

// One run of the navigation scheduler. Each path must call `done`: an error asks for another run,
// and a vanished controller ends it.
void KRTUIReaderAvailabilityController::navigationDetectionRun(std::function<void(SchedulerResult)> done) {
    std::weak_ptr<KRTUIReaderAvailabilityController> weak = weak_from_this();
    checkAvailability([weak, done](Result<KRTReaderAvailabilityCheckResult> result) {
        auto self = weak.lock();
        if (!self) return done(SchedulerResult::done);
        if (!result.ok()) return done(SchedulerResult::retryIfAllowed);
        result->setIsSameDocumentNavigation(self->isLastEventSameDocumentNavigation());
        if (auto delegate = self->delegate_.lock()) delegate->didDetermineReaderAvailability(*result);
        // Without an article, another run is asked for only after a same-document navigation.
        // After other events this answer ends the run, and later load events start their own.
        done(!self->cachedAvailability && self->isLastEventSameDocumentNavigation() ? SchedulerResult::retryIfAllowed : SchedulerResult::done);
    });
}

// Asks the page only for what is not known yet and fills in the rest from the caches, so the
// completion gets a full result either way. On an error the caches stay as they were, and the next
// check asks for the same things again.
void KRTUIReaderAvailabilityController::checkAvailability(std::function<void(Result<KRTReaderAvailabilityCheckResult>)> completion) {
    bool askAvailability;
    if (cachedAvailability) {
        askAvailability = false;
        // Restarts the extraction timer if one is pending: armed at 0 s and checked again at 3 s,
        // it fires at 8 s.
        extractPageMetadataAndTextIfNeeded(false);
    } else {
        // A "no" is final only if it was given for a page loaded far enough; before that, each
        // check asks again.
        askAvailability = !(isPageLoadedEnoughForAvailabilityCheck() && didDetermineAvailability);
    }
    // The canonical link is always asked for. A first check on a fresh page sends 8 + 1 + 2 + 4 =
    // 15; once everything is known, only 8.
    KRTUIReaderAvailabilityCheckOptions options = KRTUIReaderAvailabilityExtractCanonicalLink;
    if (askAvailability) options |= KRTUIReaderAvailabilityCheckReaderAvailability;
    if (!cachedDoesPageUseSearchEngineOptimizationMetadata_) options |= KRTUIReaderAvailabilityCheckSearchEngineOptimizationMetadata;
    if (!didRunInitialTextSampleCheck_) options |= KRTUIReaderAvailabilityCollectTextSamples;
    // A commit or a same-document navigation may empty the cache while the page answers; the
    // answer then still gets the value that was known when it was asked for.
    const std::optional<bool> knownSearchEngineOptimization = cachedDoesPageUseSearchEngineOptimizationMetadata_;
    std::weak_ptr<KRTUIReaderAvailabilityController> weak = weak_from_this();
    dataSource_->determineAvailabilityWithCheckOptions(options, [weak, options, askAvailability, knownSearchEngineOptimization,
                                                                 completion](Result<KRTReaderAvailabilityCheckResult> answer) {
        auto self = weak.lock();
        if (!answer.ok() || !self) return completion(std::move(answer));
        auto result = std::move(*answer);
        if (options & KRTUIReaderAvailabilityCheckSearchEngineOptimizationMetadata)
            self->cachedDoesPageUseSearchEngineOptimizationMetadata_ = result.doesPageUseSearchEngineOptimizationMetadata();
        else
            result.setDoesPageUseSearchEngineOptimizationMetadata(knownSearchEngineOptimization.value_or(false));
        if (options & KRTUIReaderAvailabilityCollectTextSamples) {
            // Set on the answer and not on the request, so a failed check leaves the samples to be
            // asked for again.
            self->didRunInitialTextSampleCheck_ = true;
            auto count = result.textSamples() ? result.textSamples()->size() : 0;
            KRTTranslationLog().debug("Reader found {} text samples for translation", {Pub(count)});
            if (!hasSamples(result)) self->textSampleDetectionScheduler().scheduleDelayedDetection();
        }
        if (askAvailability) {
            self->cachedAvailability = result.readerAvailable();
            self->extractPageMetadataAndTextIfNeeded(true);
        } else {
            result.setReaderAvailable(self->cachedAvailability);
        }
        // Too early to settle on "no": the result is passed on, but the page is not marked as
        // determined and the script stays in place for the next check.
        if (!self->isPageLoadedEnoughForAvailabilityCheck() && !self->cachedAvailability && !self->isLastEventSameDocumentNavigation())
            return completion(std::move(result));
        // Must come before the clear, which reads this flag. If it were still false, the script of
        // a page with an article would be cleared before its text was extracted.
        self->didDetermineAvailability = true;
        self->clearArticleFinderIfPossible([result, completion]() mutable { completion(std::move(result)); });
    });
}

// A document that has loaded but whose load has not finished does not qualify; a same-document
// navigation does.
bool KRTUIReaderAvailabilityController::isExtractionAllowed() const {
    return !dataSource_->isPrivateBrowsing() && shouldDetectReaderAvailability &&
           (lastEvent_ == Event::didFinishLoad || lastEvent_ == Event::didSameDocumentNavigation);
}

// No value means that no extraction took place; an empty string means that one was made and gave
// no text.
void KRTUIReaderAvailabilityController::tellExtracted(const std::optional<std::string>& text, bool wasDeterminingAvailability) {
    if (auto delegate = delegate_.lock()) delegate->didExtractReaderText(text, std::nullopt, wasDeterminingAvailability);
}

// Reports that there is no text, or arms the timer for extractPageMetadataAndText(). A pending
// timer is cancelled first, so at most one is waiting.
void KRTUIReaderAvailabilityController::extractPageMetadataAndTextIfNeeded(bool wasDeterminingAvailability) {
    if (extractPageMetadataAndTextTask_) extractPageMetadataAndTextTask_->cancel();
    extractPageMetadataAndTextTask_.reset();
    if (didAttemptPageMetadataAndTextExtraction_) return tellExtracted(std::nullopt, wasDeterminingAvailability);
    const bool finished = lastEvent_ == Event::didFinishLoad || lastEvent_ == Event::didSameDocumentNavigation;
    // The page is settled and extraction is barred for it. Marking the attempt as made keeps
    // clearArticleFinderIfPossible() from waiting for an extraction that will not come.
    if (didDetermineAvailability && finished && (dataSource_->isPrivateBrowsing() || !shouldDetectReaderAvailability)) {
        tellExtracted(std::nullopt, false);
        didAttemptPageMetadataAndTextExtraction_ = true;
        return;
    }
    // Often just too early, for instance after a first paint; a check made once the load has
    // finished can still arm the timer.
    if (!isExtractionAllowed()) return tellExtracted(std::nullopt, wasDeterminingAvailability);
    std::weak_ptr<KRTUIReaderAvailabilityController> weak = weak_from_this();
    extractPageMetadataAndTextTask_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), kExtractionDelay, false, [weak] {
        if (auto self = weak.lock()) self->extractPageMetadataAndText();
    });
}

void KRTUIReaderAvailabilityController::extractPageMetadataAndText() {
    extractPageMetadataAndTextTask_.reset();
    // Tested again because the last event or the detection flag may have changed during the delay.
    if (didAttemptPageMetadataAndTextExtraction_ || !isExtractionAllowed()) return tellExtracted(std::nullopt, false);
    // Set before the fetch, so a check made while the text is on its way does not arm a second
    // extraction.
    didAttemptPageMetadataAndTextExtraction_ = true;
    std::weak_ptr<KRTUIReaderAvailabilityController> weak = weak_from_this();
    auto finish = [weak](std::string text) {
        auto self = weak.lock();
        if (!self) return;
        self->tellExtracted(text, false);
        // The script was kept for this extraction and can go now. Without an article,
        // checkAvailability() has already gone on to clear it.
        if (self->cachedAvailability) self->clearArticleFinderIfPossible([] {});
    };
    if (!cachedAvailability) return finish("");
    dataSource_->fetchReaderTextIncludingArticleMetadata(true, [finish](Result<std::string> text) { finish(text.ok() ? *text : std::string()); });
}

// Calls the completion on each path, whatever the status of the clear, since checkAvailability()
// delivers its result through it.
void KRTUIReaderAvailabilityController::clearArticleFinderIfPossible(std::function<void()> completion) {
    KRTReaderLog().debug("clearArticleFinderIfPossible");
    if (!isPageLoadedEnoughForAvailabilityCheck() && !isLastEventSameDocumentNavigation()) return completion();
    // An article was found and its text is still to be extracted, so the script stays until the
    // timer has run. In private browsing there is no extraction to wait for, and the script is
    // cleared at once.
    if (!didAttemptPageMetadataAndTextExtraction_ && !dataSource_->isPrivateBrowsing() && didDetermineAvailability && cachedAvailability)
        return completion();
    dataSource_->clearArticleFinderWithCompletionHandler([completion](outside::Status) { completion(); });
}

// Asks for samples alone (option 4) and leaves the availability caches untouched. An error or an
// empty list asks for another run; samples end the runs, even if the controller or its delegate is
// gone.
void KRTUIReaderAvailabilityController::additionalTextSampleCheck(std::function<void(SchedulerResult)> done) {
    std::weak_ptr<KRTUIReaderAvailabilityController> weak = weak_from_this();
    dataSource_->determineAvailabilityWithCheckOptions(KRTUIReaderAvailabilityCollectTextSamples, [weak, done](Result<KRTReaderAvailabilityCheckResult> result) {
        if (!result.ok()) return done(SchedulerResult::retryIfAllowed);
        if (hasSamples(*result)) {
            KRTTranslationLog().debug("Translation found {} text samples", {Pub(result->textSamples()->size())});
            if (auto self = weak.lock())
                if (auto delegate = self->delegate_.lock()) delegate->didDetermineAdditionalTextSamples(*result);
            return done(SchedulerResult::done);
        }
        KRTTranslationLog().debug("Translation could not find any text samples. Retrying");
        done(SchedulerResult::retryIfAllowed);
    });
}
