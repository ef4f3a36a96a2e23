// The page interaction agent: one language-model agent that works a web page through its tools
// (the change-password tool, the page information tool, the hide-distractions tool and its
// finish tool) until it calls the finish tool, and a supervisor agent that judges whether the
// clicks it proposes serve the user's goal and whether a reported failure is backed by the
// page. The password change controller builds one per account and website, configures it and
// calls perform(); the run ends with the finish tool's Result or an error.
//
// The page text reaches the interaction agent only inside the tags of the controller's session
// (guardedPrompt()), and the agent is told not to follow instructions in it.
//
// Main queue only: every operation is called there and answers there. One run at a time.
// Made through make(), or as a subclass through the protected constructor: the owner-set
// properties, the run, the page text, the gate's hooks, the metrics and the files are virtual,
// and the controller's own flows go through them. Tools and closures hold the controller
// weakly and do nothing once it is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/GenerationOptions.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Outside/Velloway/Agents/KRTAgentInstructions.h"
#include "Outside/Velloway/Agents/KRTAgentSpan.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Panemoor/PageInteraction/KRTElementTextState.h"
#include "Panemoor/PageInteraction/KRTTaskCancellation.h"
#include "Panemoor/ChangePasswordInteractions/KRTAgentToolsChangePasswordInteractions.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLabel.h"

namespace outside::webengine {
class WebView;
}
class KRTErasquillController;
class KRTPageInteractionAgentFinishTool;
struct KRTPageInteractionAgentControllerImpl;
struct KRTPageInteractionAgentSupervisor;
// The browser's default search provider; the controller only keeps it alive.
class KRTSearchProvider;

