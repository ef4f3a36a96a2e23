/*
 * Takes a person's prompt through the making of one generated extension at a time: creation,
 * preview, refinement, then keeping or deletion. The run functions set the state, start the
 * progress and tell the observers, while createExtension and refineExtension do the asynchronous
 * work and answer through completions. What they work on is the staged extension, held here and in
 * the database controller alike until it is saved or cleaned up. A funnel tracker gathers facts
 * about the attempt and is cleared by the first report, so facts must be written before reporting.
 * Cancellation is a flag for the stretches with no agent running, plus a call that ends the agent
 * once there is one.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

#include <algorithm>
#include <chrono>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionIcons.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"

namespace {

using GenerationError = KRTVimbleExtensionsTools::GenerationError;
using Code = GenerationError::Code;
// The value under this key is joined to the database directory by a mocked creation; a mocked
// refinement looks just at whether it is present.
constexpr std::string_view kMockedExtensionPathKey = "KRTPathToMockedVimbleExtensionUserDefaultsKey";
constexpr auto kMockedWait = std::chrono::seconds(10);

// Queues the work even when the caller is already on the main queue, so it runs after the current
// call has returned. Blocks posted one after the other run in that order, which keeps an
// observer's start message ahead of its finish message.
void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// Calling an empty std::function throws, so completions that a caller may leave out go through
// here.
void call(const std::function<void()>& completion) {
    if (completion) completion();
}

outside::imaging::ImagePtr iconOf(const KRTVimbleExtension& extension) {
    return KRTVimbleExtensionIcons::icon(extension, KRTVimbleExtensionIcons::kDefaultIconSize);
}

// Counts in double seconds, so parts of a second survive: 1500 milliseconds give 1.5 where a
// whole-second duration would give 1.
double secondsSince(outside::dispatch::TimePoint start) {
    return std::chrono::duration<double>(outside::dispatch::now() - start).count();
}

// The internal UI check comes first, so a path left in the defaults has no effect where that UI is
// not shown.
std::optional<std::string> mockedExtensionPath() {
    if (!KRTFeatureAvailability::shouldShowInternalUI()) return std::nullopt;
    auto value = lumora_browserDefaults()->stringForKey(kMockedExtensionPathKey);
    if (!value) return std::nullopt;
    return value;
}

// The text as the person's prompt is judged: without the white space and line breaks
// (Unicode's, as the creation view trims) at either end.
std::string trimmed(const std::string& text) { return lumora_stringByTrimmingWhitespace(text); }

// The completion of a mocked run's wait while it runs; emptied by the first of the wait's end
// and the person's cancellation, so it is called once.
using MockedWait = std::shared_ptr<std::function<void(std::optional<outside::Error>)>>;

// Ends `wait` with `error` unless it has ended; none when it has.
void endMockedWait(const MockedWait& wait, std::optional<outside::Error> error) {
    if (!wait) return;
    // The shared slot is emptied before the completion is called, so a completion that leads back
    // here finds nothing left to call.
    if (auto completion = std::exchange(*wait, nullptr)) completion(std::move(error));
}

// The same error kind as an agent ended by invalidate, so creationFailure treats a cancellation
// before the agent exists, or in a mocked run, like one during the agent's work.
outside::Error cancellationError() { return KRTVimbleExtensionsCreationAgentController::Error::invalidated().toError(); }

}  // namespace

// MARK: Texts

std::string KRTVimbleExtensionsController::creationErrorTitle() { return KRTLookUpLocalizedString("Unable to create Vimble Extension"); }
std::string KRTVimbleExtensionsController::refinementErrorTitle() { return KRTLookUpLocalizedString("Unable to update Vimble Extension"); }
std::string KRTVimbleExtensionsController::defaultErrorMessage() { return KRTLookUpLocalizedString("Unable to create extension. Try again later."); }

// MARK: Life

bool KRTVimbleExtensionsController::isAvailable() { return KRTVimbleExtensionsAvailability::isAvailable(); }
bool KRTVimbleExtensionsController::isExtensionManagementRestricted() { return KRTVimbleExtensionsAvailability::isExtensionManagementRestricted(); }

// Many methods call shared_from_this, which needs an object already owned by a shared_ptr; one
// built on the stack would throw there.
std::shared_ptr<KRTVimbleExtensionsController> KRTVimbleExtensionsController::make(std::shared_ptr<KRTVimbleExtensionsDatabaseController> databaseController) {
    return std::shared_ptr<KRTVimbleExtensionsController>(new KRTVimbleExtensionsController(std::move(databaseController)));
}

KRTVimbleExtensionsController::KRTVimbleExtensionsController(std::shared_ptr<KRTVimbleExtensionsDatabaseController> databaseController)
    : databaseController_(std::move(databaseController)) {}

KRTVimbleExtensionsController::~KRTVimbleExtensionsController() {
    // A run awaiting the agent ends with the agent's `invalidated`.
    if (creationAgentController_) creationAgentController_->invalidate();
    if (refinementAgentController_) refinementAgentController_->invalidate();
    // The timer's closure holds the progress object and not the controller, so a ticking timer
    // does not delay this destructor and has to be stopped here.
    if (progressTimer_) progressTimer_->cancel();
}

// Observers are held weakly, so the caller must keep its observer alive. Null is ignored, and
// adding the same observer twice leaves one entry, so it gets each message once.
void KRTVimbleExtensionsController::addObserver(const std::shared_ptr<KRTVimbleExtensionsControllerObserver>& observer) {
    if (!observer) return;
    // Entries of destroyed observers are dropped here and in removeObserver; between those calls
    // they may stay in the list and are passed over when messages are sent.
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : observers_)
        if (weak.lock() == observer) return;
    observers_.push_back(observer);
}

void KRTVimbleExtensionsController::removeObserver(const std::shared_ptr<KRTVimbleExtensionsControllerObserver>& observer) {
    std::erase_if(observers_, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
}

// Sends to a snapshot of strong references, so an observer may add or remove observers, itself
// included, while it handles the message without upsetting the loop. One added meanwhile misses
// this message, and one removed meanwhile still gets it.
void KRTVimbleExtensionsController::forEachObserver(const std::function<void(KRTVimbleExtensionsControllerObserver&)>& message) {
    std::vector<std::shared_ptr<KRTVimbleExtensionsControllerObserver>> snapshot;
    for (const auto& weak : observers_)
        if (auto strong = weak.lock()) snapshot.push_back(std::move(strong));
    for (const auto& observer : snapshot) message(*observer);
}

// The web view is held weakly and may vanish during a run. resetStagedExtensionState drops both
// references, so this has to be called again before a later attempt that needs the page.
void KRTVimbleExtensionsController::configure(const outside::webengine::WebViewPtr& webView,
                                              const std::shared_ptr<KRTWebExtensionsController>& webExtensionsController) {
    webView_ = webView;
    webExtensionsController_ = webExtensionsController;
}

// Gives nothing when the view is gone, its address does not parse, or the address has no host, as
// with about:blank. Callers pass that absence on, so a run can start without a page.
std::optional<std::string> KRTVimbleExtensionsController::currentPageDomain() const {
    auto view = webView_.lock();
    if (!view) return std::nullopt;
    auto url = outside::URL::parse(view->url());
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return lumora_highLevelDomainFromHost(*url->host());
}

// Metrics are copied out before the agent is released, as they are read from it. A later agent
// with the same name replaces the earlier entry. Afterwards a cancellation finds no creation agent
// to invalidate.
void KRTVimbleExtensionsController::collectCreationAgentMetrics() {
    if (creationAgentController_)
        for (auto& [name, metrics] : creationAgentController_->metrics()) agentMetrics_.insert_or_assign(name, metrics);
    creationAgentController_.reset();
}

// When the check has no metrics the old entry is erased, so numbers from an earlier check are not
// taken for this one's.
void KRTVimbleExtensionsController::recordPolicyMetrics(const KRTVimbleExtensionsCreationPolicyAgentController& agent) {
    auto metrics = agent.metrics();
    if (metrics)
        agentMetrics_.insert_or_assign("policy", *metrics);
    else
        agentMetrics_.erase("policy");
}

void KRTVimbleExtensionsController::clearWareyardCaches() { KRTWareyardExtensionSearchController::clearCaches(); }

// MARK: Progress

void KRTVimbleExtensionsController::startCreationOrRefinementProgress() {
    const auto start = outside::dispatch::now();
    // Each run gets its own progress object. The timer's closure writes to the object it captured,
    // so a late tick of an earlier run cannot move the new run's bar.
    auto progress = std::make_shared<Progress>(creationOrRefinementUnitCount);
    const double duration = creationOrRefinementDuration;
    const double target = creationOrRefinementTargetPercentage;
    auto timer = outside::dispatch::Timer::make(
        outside::dispatch::Queue::main(), std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(kProgressTimerInterval)),
        true, [start, progress, duration, target] {
            const double fraction = secondsSince(start) / duration;
            // Past the planned duration the count stays where the last tick left it, at or below
            // the target share; finishCreationOrRefinementProgress fills in the rest when the work
            // really ends.
            if (fraction > 1.0) return;
            // Linear in time and cut down to whole units. With a target of 0.9 and 100 units, say,
            // half the duration gives 0.9 * (0.5 * 100) = 45.
            progress->completedUnitCount.set(static_cast<std::int64_t>(target * (fraction * static_cast<double>(progress->totalUnitCount))));
        });
    setCreationOrRefinementProgress(std::move(progress));
    if (progressTimer_) progressTimer_->cancel();
    progressTimer_ = std::move(timer);
}

void KRTVimbleExtensionsController::setCreationOrRefinementProgress(std::shared_ptr<Progress> progress) {
    progress_ = std::move(progress);
    // Sent after the new object is stored, so a listener that reads the progress in answer finds
    // the new one.
    progressChanges_.send();
}

// Fills the bar, then runs the completion after kProgressHoldTime on the main queue. Without a
// progress object the completion runs at once, inside this call, so callers must allow for both.
void KRTVimbleExtensionsController::finishCreationOrRefinementProgress(std::function<void()> completion) {
    // Stopped before the count is set to the total; a later tick could otherwise pull a full bar
    // back to its timed value.
    if (progressTimer_) progressTimer_->cancel();
    progressTimer_.reset();
    if (!progress_) return call(completion);
    progress_->completedUnitCount.set(progress_->totalUnitCount);
    outside::dispatch::Queue::main()->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(kProgressHoldTime)),
                                            [completion = std::move(completion)] { call(completion); });
}

// MARK: Funnel

void KRTVimbleExtensionsController::ensureCreationFunnelTracker() {
    // An existing tracker is kept, so repeated calls within one attempt lose none of the facts
    // gathered. The entry point is read when the tracker is made, and changing it later does not
    // alter a running attempt.
    if (creationFunnelTracker_) return;
    creationFunnelTracker_ = CreationFunnelTracker{};
    creationFunnelTracker_->entryPoint = creationFunnelEntryPoint_;
}

// Ends the attempt, so each tracker is reported at most once and later calls return at the first
// line. That matters on cancellation: the person's choice reports first, and the agent's error,
// arriving afterwards, finds no tracker.
void KRTVimbleExtensionsController::reportCreationFunnel(std::int64_t outcome, std::int64_t failureReason) {
    if (!creationFunnelTracker_) return;
    auto& tracker = *creationFunnelTracker_;
    tracker.outcome = outcome;
    tracker.failureReason = failureReason;
    // Sent only where the process has an analytics logger; the attempt ends either way.
    if (auto logger = KRTAnalyticsLogger::sharedLogger())
        logger->reportVimbleExtensionsCreationFunnelWithEntryPoint(tracker.entryPoint, tracker.outcome, tracker.failureReason,
                                                                   tracker.hadWareyardResults, tracker.generationTimeSeconds, tracker.didPreview,
                                                                   tracker.wasRefined, tracker.refinementCount);
    creationFunnelTracker_.reset();
}

// Nothing as an answer means the attempt is not to be reported at all, which differs from 0, a
// reason that is reported. The switch has no default, so a compiler that warns about unhandled
// enumerators points at a code added later.
std::optional<std::int64_t> KRTVimbleExtensionsController::failureReasonForCode(Code code) {
    switch (code) {
    case Code::unsafeRequest: return std::nullopt;
    // These three share reason 0 with any value outside the enumerators, which leaves the switch
    // and reaches the last return.
    case Code::availableOnWareyard:
    case Code::rateLimited:
    case Code::unknown: return 0;
    case Code::requestTooVague: return 2;
    case Code::requiresUnavailableCapabilities: return 3;
    case Code::networkError: return 4;
    case Code::implementationFailed:
    case Code::validationFailed: return 5;
    case Code::timedOut: return 6;
    case Code::requiresRemoteResources: return 11;
    case Code::requiresContentFilterList: return 12;
    case Code::requiresUnsupportedExtensionAPI: return 13;
    case Code::requiresSystemAccess: return 14;
    case Code::requiresServerSideProcessing: return 15;
    case Code::requiresComplexAutomation: return 16;
    case Code::requiresLocalFileAccess: return 17;
    }
    return 0;
}

// A code without a reason still ends the attempt: the tracker is dropped unsent, so a later call
// cannot report it. With outcome 6, validationFailed is sent as 6 and 5, while unsafeRequest sends
// nothing.
void KRTVimbleExtensionsController::reportCreationFunnel(std::int64_t outcome, Code code) {
    auto reason = failureReasonForCode(code);
    if (!reason) {
        creationFunnelTracker_.reset();
        return;
    }
    reportCreationFunnel(outcome, *reason);
}

namespace {

// The availability errors' failure reasons, by tag.
constexpr std::int64_t kAvailabilityFailureReasons[] = {7, 8, 9, 4, 10};

// Gives nothing for errors that are no policy violation. A violation whose generation error is
// missing or does not decode counts as unknown, so callers still take the violation branch.
std::optional<GenerationError> policyViolation(const outside::Error& error) {
    if (error.domain != KRTVimbleExtensionsCreationPolicyAgentController::Error::kErrorDomain ||
        error.code != static_cast<std::int64_t>(KRTVimbleExtensionsCreationPolicyAgentController::Error::Kind::policyViolation))
        return std::nullopt;
    auto coded = error.userInfo.find("generationError");
    if (coded == error.userInfo.end()) return GenerationError::unknown();
    auto decoded = GenerationError::decode(coded->second);
    return decoded ? *decoded : GenerationError::unknown();
}

// Callers compare the answer directly with a kind; an empty optional equals none of them, so an
// error from elsewhere simply fails each comparison.
std::optional<KRTAgentControllerError::Kind> agentErrorKind(const outside::Error& error) {
    auto agentError = KRTAgentControllerError::fromError(error);
    if (!agentError) return std::nullopt;
    return agentError->kind();
}

}  // namespace

void KRTVimbleExtensionsController::reportInitialPolicyCheckFailure(const outside::Error& error, const std::shared_ptr<Bridge>& bridge) {
    // Written before any of the reports below, since each of them clears the tracker. A null
    // bridge counts as no results.
    if (creationFunnelTracker_) creationFunnelTracker_->hadWareyardResults = bridge && !bridge->wareyardExtensionNames.get().empty();
    // A violation is outcome 7 with the reason taken from its code; an unsafe request therefore
    // ends the attempt without being sent. Other failures of the check are outcome 6.
    if (auto violation = policyViolation(error)) return reportCreationFunnel(7, violation->code);
    auto kind = agentErrorKind(error);
    // The second number is the reason, the same 6 and 4 that failureReasonForCode gives for
    // timedOut and networkError.
    if (kind == KRTAgentControllerError::Kind::timedOut) return reportCreationFunnel(6, 6);
    if (kind == KRTAgentControllerError::Kind::networkError) return reportCreationFunnel(6, 4);
    reportCreationFunnel(6, 0);
}

// MARK: Creation

void KRTVimbleExtensionsController::createExtension(std::string prompt, std::vector<std::string>,
                                                    std::function<void(std::optional<outside::Error>)> completion) {
    // The completion must be callable, as it is called here without a check. An empty prompt ends
    // with no error and nothing staged, so the absence of an error alone does not prove that there
    // is an extension.
    if (trimmed(prompt).empty()) {
        KRTLog::intelligence().error("Trying to create a Vimble Extension with an empty prompt");
        return completion(std::nullopt);
    }
    // Read now and passed along, so the agent works for the page the person was on when asking,
    // even if the view moves during the availability check.
    auto domain = currentPageDomain();
    auto self = shared_from_this();
    if (auto mocked = mockedExtensionPath()) {
        // The person's cancellation ends the wait at once with the cancellation error.
        auto wait = std::make_shared<std::function<void(std::optional<outside::Error>)>>(std::move(completion));
        // The member and the delayed block share one slot. Cancelling does not remove the delayed
        // block: it still fires, finds the slot empty and returns.
        mockedWait_ = wait;
        outside::dispatch::Queue::main()->after(kMockedWait, [self, path = *mocked, wait] {
            auto completion = std::exchange(*wait, nullptr);
            if (!completion) return;
            // A newer mocked run may have put its own wait here; clearing without the comparison
            // would leave that one beyond the reach of a cancellation.
            if (self->mockedWait_ == wait) self->mockedWait_.reset();
            const auto now = outside::dispatch::wallNow();
            auto mock = std::make_shared<KRTVimbleExtension>(
                1, outside::UUID::random(), now, outside::dispatch::wallNow(), "Vimble Extension",
                "Mocked Vimble Extension for testing the creation and refinement UI flow.", "Description for how to use the mocked Vimble Extension",
                std::string(KRTVimbleExtensionIcons::kDefaultIconSymbolName), KRTVimbleExtension::defaultColor, "Create a mocked Vimble Extension.",
                self->databaseController_->directoryURL() / path);
            // Staged before the completion is called, because runExtensionCreation looks for the
            // staged extension to decide whether the run succeeded.
            self->stageExtension(mock);
            completion(std::nullopt);
        });
        return;
    }
    // Cleared before the check starts, so a cancellation from an earlier run does not end this
    // one, while one made during the check is still seen below.
    creationHasBeenCancelled_ = false;
    KRTVimbleExtensionsAvailability::checkAvailability([self, prompt = std::move(prompt), domain, completion](std::optional<KRTVimbleExtensionsAvailability::Error> error) {
        if (error) return completion(KRTVimbleExtensionsAvailability::toError(*error));
        // During the availability check there is no agent for a cancellation to invalidate, so the
        // flag is what stops the run before an agent is made.
        if (self->creationHasBeenCancelled_) {
            KRTLog::intelligence().info("Creation was cancelled by user action");
            return completion(cancellationError());
        }
        // Held before it runs, so that the person's cancellation reaches it.
        auto agent = KRTVimbleExtensionsCreationAgentController::make(prompt, self->databaseController_->directoryURL(), self->webView(), domain);
        self->creationAgentController_ = agent;
        // The answer is moved to the main queue before any member is touched. There the extension
        // is staged, the metrics are saved and the agent released, and the completion comes last,
        // so it sees all of this done.
        agent->result([self, completion](outside::Result<KRTVimbleExtensionsCreationAgentController::Outcome> result) {
            onMain([self, completion, result = std::move(result)] {
                // The outcome's message is not used: the observers word the person's news.
                if (result) self->stageExtension(result->extension);
                self->collectCreationAgentMetrics();
                completion(result ? std::nullopt : std::optional(result.error()));
            });
        });
    });
}

void KRTVimbleExtensionsController::runExtensionCreation(std::string prompt, std::vector<std::string> wareyardExtensionNames,
                                                         std::function<void()> completion) {
    // The state changes inside this call, while the progress and the observers' start message
    // follow on the main queue; a caller can see the creating state before any observer has been
    // told.
    state_ = State::creating;
    if (creationFunnelTracker_) {
        creationFunnelTracker_->hadWareyardResults = !wareyardExtensionNames.empty();
        // The clock starts before the availability check, so the reported generation time includes
        // it.
        creationFunnelTracker_->generationStartTime = outside::dispatch::now();
    }
    auto self = shared_from_this();
    // Posted before createExtension is called, so the start message stays ahead of the finish or
    // failure message even when the completion comes back at once.
    onMain([self] {
        self->startCreationOrRefinementProgress();
        self->forEachObserver([&](auto& observer) { observer.didStartCreatingExtension(*self); });
    });
    createExtension(prompt, std::move(wareyardExtensionNames), [self, prompt, completion](std::optional<outside::Error> error) {
        // The time is written before the failure is handled, since handleCreationFailure reports
        // and clears the tracker. After a cancellation that has already reported there is no
        // tracker, and this is skipped.
        if (auto& tracker = self->creationFunnelTracker_; tracker && tracker->generationStartTime)
            tracker->generationTimeSeconds = secondsSince(*tracker->generationStartTime);
        if (error) {
            self->handleCreationFailure(*error, prompt);
            return call(completion);
        }
        onMain([self] {
            auto extension = self->vimbleExtension_;
            // A run can end without error and without an extension, as with an empty prompt. The
            // timer is stopped and no finish message is sent.
            if (!extension) {
                if (self->progressTimer_) self->progressTimer_->cancel();
                self->progressTimer_.reset();
                return;
            }
            self->state_ = State::created;
            // Both flags take the present browsing mode: an extension made in a private window
            // starts out enabled there, one made elsewhere does not.
            self->createdInPrivateBrowsing_ = self->shouldEnableInPrivateBrowsing_ = self->isPrivateBrowsing_;
            self->finishCreationOrRefinementProgress([self, extension] {
                auto icon = iconOf(*extension);
                const auto name = extension->name();
                const auto desqExtension = extension->desqExtension();
                self->forEachObserver([&](auto& observer) { observer.didFinishCreatingExtension(*self, desqExtension, name, icon); });
            });
        });
        // Called without waiting for the block above or the progress hold, so the caller's
        // completion comes before didFinishCreatingExtension.
        call(completion);
    });
}

// Turns an error into what the person reads and what the funnel gets. The first matching case
// wins; an error matching none keeps the defaults: the general message, shown, outcome 6, reason
// 0. Where a code is set, handleCreationFailure takes the reason from the code and leaves
// failureReason unread.
KRTVimbleExtensionsController::CreationFailure KRTVimbleExtensionsController::creationFailure(const outside::Error& error, bool cancelledByUser) {
    CreationFailure failure{defaultErrorMessage(), true, 6, 0, std::nullopt};
    const auto availability = KRTVimbleExtensionsAvailability::fromError(error);
    const auto agentKind = agentErrorKind(error);
    const auto creationError = KRTVimbleExtensionsCreationAgentController::Error::fromError(error);
    using CreationKind = KRTVimbleExtensionsCreationAgentController::Error::Kind;
    // Tested ahead of the other availability errors, so a lost connection gives the same message
    // and reason 4 whether the availability check or the agent noticed it.
    if (availability == KRTVimbleExtensionsAvailability::Error::networkUnavailable || agentKind == KRTAgentControllerError::Kind::networkError) {
        failure.message = KRTLookUpLocalizedString("Unable to create extension. Make sure you are connected to the internet and try again.");
        failure.failureReason = 4;
    } else if (availability) {
        failure.message = KRTVimbleExtensionsAvailability::localizedMessage(*availability);
        // The error's tag is the index into the table: tag 0 gives 7 and tag 4 gives 10. A tag
        // added to the enumeration needs an entry here, or the read runs past the end; reordering
        // the tags shifts the reasons.
        failure.failureReason = kAvailabilityFailureReasons[static_cast<int>(*availability)];
    } else if (auto violation = policyViolation(error)) {
        failure.message = GenerationError::userMessage(violation->code);
        failure.outcome = 7;
        failure.code = violation->code;
    } else if (creationError && creationError->kind == CreationKind::creationFailed) {
        failure.message = GenerationError::userMessage(creationError->generationError.code);
        failure.code = creationError->generationError.code;
    } else if (creationError && creationError->kind == CreationKind::invalidated && cancelledByUser) {
        // Needs both the invalidated error and the person's cancellation. An agent invalidated for
        // another reason falls through to the defaults and is shown as outcome 6, reason 0.
        failure.shouldShow = false;
        failure.outcome = 5;
        failure.failureReason = 1;
    } else if (agentKind == KRTAgentControllerError::Kind::timedOut) {
        // The general message stays; a timeout changes just the reported reason.
        failure.failureReason = 6;
    }
    return failure;
}

void KRTVimbleExtensionsController::handleCreationFailure(const outside::Error& error, const std::string& prompt) {
    KRTLog::intelligence().error("Extension creation failed with error: {}", {outside::log::Pub(error.localizedDescription())});
    // The flag tells a cancellation from other invalidations, so it must still hold this run's
    // value when the error arrives.
    const auto failure = creationFailure(error, creationHasBeenCancelled_);
    if (failure.code)
        reportCreationFunnel(failure.outcome, *failure.code);
    else
        reportCreationFunnel(failure.outcome, failure.failureReason);
    const bool shouldShow = failure.shouldShow;
    const std::string message = failure.message;
    const std::string title = creationErrorTitle();
    // The state is idle at once, but the observers hear of the failure after the progress hold, so
    // a new attempt may be started in between.
    state_ = State::idle;
    auto self = shared_from_this();
    onMain([self, shouldShow, title, message, prompt] {
        self->finishCreationOrRefinementProgress([self, shouldShow, title, message, prompt] {
            // A failure that is not to be shown still reaches the observers, without title or
            // message and with shouldShow false, so they can end their display of the run. The
            // prompt goes back with it.
            const std::optional<std::string> shownTitle = shouldShow ? std::optional(title) : std::nullopt;
            const std::optional<std::string> shownMessage = shouldShow ? std::optional(message) : std::nullopt;
            self->forEachObserver([&](auto& observer) { observer.didFailToCreateExtension(*self, shownTitle, shownMessage, prompt, shouldShow); });
        });
    });
}

// MARK: Refinement

void KRTVimbleExtensionsController::refineExtension(std::string prompt, std::function<void(std::optional<outside::Error>)> completion) {
    // Ends without an error, which runExtensionRefinement takes as a finished refinement and goes
    // on to previewing. As in createExtension, the completion must be callable.
    if (trimmed(prompt).empty()) {
        KRTLog::intelligence().info("Trying to refine a Vimble Extension with an empty prompt, bailing out early");
        return completion(std::nullopt);
    }
    // Held for the whole run, so the policy check and the refinement agent work on the same
    // extension even if another is staged meanwhile.
    auto extension = vimbleExtension_;
    if (!extension) {
        KRTLog::intelligence().error("Unable to find the Vimble Extension to refine");
        return completion(std::nullopt);
    }
    auto domain = currentPageDomain();
    auto self = shared_from_this();
    if (mockedExtensionPath()) {
        // Nothing is refined: the wait ends the run as done.
        outside::dispatch::Queue::main()->after(kMockedWait, [completion] { completion(std::nullopt); });
        return;
    }
    refinementHasBeenCancelled_ = false;
    KRTVimbleExtensionsAvailability::checkAvailability([self, extension, prompt, domain, completion](std::optional<KRTVimbleExtensionsAvailability::Error> error) {
        if (error) return completion(KRTVimbleExtensionsAvailability::toError(*error));
        // The callback below holds the check, which keeps it alive until it answers and lets its
        // metrics be read at whichever point the run ends.
        auto check = std::make_shared<KRTVimbleExtensionsCreationPolicyAgentController>();
        // The policy judges the whole history and not the new wish alone: "Make links green"
        // refined with "underline them" is checked as "Make links green; underline them".
        check->evaluateRequest(extension->prompt() + "; " + prompt, {}, domain,
                               [self, check, extension, prompt, domain, completion](outside::Result<KRTVimbleExtensionsPolicyResult> result) {
            onMain([self, check, extension, prompt, domain, completion, result = std::move(result)] {
                if (!result) {
                    self->recordPolicyMetrics(*check);
                    return completion(result.error());
                }
                // While the policy check runs there is no refinement agent to finish, so a
                // cancellation made then is noticed here, before one is made.
                if (self->refinementHasBeenCancelled_) {
                    KRTLog::intelligence().info("Refinement was cancelled by user action");
                    self->recordPolicyMetrics(*check);
                    return completion(KRTVimbleExtensionsRefinementAgentController::Error::invalidated());
                }
                if (!result->approved) {
                    self->recordPolicyMetrics(*check);
                    // A rejection is a successful answer of the check, so it is turned into an
                    // error here, of the kind that policyViolation recognises. Without a code from
                    // the check it counts as unknown.
                    KRTVimbleExtensionsCreationPolicyAgentController::Error violation;
                    violation.kind = KRTVimbleExtensionsCreationPolicyAgentController::Error::Kind::policyViolation;
                    violation.generationError = GenerationError{result->errorCode.value_or(Code::unknown), result->reason};
                    return completion(violation.toError());
                }
                // On the configured model, as the product makes it.
                auto run = KRTVimbleExtensionsRefinementAgentController::make(extension, prompt, self->webView(), domain);
                // Kept in the member so that a cancellation can end the run while it works.
                self->refinementAgentController_ = run;
                run->result([self, check, run, completion](outside::Result<std::string> summary) {
                    onMain([self, check, run, completion, summary = std::move(summary)] {
                        self->recordPolicyMetrics(*check);
                        if (!summary) return completion(summary.error());
                        // A later refinement may have replaced the member, so it is cleared just
                        // when it still holds this run. The summary text goes no further than this
                        // callback.
                        if (self->refinementAgentController_ == run) self->refinementAgentController_.reset();
                        completion(std::nullopt);
                    });
                });
            });
        });
    });
}

void KRTVimbleExtensionsController::runExtensionRefinement(std::string prompt, std::function<void(std::optional<outside::Error>)> completion) {
    // Makes the optional completion callable on all the paths below.
    auto finish = [completion](std::optional<outside::Error> error) {
        if (completion) completion(std::move(error));
    };
    auto extension = vimbleExtension_;
    if (!extension) return finish(std::nullopt);
    // Counted at the start, so a refinement that later fails or is cancelled still counts in the
    // funnel.
    if (creationFunnelTracker_) {
        creationFunnelTracker_->wasRefined = true;
        creationFunnelTracker_->refinementCount += 1;
    }
    state_ = State::refining;
    auto self = shared_from_this();
    onMain([self, extension] {
        self->startCreationOrRefinementProgress();
        auto icon = KRTVimbleExtensionIcons::icon(extension->selectedSymbol(), extension->selectedColor(), KRTVimbleExtensionIcons::kDefaultIconSize, nullptr);
        const auto name = extension->name();
        const auto desqExtension = extension->desqExtension();
        self->forEachObserver([&](auto& observer) { observer.didStartRefiningExtension(*self, desqExtension, name, icon); });
    });
    refineExtension(prompt, [self, prompt, finish](std::optional<outside::Error> error) {
        // Read afresh, because the extension may have been deleted while the refinement ran. In
        // that case the timer is stopped and the observers get no end message from here.
        auto extension = self->vimbleExtension_;
        if (!extension) {
            if (self->progressTimer_) self->progressTimer_->cancel();
            self->progressTimer_.reset();
            return finish(std::move(error));
        }
        if (error) {
            self->handleRefinementFailure(*error, extension, prompt);
            return finish(std::move(error));
        }
        auto transition = [self, finish] { self->loadExtensionAndTransitionToPreviewing(true, [finish] { finish(std::nullopt); }); };
        if (prompt.empty()) return transition();
        // The wishes pile up after each success: "A" refined with "B" and then "C" becomes "A; B;
        // C", which is also what the next policy check starts from. A failed refinement returns
        // earlier and leaves the prompt as it was.
        extension->setPrompt(extension->prompt() + "; " + prompt);
        // One step after the other: the manifest first, then the store, then the preview on the
        // main queue, so the preview loads the extension after both updates have answered.
        extension->updateManifest([self, extension, transition] {
            self->databaseController_->updateExtension(extension, [transition] { onMain(transition); });
        });
    });
}

// The extension still exists after a failed refinement, so the state goes back to previewing and
// not to idle. Nothing is reported to the funnel here, as the attempt goes on until the person
// keeps or deletes the extension.
void KRTVimbleExtensionsController::handleRefinementFailure(const outside::Error& error, const KRTVimbleExtensionPtr& extension, const std::string& prompt) {
    std::string message = defaultErrorMessage();
    bool cancelled = false;
    // The first match decides the message. An error matching none of these, such as an agent's
    // timeout, keeps the general one.
    if (auto availability = KRTVimbleExtensionsAvailability::fromError(error)) {
        message = KRTVimbleExtensionsAvailability::localizedMessage(*availability);
    } else if (auto violation = policyViolation(error)) {
        message = GenerationError::userMessage(violation->code);
    } else if (KRTVimbleExtensionsRefinementAgentController::Error::isInvalidated(error)) {
        cancelled = true;
    } else if (auto failure = KRTVimbleExtensionsRefinementAgentController::Error::refinementFailure(error)) {
        message = GenerationError::userMessage(failure->code);
    }
    if (cancelled)
        KRTLog::intelligence().info("Extension refinement was cancelled by user");
    else
        KRTLog::intelligence().error("Extension refinement failed with error: {}", {outside::log::Pub(error.localizedDescription())});
    const std::string title = refinementErrorTitle();
    state_ = State::previewing;
    auto self = shared_from_this();
    onMain([self, cancelled, extension, title, message, prompt] {
        self->finishCreationOrRefinementProgress([self, cancelled, extension, title, message, prompt] {
            auto icon = iconOf(*extension);
            const auto name = extension->name();
            const auto desqExtension = extension->desqExtension();
            self->forEachObserver([&](auto& observer) {
                // A cancellation has its own observer message without title or text, so it is not
                // presented as a failure.
                if (cancelled)
                    observer.refinementWasCancelledByUser(*self, desqExtension, name, icon);
                else
                    observer.didFailToRefineExtension(*self, desqExtension, name, icon, title, message, prompt);
            });
        });
    });
}

// MARK: Decisions

void KRTVimbleExtensionsController::userElectedToDeleteExtension(std::function<void()> completion) {
    // Reported before the clean-up, whose answer may come later from the store; the decision
    // counts as soon as it is made. With nothing staged, the clean-up skips the store and ends
    // within this call.
    reportCreationFunnel(3, 1);
    auto self = shared_from_this();
    cleanUpStagedExtension(vimbleExtension_ != nullptr, [self, completion] {
        self->forEachObserver([&](auto& observer) { observer.didDeleteExtension(*self); });
        self->clearWareyardCaches();
        call(completion);
    });
}

void KRTVimbleExtensionsController::userElectedToCancelExtensionCreation(std::function<void()> completion) {
    // Set before the agent is invalidated, so that the error it ends with is judged as the
    // person's cancellation and not shown as a failure.
    creationHasBeenCancelled_ = true;
    state_ = State::idle;
    if (creationAgentController_) creationAgentController_->invalidate();
    // A mocked creation has no agent to end: its wait is ended here with the cancellation, as the
    // flag ends a creation whose agent has not started. Left waiting, it would stage the mock
    // and announce it to the observers after the person had closed the window.
    endMockedWait(std::exchange(mockedWait_, nullptr), cancellationError());
    // Ending a mocked wait above runs the completion at once; under runExtensionCreation that
    // already reports the cancellation through handleCreationFailure and clears the tracker, so
    // the time and the report below then do nothing. With a real agent these lines are what report
    // it.
    if (creationFunnelTracker_ && creationFunnelTracker_->generationStartTime)
        creationFunnelTracker_->generationTimeSeconds = secondsSince(*creationFunnelTracker_->generationStartTime);
    reportCreationFunnel(5, 1);
    clearWareyardCaches();
    call(completion);
}

// The flag stops a run still in its policy check, the agent call one past it. The state is left
// alone here: the invalidated error reaches handleRefinementFailure, which sets it to previewing.
// The completion does not wait for that.
void KRTVimbleExtensionsController::userElectedToCancelExtensionRefinement(std::function<void()> completion) {
    refinementHasBeenCancelled_ = true;
    if (refinementAgentController_) refinementAgentController_->finishGeneration(false, KRTVimbleExtensionsRefinementAgentController::Error::invalidated());
    call(completion);
}

void KRTVimbleExtensionsController::userElectedToCancelExtensionAfterFailure(std::function<void()> completion) {
    // A refinement can fail on an extension that was saved earlier; removing it then would delete
    // something the person had kept. In that case just the staged state is reset.
    const bool shouldRemove = vimbleExtension_ && !databaseController_->isSavedExtension(vimbleExtension_->desqExtension());
    auto self = shared_from_this();
    cleanUpStagedExtension(shouldRemove, [self, completion] {
        self->forEachObserver([&](auto& observer) { observer.didCancelExtensionAfterFailure(*self); });
        self->clearWareyardCaches();
        call(completion);
    });
}

void KRTVimbleExtensionsController::userElectedToSaveExtension(std::function<void()> completion) {
    auto self = shared_from_this();
    // The attempt ends as saved only once the extension is kept.
    auto finish = [self, completion] {
        self->reportCreationFunnel(2, 1);
        // Comes after the load and the notices to the extension controllers, because it drops the
        // staged extension, and before the observers are told, so they find the controller idle.
        self->resetStagedExtensionState();
        if (auto manager = KRTCloudExtensionStateManager::sharedManager()) manager->userDidUpdateVimbleExtensionsDatabase();
        self->forEachObserver([&](auto& observer) { observer.didSaveExtension(*self); });
        self->clearWareyardCaches();
        call(completion);
    };
    auto extension = vimbleExtension_;
    if (!extension) return finish();
    // Kept, the extension stands as the store's generated extension of the folder keeping moved
    // it to; the store's update of the keeping tells every profile to drop the object it was
    // tried as, as it loads the kept one.
    databaseController_->addExtension(extension, [self, extension, finish, completion](std::optional<outside::Error> error) {
        onMain([self, extension, finish, completion, error = std::move(error)] {
            if (error) {
                KRTLog::intelligence().error("Failed to keep the Vimble Extension: {}", {outside::log::Pub(error->localizedDescription())});
                // Not kept: it stays staged in its staging folder (the store put it back) and
                // loaded as it was tried, so the person can save it again; they are told as of
                // an update that failed.
                auto icon = iconOf(*extension);
                const auto name = extension->name();
                const std::string title = refinementErrorTitle(), message = defaultErrorMessage();
                const auto desqExtension = extension->desqExtension();
                self->forEachObserver([&](auto& observer) { observer.didFailToRefineExtension(*self, desqExtension, name, icon, title, message, ""); });
                // Returns without finish, so nothing is reported and the tracker stays open; a
                // second save that works then ends the same attempt as saved.
                return call(completion);
            }
            // The controllers are told once the load has answered. Without a delegate no
            // controller is told, yet the save still finishes.
            self->loadExtension(extension, false, true, [self, extension, finish] {
                auto delegate = self->delegate();
                const auto added = extension->desqExtension();
                if (delegate)
                    for (const auto& controller : delegate->allWebExtensionsControllers(*self))
                        if (controller) controller->notifyExtensionWasAdded(added);
                finish();
            });
        });
    });
}

// What a creation gives is staged as it is, also when it is absent.
void KRTVimbleExtensionsController::stageExtension(const KRTVimbleExtensionPtr& extension) {
    // The two places must agree on what is staged, so they are set together; null clears both.
    vimbleExtension_ = extension;
    databaseController_->setStagedExtension(extension);
}

// The completion comes within this call when nothing is to be removed, and later on the main queue
// when the store has to delete. The cloud manager is told in the second case, as the database is
// unchanged in the first.
void KRTVimbleExtensionsController::cleanUpStagedExtension(bool shouldRemoveFromDatabase, std::function<void()> completion) {
    if (!shouldRemoveFromDatabase) {
        resetStagedExtensionState();
        return call(completion);
    }
    auto self = shared_from_this();
    removeStagedExtensionFromDatabase([self, completion] {
        // The removal reads the staged extension, so the reset must wait until the removal has
        // answered.
        self->resetStagedExtensionState();
        if (auto manager = KRTCloudExtensionStateManager::sharedManager()) manager->userDidUpdateVimbleExtensionsDatabase();
        call(completion);
    });
}

void KRTVimbleExtensionsController::removeStagedExtensionFromDatabase(std::function<void()> completion) {
    // The local copy keeps the extension alive until the store has taken it over, whatever happens
    // to the member meanwhile.
    auto extension = vimbleExtension_;
    if (!extension) return call(completion);
    // Unloading is asked for before the deletion, so the extension is not left running from
    // something the store is removing.
    unloadExtension(extension);
    // An empty completion is replaced by one that does nothing, since the main queue would
    // otherwise be handed an empty function to call.
    databaseController_->deleteExtension(extension, [completion] { onMain(completion ? completion : [] {}); });
}

// Brings the controller back to having nothing staged. Observers, metrics, the funnel tracker and
// the agents are not touched; their ends are handled by the runs and the decisions.
void KRTVimbleExtensionsController::resetStagedExtensionState() {
    vimbleExtension_.reset();
    databaseController_->setStagedExtension(nullptr);
    state_ = State::idle;
    webView_.reset();
    webExtensionsController_.reset();
    hasShownNewTabOverridePrompt_ = isPrivateBrowsing_ = createdInPrivateBrowsing_ = shouldEnableInPrivateBrowsing_ = false;
    // A new object takes the place of the old one instead of clearing it, so anything still
    // sharing the old storage keeps its contents and cannot write into the next extension's.
    permissionsStorage_ = std::make_shared<PermissionsStorage>();
}