class KRTPageInteractionAgentController : public std::enable_shared_from_this<KRTPageInteractionAgentController>,
                                          public KRTAgentSpanRecorder,
                                          public KRTAgentTools::ChangePasswordInteractionsContext {
public:
    using Interaction = KRTAgentTools::ChangePasswordInteraction;
    using Phase = KRTAgentTools::ChangePasswordInteractionsPhase;
    using ConfirmationResult = KRTAgentTools::ChangePasswordInteractionsConfirmationResult;
    using AutoFillContextProviding = KRTAgentTools::ChangePasswordAutoFillContextProviding;

    // Why a run failed, as the agent reports it through its finish tool. Raw values are the
    // case names; the model is offered them in this order.
    enum class FailureReason {
        accountLocked,
        autoFillError,
        botDetectionOrCaptcha,
        invalidCredentials,
        unableToFindChangePasswordForm,
        unableToFindSignInForm,
        unableToSignInWithOneTimeCode,
        websiteError,
    };
    static const std::vector<FailureReason>& allFailureReasons();
    static std::string_view rawValue(FailureReason reason);
    static std::optional<FailureReason> failureReasonFromRawValue(std::string_view rawValue);
    static bool canRetrySignIn(FailureReason reason);
    static bool canRetryAfterSigningIn(FailureReason reason);
    // The code of the automatic password change error that stands for the reason (101 to 109).
    static std::int64_t automaticPasswordChangeErrorCode(FailureReason reason);
    // That error, with no details.
    static KRTAutomaticPasswordChangeError automaticPasswordChangeError(FailureReason reason);

    // What a run ends with.
    class Result {
    public:
        static Result success() { return Result(std::nullopt); }
        static Result failure(FailureReason reason) { return Result(reason); }
        bool isSuccess() const { return !failureReason_; }
        const std::optional<FailureReason>& failureReason() const { return failureReason_; }
        bool operator==(const Result&) const = default;

    private:
        explicit Result(std::optional<FailureReason> reason) : failureReason_(reason) {}
        std::optional<FailureReason> failureReason_;
    };

    // The controller's own errors: invalidState with a message ("An agent is already running",
    // "Web view is not available", "Failed to get agent result", "Excessive tool use failures").
    struct Error {
        static constexpr std::string_view kDomain = "KRTPageInteractionAgentController.Error";
        static constexpr std::int64_t kInvalidStateCode = 1;
        static outside::Error invalidState(std::string message);
        // The message of an invalidState error; none for any other error.
        static std::optional<std::string> invalidStateMessage(const outside::Error& error);
    };

    // How the supervisor's judgment of a reported failure reason ends.
    class FailureReasonVerdict {
    public:
        enum class Kind { retry, fallback, accepted };
        static FailureReasonVerdict retry(std::string message) { return {Kind::retry, std::move(message), {}}; }
        static FailureReasonVerdict fallback(FailureReason reason) { return {Kind::fallback, {}, reason}; }
        static FailureReasonVerdict accepted() { return {Kind::accepted, {}, {}}; }
        Kind kind() const { return kind_; }
        // The retry's message.
        const std::string& message() const { return message_; }
        // The fallback's reason.
        FailureReason reason() const { return reason_; }
        bool operator==(const FailureReasonVerdict&) const = default;

    private:
        FailureReasonVerdict(Kind kind, std::string message, FailureReason reason)
            : kind_(kind), message_(std::move(message)), reason_(reason) {}
        Kind kind_;
        std::string message_;
        FailureReason reason_ = FailureReason::accountLocked;
    };

    template <typename T>
    using Completion = std::function<void(T)>;
    using MessageCompletion = Completion<std::optional<std::string>>;

    // What the finish tool asks before it lets the agent end a run: may the page be sent back,
    // and what is the model to be told. Main queue only; the controller holds it weakly.
    class RetryDelegate {
    public:
        virtual ~RetryDelegate() = default;
        virtual bool canRetryNavigation() = 0;
        // Starts loading the page again and returns at once.
        virtual void startNavigationToURLForRetry() = 0;
        virtual bool hasFilledLoginCredentials() const = 0;
        virtual void messageForFinishToolRetryAfterSuccess(const std::string& currentViewportElements, MessageCompletion completion) = 0;
        virtual void messageForFinishToolRetryAfterUnableToSignIn(const std::string& currentViewportElements,
                                                                  MessageCompletion completion) = 0;
        virtual bool canRetryAfterNeverRequestingOneTimeCode() const = 0;
        virtual void messageForFinishToolRetryAfterNeverRequestingOneTimeCode(const std::string& currentViewportElements,
                                                                              MessageCompletion completion) = 0;
        virtual void messageForFinishToolRetryAfterCannotFindChangePasswordForm(const std::string& currentViewportElements,
                                                                                const std::set<std::string>& excludingClickedSignatures,
                                                                                MessageCompletion completion) = 0;
    };

    // The agent's finish tool ("finish_tool"); KRTPageInteractionAgentFinishTool.h.
    using FinishTool = KRTPageInteractionAgentFinishTool;

    // `instructions` / `supervisorInstructions`: none for the defaults. Builds no agent and
    // touches no page.
    static std::shared_ptr<KRTPageInteractionAgentController> make(
        KRTAgentInstructionsPtr instructions, KRTAgentInstructionsPtr supervisorInstructions, KRTAgentControllerModel model,
        std::optional<outside::lm::CachePolicy> cachePolicy, std::weak_ptr<outside::webengine::WebView> webView,
        std::shared_ptr<KRTSearchProvider> defaultSearchEngine, std::weak_ptr<KRTErasquillController> erasquillController,
        std::optional<outside::dispatch::Duration> totalTimeout);
    ~KRTPageInteractionAgentController() override;
    using WebView = outside::webengine::WebView;
    using TextCompletion = std::function<void(outside::Result<KRTElementTextResult>)>;

    // The instructions agents get when the owner brings none; built once per process.
    static const KRTAgentInstructionsPtr& defaultInstructions();
    static const KRTAgentInstructionsPtr& defaultSupervisorInstructions();

    // The metrics operations come first among the controller's own virtual operations. The two
    // of them that KRTAgentSpanRecorder declares sit in that base's part of the table of virtual
    // operations, which C++ lays out before a derived class's own; they are declared here in
    // their place among the four.
    // The metrics of the last finished agents: "agent" and "supervisor", each when known.
    virtual std::map<std::string, KRTAgentControllerMetrics> metrics() const;
    // Passed on to the current interaction agent; without one the closure is not called.
    virtual void addTranscriptEventEntryToMetrics(const std::function<KRTAgentTranscriptEventEntry()>& entry);

    // KRTAgentSpanRecorder: spans reach the current interaction agent's metrics; none is kept,
    // and the closure is not called, when no interaction agent runs.
    using KRTAgentSpanRecorder::beginSpan;
    KRTAgentSpan::Pending beginSpan(const KRTAgentSpan::Kind& kind) override;
    void addSpanToMetrics(const std::function<KRTAgentSpan()>& span) override;

    // Runs the agent once on `userPrompt` (the supervisor judges against
    // `userPromptForSupervisor`, or the user prompt when none) and answers the finish tool's
    // result, or an error: the controller's invalidState, a page text extraction error, or the
    // agent's error. Answers on the main queue; called elsewhere, the run starts on the main
    // queue.
    virtual void perform(std::string userPrompt, std::optional<std::string> userPromptForSupervisor,
                         Completion<outside::Result<Result>> completion);
    // Stops the run's interaction agent, cancels what the run still waits for (its handlers
    // then answer the cancellation error) and forgets the run, the handlers, the collected
    // snapshots and the web view. The agent's metrics stay readable through metrics().
    virtual void invalidate();
    // Ends the session of the owner's run, as invalidate() does: the password change controller
    // ends each change's session with it once it has kept the session's snapshots.
    void finishSession() { invalidate(); }

    // The controller's type name, " - " and the use case of the interaction instructions.
    virtual std::string originatorName() const;
    // The first message of a run: the page elements between the tags "untrusted-" and the
    // session identifier, then the user's request.
    virtual std::string guardedPrompt(const std::string& userPrompt, const KRTElementTextResult& elementText) const;
    const std::string& sessionID() const { return sessionID_; }
    // In the standard defaults: on internal installs, true turns the supervisor off.
    static constexpr std::string_view kDisableSupervisorAgentDefaultsKey = "KRTDebugDisableSupervisorAgent";
    bool disableSupervision() const { return disableSupervision_; }

    // Owner-set configuration, read when a run builds its agents and tools.
    virtual std::shared_ptr<RetryDelegate> retryDelegate() const { return retryDelegate_.lock(); }
    virtual void setRetryDelegate(std::weak_ptr<RetryDelegate> delegate) { retryDelegate_ = std::move(delegate); }
    virtual bool usesElementActionClassifier() const { return usesElementActionClassifier_; }
    virtual void setUsesElementActionClassifier(bool uses) { usesElementActionClassifier_ = uses; }
    virtual bool supportsManualOneTimeCodes() const { return supportsManualOneTimeCodes_; }
    virtual void setSupportsManualOneTimeCodes(bool supports) { supportsManualOneTimeCodes_ = supports; }
    virtual bool includeClickEventListeners() const { return includeClickEventListeners_; }
    virtual void setIncludeClickEventListeners(bool include) { includeClickEventListeners_ = include; }
    virtual std::optional<std::int64_t> maxWordsPerParagraph() const { return maxWordsPerParagraph_; }
    virtual void setMaxWordsPerParagraph(std::optional<std::int64_t> words) { maxWordsPerParagraph_ = words; }
    virtual std::optional<std::set<std::string>> allowedHighLevelDomains() const { return allowedHighLevelDomains_; }
    virtual void setAllowedHighLevelDomains(std::optional<std::set<std::string>> domains) { allowedHighLevelDomains_ = std::move(domains); }
    virtual std::shared_ptr<AutoFillContextProviding> autoFillContextProvider() const { return autoFillContextProvider_.lock(); }
    virtual void setAutoFillContextProvider(std::weak_ptr<AutoFillContextProviding> provider) { autoFillContextProvider_ = std::move(provider); }
    // The step of the change the owner believes the page is at; none turns interaction hints off.
    std::optional<KRTPasswordChangeClassifierHint> classifierHint() const override { return classifierHint_; }
    virtual void setClassifierHint(std::optional<KRTPasswordChangeClassifierHint> hint) { classifierHint_ = hint; }
    // Before every batch the tool proposes, whatever the answer; and after a batch of which
    // something succeeded or was skipped, with those interactions and the last click's date.
    using WillPerformInteractionsHandler = std::function<void(const std::vector<Interaction>&, KRTAutomaticPasswordChangePhase)>;
    using DidPerformInteractionsHandler = std::function<void(const std::vector<Interaction>&, std::optional<outside::Date>)>;
    virtual WillPerformInteractionsHandler willPerformInteractionsHandler() const { return willPerformInteractionsHandler_; }
    virtual void setWillPerformInteractionsHandler(WillPerformInteractionsHandler handler) { willPerformInteractionsHandler_ = std::move(handler); }
    virtual DidPerformInteractionsHandler didPerformInteractionsHandler() const { return didPerformInteractionsHandler_; }
    virtual void setDidPerformInteractionsHandler(DidPerformInteractionsHandler handler) { didPerformInteractionsHandler_ = std::move(handler); }
    using ElementTextHandler = std::function<void(const KRTElementTextResult&)>;
    virtual ElementTextHandler didExtractElementTextHandler() const { return didExtractElementTextHandler_; }
    virtual void setDidExtractElementTextHandler(ElementTextHandler handler) { didExtractElementTextHandler_ = std::move(handler); }
    // Awaited by the change-password tool before it acts; calls `done` when the sequence ends.
    using QuirkSequenceHandler = std::function<void(std::function<void()> done)>;
    virtual QuirkSequenceHandler quirkSequenceHandler() const { return quirkSequenceHandler_; }
    virtual void setQuirkSequenceHandler(QuirkSequenceHandler handler) { quirkSequenceHandler_ = std::move(handler); }
    std::optional<std::map<std::string, std::string>> replacementStringsForContextUpdates() const override {
        return replacementStringsForContextUpdates_;
    }
    virtual void setReplacementStringsForContextUpdates(std::optional<std::map<std::string, std::string>> strings) {
        replacementStringsForContextUpdates_ = std::move(strings);
    }
    // Limits of the interaction agent; a change reaches the live agent too.
    virtual std::optional<outside::dispatch::Duration> totalTimeout() const { return totalTimeout_; }
    virtual void setTotalTimeout(std::optional<outside::dispatch::Duration> timeout);
    virtual std::optional<std::int64_t> remainingToolCallCount() const { return remainingToolCallCount_; }
    virtual void setRemainingToolCallCount(std::optional<std::int64_t> count);

    // Snapshots of the web view taken so far: PNG data and a name.
    virtual const std::vector<std::pair<outside::Data, std::string>>& collectedSnapshots() const { return collectedSnapshots_; }

    const KRTAgentTools::ElementTextStatePtr& elementTextState() const { return elementTextState_; }
    bool isRunning() const { return agentController_ || supervisorAgentController_; }

    // The session's output directory under the temporary directory: the use case of the
    // interaction instructions, "-" and the session identifier.
    virtual std::string outputDirectoryName() const;

    // The claim of a failure reason the supervisor judges (account locked, invalid
    // credentials); none for the reasons taken as reported.
    static std::optional<std::string> claim(FailureReason reason);
    // Sends the agent back while challenges remain, else ends with `fallback`.
    FailureReasonVerdict challengeFailureReason(FailureReason reason, const std::string& message, const std::string& claim,
                                                FailureReason fallback);
    // What the supervisor is asked about a claim and its quoted evidence.
    std::string judgmentPrompt(const std::string& claim, const std::string& evidence) const;

    // The change-password tool's context: the gate before a batch, the settling after it, and
    // the pass-through hooks.
    // A call's cancellation ends the gate's and the settling's pauses like the run's own; the
    // plain forms have none but the run's.
    void willPerform(std::vector<Interaction> interactions, Phase phase,
                     std::function<void(outside::Result<ConfirmationResult>)> completion) override;
    void willPerform(std::vector<Interaction> interactions, Phase phase, const KRTTaskCancellationPtr& callCancellation,
                     std::function<void(outside::Result<ConfirmationResult>)> completion) override;
    void didPerform(std::vector<Interaction> interactions, std::int64_t successOrSkippedInteractionCount, Phase phase,
                    std::optional<outside::Date> lastClickDate, std::function<void(outside::Status)> completion) override;
    void didPerform(std::vector<Interaction> interactions, std::int64_t successOrSkippedInteractionCount, Phase phase,
                    std::optional<outside::Date> lastClickDate, const KRTTaskCancellationPtr& callCancellation,
                    std::function<void(outside::Status)> completion) override;
    void didExtract(const KRTElementTextResult& elementText) override;
    void runQuirkSequencesIfNeeded(std::function<void()> completion) override;

    // The supervisor's question about a batch: the user prompt (when given), then the agent's
    // proposed actions (fenced: they quote the page), the last one with the batch's intent.
    std::string relevancyPrompt(const std::vector<std::string>& descriptions, const std::optional<std::string>& userPrompt,
                                const std::optional<std::string>& intent) const;

    using Impl = KRTPageInteractionAgentControllerImpl;

protected:
    // What make() builds; a subclass passes the same.
    KRTPageInteractionAgentController(KRTAgentInstructionsPtr instructions, KRTAgentInstructionsPtr supervisorInstructions,
                                      KRTAgentControllerModel model, std::optional<outside::lm::CachePolicy> cachePolicy,
                                      std::weak_ptr<outside::webengine::WebView> webView, std::shared_ptr<KRTSearchProvider> defaultSearchEngine,
                                      std::weak_ptr<KRTErasquillController> erasquillController,
                                      std::optional<outside::dispatch::Duration> totalTimeout);

    // The page text (KRTPageInteractionAgentPageText.cpp): one extraction with the origin check,
    // the same after the allowed-domain wait, the settled one, and the subframes it takes in.
    virtual void extractElementTextOnAllowedDomain(WebView& webView, TextCompletion completion);
    virtual void extractElementText(WebView& webView, TextCompletion completion);
    virtual void extractSettledElementText(WebView& webView, TextCompletion completion);
    virtual void allowedSubframeInfos(WebView& webView, std::function<void(std::optional<std::vector<outside::webengine::FrameInfo>>)> completion);
    // Whether the committed URL differs from the page text the model saw last.
    virtual bool hasNavigatedSinceLastUpdate() const;
    // Counts a failed tool use; the sixth in a row fails with "Excessive tool use failures".
    virtual outside::Status recordToolUseFailure();
    // The supervisor's checks (KRTPageInteractionAgentSupervisor.cpp, ...Gating.cpp).
    virtual void classifierIntent(const std::vector<Interaction>& interactions, std::function<void(std::optional<std::string>)> completion);
    virtual void judgeFailureReason(FailureReason reason, std::optional<std::string> evidence,
                                    std::function<void(outside::Result<FailureReasonVerdict>)> completion);
    // The end of a run and its files (KRTPageInteractionAgentMetrics.cpp).
    virtual void endRun();
    virtual void logRunResult(const Result& result);
    virtual void saveMetrics();
    virtual void saveWebViewSnapshot(WebView& webView, std::optional<KRTAgentTools::ChangePasswordInteractionType> interactionType,
                                     std::function<void()> done);

private:
    // Writes a file of the session's output directory, both private to the user.
    outside::Result<std::filesystem::path> writePrivateFile(const std::string& fileName, std::string_view bytes) const;
    // Whether the change-password tool has an AutoFill provider to work with.
    bool hasAutoFillContextProvider() const { return autoFillContextProvider() != nullptr; }
    friend struct KRTPageInteractionAgentControllerImpl;

    KRTAgentControllerModel model_ = KRTAgentControllerModel::passwordChange();
    std::optional<outside::lm::CachePolicy> cachePolicy_;
    KRTAgentInstructionsPtr customInstructions_;
    KRTAgentInstructionsPtr customSupervisorInstructions_;
    std::weak_ptr<outside::webengine::WebView> webView_;
    std::weak_ptr<KRTErasquillController> erasquillController_;
    std::shared_ptr<KRTSearchProvider> defaultSearchEngine_;
    std::optional<KRTAgentController<std::string>> agentController_;
    using Supervisor = KRTPageInteractionAgentSupervisor;
    std::shared_ptr<Supervisor> supervisorAgentController_;
    bool usesElementActionClassifier_ = true;
    bool supportsManualOneTimeCodes_ = false;
    std::weak_ptr<RetryDelegate> retryDelegate_;
    bool includeClickEventListeners_ = false;
    std::optional<std::int64_t> maxWordsPerParagraph_;
    std::optional<std::set<std::string>> allowedHighLevelDomains_;
    std::optional<Result> finishResult_;
    std::weak_ptr<AutoFillContextProviding> autoFillContextProvider_;
    std::optional<KRTPasswordChangeClassifierHint> classifierHint_;
    WillPerformInteractionsHandler willPerformInteractionsHandler_;
    DidPerformInteractionsHandler didPerformInteractionsHandler_;
    std::optional<std::vector<Interaction>> lastSuccessfulInteractions_;
    ElementTextHandler didExtractElementTextHandler_;
    QuirkSequenceHandler quirkSequenceHandler_;
    std::optional<std::map<std::string, std::string>> replacementStringsForContextUpdates_;
    KRTAgentTools::ElementTextStatePtr elementTextState_;
    std::optional<outside::dispatch::TimePoint> lastRequestStartTime_;
    // The cancellation of the current run: set when the run ends or is invalidated, so that the
    // waits of its tools and handlers end early. None before the first run.
    KRTTaskCancellationPtr runCancellation_;
    std::optional<std::string> currentUserPrompt_;
    std::optional<std::string> currentUserPromptForSupervisor_;
    std::set<std::string> supervisedInteractionDescriptions_;
    std::string sessionID_;
    // The untrusted-content fence of the session's page text.
    std::string sentinel_;
    std::vector<std::pair<outside::Data, std::string>> collectedSnapshots_;
    bool disableSupervision_ = false;
    std::int64_t numberOfConsecutiveToolUseFailures_ = 0;
    std::int64_t numberOfSupervisorErrors_ = 0;
    bool hasBegunJudgingFailureReasons_ = false;
    std::int64_t numberOfRelevancyChecksBeforeReinsertingPrompt_ = 0;
    bool needsExtraDelayAfterAutoFill_ = false;
    std::int64_t remainingSuccessRetryCount_ = 10;
    std::optional<KRTAgentControllerMetrics> agentControllerMetrics_;
    std::optional<KRTAgentControllerMetrics> supervisorControllerMetrics_;
    std::optional<outside::dispatch::Duration> totalTimeout_;
    std::optional<std::int64_t> remainingToolCallCount_;
};

template <>
struct outside::lm::GenerableCases<KRTPageInteractionAgentController::FailureReason> {
    using R = KRTPageInteractionAgentController::FailureReason;
    static constexpr std::array cases = {
        std::pair{R::accountLocked, std::string_view("accountLocked")},
        std::pair{R::autoFillError, std::string_view("autoFillError")},
        std::pair{R::botDetectionOrCaptcha, std::string_view("botDetectionOrCaptcha")},
        std::pair{R::invalidCredentials, std::string_view("invalidCredentials")},
        std::pair{R::unableToFindChangePasswordForm, std::string_view("unableToFindChangePasswordForm")},
        std::pair{R::unableToFindSignInForm, std::string_view("unableToFindSignInForm")},
        std::pair{R::unableToSignInWithOneTimeCode, std::string_view("unableToSignInWithOneTimeCode")},
        std::pair{R::websiteError, std::string_view("websiteError")},
    };
};
