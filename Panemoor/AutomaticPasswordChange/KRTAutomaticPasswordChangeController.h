// Changes the password of one saved account on its website without the user, in a web view
// the browser owns: the controller builds and configures the page interaction agent on the web
// view, serves it page-level AutoFill through the browser, hands the browser's AutoFill a
// one-time-code supplier, puts the new password away, and tells its status observer when the
// change starts, every phase it reaches and its one result.
//
// Main queue only. The browser keeps the controller; the controller holds the web view, the
// delegate and the observer weakly, and the agent holds the controller weakly. One controller
// serves one run: only construction makes an agent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeControllerStatusObserver.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeTask.h"
#include "Outside/Marrowin/Support/KRTPasswordChangeQuirk.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeOneTimeCodeSupplier.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeRunState.h"
#include "Panemoor/AutomaticPasswordChange/OneTimeCodeSource.h"
#include "Panemoor/ChangePasswordInteractions/KRTAgentToolsChangePasswordInteractions.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentController.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"

class KRTAutoFillQuirksManager;
class KRTAutomaticPasswordChangeController;
class KRTAutomaticPasswordChangePasswordStaging;
class KRTSavedAccountSecurityUpgradeStore;

// What only the browser can do for a change. Every call comes on the main queue with the
// controller; completions may be called on any thread, once.
class KRTAutomaticPasswordChangeControllerDelegate {
public:
    virtual ~KRTAutomaticPasswordChangeControllerDelegate() = default;
    virtual std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> oneTimeCodeProviderForAutomaticPasswordChangeController(
        KRTAutomaticPasswordChangeController& controller) = 0;
    virtual void automaticPasswordChangeControllerDidDetectOneTimeCodeField(KRTAutomaticPasswordChangeController& controller) = 0;
    // 1 desktop, 2 mobile, anything else none.
    virtual std::int64_t userAgentForAutomaticPasswordChangeController(KRTAutomaticPasswordChangeController& controller) = 0;
    virtual void automaticPasswordChangeControllerLoadURL(KRTAutomaticPasswordChangeController& controller, const outside::URL& url) = 0;
    virtual void automaticPasswordChangeControllerPerformPageLevelAutoFill(KRTAutomaticPasswordChangeController& controller,
                                                                           const KRTAutoFillAccountInfo& accountInfo,
                                                                           const std::optional<std::string>& generatedPassword,
                                                                           std::function<void(KRTAutoFillValuesResult)> completionHandler) = 0;
    virtual void automaticPasswordChangeControllerFirstVisibleFormMatchingPredicate(
        KRTAutomaticPasswordChangeController& controller, std::function<bool(const KRTFormMetadata&)> predicate,
        std::function<void(KRTFormMetadataPtr)> completionHandler) = 0;
};

class KRTAutomaticPasswordChangeController : public KRTAgentTools::ChangePasswordAutoFillContextProviding,
                                             public KRTPageInteractionAgentController::RetryDelegate,
                                             public std::enable_shared_from_this<KRTAutomaticPasswordChangeController> {
public:
    using OneTimeCodeState = KRTAutomaticPasswordChangeRunState::OneTimeCodeState;
    using OneTimeCodeSource = ::OneTimeCodeSource;
    using Interaction = KRTAgentTools::ChangePasswordInteraction;
    using MessageCompletion = KRTPageInteractionAgentController::MessageCompletion;

    // The controller's own error: a new password with no saved account to put it in.
    struct Error {
        static constexpr std::string_view kDomain = "KRTAutomaticPasswordChangeController.Error";
        static constexpr std::int64_t kMissingSavedAccountIDCode = 1;
        static outside::Error missingSavedAccountID();
    };

    // Seconds the browser gives the change page to load first.
    static double initialLoadTimeout() { return 60; }
    // A supplier for the browser's own use: it never asks the user and records no spans.
    static std::shared_ptr<KRTPageLevelAutoFillOneTimeCodeSupplying> oneTimeCodeSupplier(
        std::optional<KRTAutoFillAccountInfo> accountInfo, std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider,
        std::optional<outside::Date> earliestDate);

    // `initialLoadDuration`: seconds the change page took to load; the agent gets the rest of
    // the change's time budget. The agent and its supervisor run on the password-change model
    // (KRTAgentControllerModel::passwordChange(), which a host may replace in its process).
    static std::shared_ptr<KRTAutomaticPasswordChangeController> make(std::weak_ptr<outside::webengine::WebView> webView,
                                                                      KRTAutomaticPasswordChangeRequestContext requestContext,
                                                                      std::shared_ptr<KRTSearchProvider> defaultSearchEngine,
                                                                      double initialLoadDuration);
    ~KRTAutomaticPasswordChangeController() override;

    const KRTAutomaticPasswordChangeRequestContext& requestContext() const { return requestContext_; }
    const std::optional<outside::Date>& startDate() const { return startDate_; }
    std::shared_ptr<KRTPageLevelAutoFillOneTimeCodeSupplying> oneTimeCodeSupplier() const { return oneTimeCodeSupplier_; }
    double pageLevelAutoFillWatchdogTimeout() const;
    KRTPageLevelAutoFillOptions pageLevelAutoFillOptions() const { return state_.pageLevelAutoFillOptions(); }
    outside::Value::Dictionary formMetadataHints() const { return state_.formMetadataHints(); }
    std::set<std::string> allowedHighLevelDomainsFromSavedAccountAndQuirks() const;
    // The kind of user agent the site's quirks ask for; 0 for a request URL without a host.
    std::int64_t customUserAgentType() const;

    std::shared_ptr<KRTAutomaticPasswordChangeControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTAutomaticPasswordChangeControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> statusObserver() const { return statusObserver_.lock(); }
    void setStatusObserver(std::weak_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> observer) {
        statusObserver_ = std::move(observer);
    }

    void start();
    void cancel();
    // The code the user typed, for the question the supplier put; dropped when nothing waits.
    void provideManualOneTimeCode(const std::string& code);
    // Strings that must not reach the model, each with its stand-in: the account's user name
    // and password, then the user's own names, e-mail addresses and phone numbers from their
    // contact card; keys have at least two characters and the first stand-in for a key wins.
    // Made afresh on every read.
    std::map<std::string, std::string> sensitiveReplacementStrings() const;

    // Library-internal.
    std::map<std::string, KRTAgentControllerMetrics> metrics() const;
    bool hasFilledLoginCredentials() const override { return state_.hasFilledLoginCredentials(); }
    // The error a run ends with when the agent reports `result`; none for success.
    std::optional<KRTAutomaticPasswordChangeError> errorForAgentResult(const KRTPageInteractionAgentController::Result& result) const {
        return state_.errorForAgentResult(result);
    }
    // The error a run ends with when the agent's work failed with `error`, which it keeps under
    // the underlying-error key.
    static KRTAutomaticPasswordChangeError errorForFailedPerform(const outside::Error& error) {
        return KRTAutomaticPasswordChangeRunState::errorForFailedPerform(error);
    }
    bool hasSnapshottedAuthenticatorKey() const;
    const KRTAutomaticPasswordChangeRunState& runState() const { return state_; }
    const std::shared_ptr<KRTPageInteractionAgentController>& agentController() const { return agentController_; }
    const std::optional<std::vector<std::pair<outside::Data, std::string>>>& finishedSnapshots() const { return finishedSnapshots_; }
    // The agent's callbacks.
    void handleWillPerformInteractions(const std::vector<Interaction>& interactions, KRTAutomaticPasswordChangePhase phase);
    void handleDidPerformInteractions(const std::vector<Interaction>& interactions, std::optional<outside::Date> lastClickDate);
    void handleDidExtractElementText(const KRTElementTextResult& elementText);
    // The trigger event of this change's task in the security-upgrade store, read on its
    // background queue and answered on the main queue: none when the request lacks the saved
    // account's identifier, the session or its key, when the session has no task for the
    // account, or when the store cannot be read (logged).
    void securityUpgradeTriggerEvent(std::function<void(std::optional<KRTSavedAccountSecurityUpgradeTask::TriggerEvent>)> completion) const;
    // Whether this change's task was started by the tool (read by the run on internal installs).
    bool isToolInitiatedSession() const { return isToolInitiatedSession_; }
    // The store of security-upgrade sessions (the process's by default; tests give their own).
    void setSecurityUpgradeStore(std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> store) { securityUpgradeStore_ = std::move(store); }
    // Where the new password is put away, on the shared background queue whoever calls
    // (see KRTAutomaticPasswordChangePasswordStaging, which does the work over the stores).
    void stageOrSaveGeneratedPassword(std::string generatedPassword, std::function<void(outside::Result<void>)> completion) const;
    void stageNewPassword(std::string savedAccountUniqueID, std::string newPassword, bool isGeneratedPassword,
                          std::function<void(outside::Result<void>)> completion) const;
    void stageOrUpdatePassword(std::string savedAccountUniqueID, std::string newPassword,
                               std::function<void(outside::Result<KRTAutomaticPasswordChangeResult>)> completion) const;
    void updateSavedAccountPassword(std::string uniqueID, std::string newPassword, std::function<void(outside::Result<void>)> completion) const;
    // The stores the new password goes to (the process's by default; tests give their own).
    void setPasswordStaging(std::shared_ptr<KRTAutomaticPasswordChangePasswordStaging> staging) { staging_ = std::move(staging); }

    // The AutoFill context of the agent's change-password tool.
    bool canPerformPageLevelAutoFill() const override;
    bool lastAutoFillDidSubmitOneTimeCode() const override;
    void performPageLevelAutoFill(bool prefersCurrentPasswordIfUnconfident,
                                  std::optional<KRTAgentTools::ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier,
                                  std::function<void(KRTAgentTools::ChangePasswordAutoFillResult)> completion) override;
    void firstVisibleForm(FormPredicate matching, std::function<void(KRTFormMetadataPtr)> completion) override;
    // A caller already abandoned gets failure reason 4 or no form; the host is not asked. A
    // caller abandoned after the host was asked still gets the host's outcome.
    void performPageLevelAutoFill(bool prefersCurrentPasswordIfUnconfident,
                                  std::optional<KRTAgentTools::ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier,
                                  const CallerAbandoned& callerAbandoned,
                                  std::function<void(KRTAgentTools::ChangePasswordAutoFillResult)> completion) override;
    void firstVisibleForm(FormPredicate matching, const CallerAbandoned& callerAbandoned,
                          std::function<void(KRTFormMetadataPtr)> completion) override;

    // When the agent may be sent back to work, and with which words.
    bool canRetryNavigation() override;
    void startNavigationToURLForRetry() override;
    void messageForFinishToolRetryAfterSuccess(const std::string& currentViewportElements, MessageCompletion completion) override;
    void messageForFinishToolRetryAfterUnableToSignIn(const std::string& currentViewportElements, MessageCompletion completion) override;
    bool canRetryAfterNeverRequestingOneTimeCode() const override;
    void messageForFinishToolRetryAfterNeverRequestingOneTimeCode(const std::string& currentViewportElements,
                                                                  MessageCompletion completion) override;
    void messageForFinishToolRetryAfterCannotFindChangePasswordForm(const std::string& currentViewportElements,
                                                                    const std::set<std::string>& excludingClickedSignatures,
                                                                    MessageCompletion completion) override;
    // "click on `a`" or "click on one of: `a`, `b`"; nothing for no nodes.
    static std::optional<std::string> clickInstruction(const std::vector<KRTPasswordChangeClassifierPrediction::Node>& nodes);
    // The classifier the retry messages consult (the shared one by default); tests give their own.
    void setClassifierForRetries(std::shared_ptr<const KRTPasswordChangeClassifier> classifier) {
        classifierForRetries_ = std::move(classifier);
        hasClassifierForRetries_ = true;
    }

    // Errors of a site's quirk sequence.
    struct QuirkExecutionError {
        static constexpr std::string_view kDomain = "KRTAutomaticPasswordChangeController.QuirkExecutionError";
        // The AutoFill failure reason is under "failureReason".
        static constexpr std::int64_t kAutoFillFailedCode = 1;
        static constexpr std::int64_t kNoWebViewCode = 2;
        static constexpr std::int64_t kWaitForNavigationTimedOutCode = 3;
    };
    // The site's next quirk entry for the page the web view shows, marked as run; none when
    // there is none left.
    std::optional<KRTPasswordChangeQuirkEntry> nextPasswordChangeQuirkEntry();
    // Performs the actions in order, half a second apart; ends at the first failure.
    void performQuirkActions(std::vector<KRTPasswordChangeQuirkAction> actions, std::function<void(outside::Result<void>)> completion);
    // One action, as a step of the run in progress.
    void performQuirkAction(const KRTPasswordChangeQuirkAction& action, std::function<void(outside::Result<void>)> completion);
    // One action as a step of run `run` (a run's number, or none outside a run). Once that run is
    // cancelled or over, an `autoFill` action fails at once as a cancelled AutoFill does
    // (kAutoFillFailedCode, failure reason 4) without asking the host, and a `wait` ends at once
    // with the cancellation error; a script or a wait for a page is still performed.
    void performQuirkAction(const KRTPasswordChangeQuirkAction& action, std::optional<std::uint64_t> run,
                            std::function<void(outside::Result<void>)> completion);
    // Runs the next quirk entry, if any; failures are logged and go no further.
    void runQuirkSequenceIfNeeded(std::function<void()> done);
    // Whether `run` (a run's number, or none outside a run) is the one in progress.
    bool isCurrentRun(std::optional<std::uint64_t> run) const { return passwordChangeTask_ == run; }
    void setAutoFillQuirksManager(std::shared_ptr<KRTAutoFillQuirksManager> manager) { autoFillQuirksManager_ = std::move(manager); }

    // The instructions of the agent and of its supervisor, made on first use and shared.
    static const KRTAgentInstructionsPtr& pageInteractionInstructions();
    static const KRTAgentInstructionsPtr& supervisorInstructions();

    // What the debug listing of a fill shows: every filled value, with the generated password
    // and the one-time code when the fill had them; each text once.
    static std::set<std::string> valuesForDebugListing(const KRTAutoFillValuesResult& result);
    // Writes the debug listing of `values` (nothing when there are none) as one debug-level
    // line whose argument is private.
    static void writeDebugListing(const std::set<std::string>& values);

    // The stand-ins of the replacement map.
    static constexpr std::string_view kSampleGivenName = "Alex";
    static constexpr std::string_view kSampleMiddleName = "Jordan";
    static constexpr std::string_view kSampleFamilyName = "Example";
    static constexpr std::string_view kSampleUserName = "alexexample";
    static constexpr std::string_view kSampleEmailAddress = "alex.example@example.com";
    static constexpr std::string_view kPasswordSubstitute = "******";

private:
    KRTAutomaticPasswordChangeController(std::weak_ptr<outside::webengine::WebView> webView,
                                         KRTAutomaticPasswordChangeRequestContext requestContext,
                                         std::shared_ptr<KRTSearchProvider> defaultSearchEngine);
    void configureAgent();
    // Marks `codeReceived` on the controller, while it lives, for every code the provider
    // delivers; ending the returned stream ends the watch.
    static std::shared_ptr<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>> watchDeliveredOneTimeCodes(
        XJAppAutoFillOneTimeCodeProvider& from, std::weak_ptr<KRTAutomaticPasswordChangeController> controller);
    void runPasswordChange();
    void finish(bool succeeded, std::optional<outside::Error> error);
    // What a finished run's report reads, taken when it finished.
    struct FinishedRun {
        std::optional<std::map<std::string, KRTAgentControllerMetrics>> metrics;
        std::optional<std::vector<std::pair<outside::Data, std::string>>> snapshots;
        std::optional<std::string> generatedPassword;
        bool filledLoginCredentials = false;
    };
    void reportResult(bool succeeded, std::optional<std::string> savedAccountUniqueID, std::optional<outside::Error> error,
                      const FinishedRun& run);
    void deliverResult(KRTAutomaticPasswordChangeResult result, const FinishedRun& run);
    void updatePhase(KRTAutomaticPasswordChangePhase phase);
    void setLastAutoFillResult(std::optional<KRTAutoFillValuesResult> result);
    // Internal installs only: the forms AutoFill saw, in the agent's transcript; and, for test
    // accounts with the debug setting on, the filled values in the log.
    void logAutoFillFormMetadataEvent(const KRTAutoFillValuesResult& result);
    void logAutoFilledValuesForDebugging(const KRTAutoFillValuesResult& result) const;
    std::optional<std::string> accountUserName() const;
    // The user's own names, e-mail addresses and phone numbers from their own contact, each
    // with its stand-in; nothing when the contacts cannot be read or none is the user's.
    static void addMeCardReplacementStrings(std::map<std::string, std::string>& map);
    KRTCancelWork askUserForOneTimeCode(std::function<void(outside::Result<std::string>)> answer);
    void cancelPendingManualOneTimeCodeRequest();
    std::shared_ptr<KRTAutomaticPasswordChangePasswordStaging> staging() const;
    // The classifier to consult, or none when it is not to be consulted or did not load.
    std::shared_ptr<const KRTPasswordChangeClassifier> retryClassifier() const;

    KRTAutomaticPasswordChangeRequestContext requestContext_;
    std::weak_ptr<outside::webengine::WebView> webView_;
    std::shared_ptr<KRTSearchProvider> defaultSearchEngine_;
    std::shared_ptr<KRTPageInteractionAgentController> agentController_;
    KRTAutomaticPasswordChangeRunState state_;
    // The delivered-code watcher: ending it ends the provider's stream.
    std::shared_ptr<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>> oneTimeCodeDeliveryObservation_;
    std::optional<KRTAutoFillValuesResult> lastAutoFillResult_;
    std::optional<std::string> generatedStrongPassword_;
    // A run in progress; its value is the run's number, so a late answer of an old run is ignored.
    std::optional<std::uint64_t> passwordChangeTask_;
    std::uint64_t runCount_ = 0;
    std::optional<std::map<std::string, KRTAgentControllerMetrics>> finishedMetrics_;
    std::optional<std::vector<std::pair<outside::Data, std::string>>> finishedSnapshots_;
    std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager_;
    std::optional<outside::Date> startDate_;
    std::shared_ptr<KRTAutomaticPasswordChangeOneTimeCodeSupplier> oneTimeCodeSupplier_;
    // The one slot for a question to the user that waits for a typed code: empty when nothing
    // waits. Whoever takes the continuation out resumes it, exactly once; taking is guarded, so
    // a withdrawal from another thread and the main queue never both get it.
    class ContinuationBox {
    public:
        using Continuation = std::function<void(outside::Result<std::string>)>;
        // Puts `next` in the box and gives back what waited before (empty when nothing did).
        Continuation replace(Continuation next);
        Continuation take() { return replace(nullptr); }

    private:
        std::mutex mutex_;
        Continuation continuation;
    };
    const std::shared_ptr<ContinuationBox> pendingManualOneTimeCodeRequest_ = std::make_shared<ContinuationBox>();
    bool isToolInitiatedSession_ = false;
    std::int64_t retryNavigationAttempts_ = 3;
    std::set<std::string> triggeredQuirkKeys_;
    std::weak_ptr<KRTAutomaticPasswordChangeControllerDelegate> delegate_;
    std::weak_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> statusObserver_;
    std::shared_ptr<KRTAutomaticPasswordChangePasswordStaging> staging_;
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> securityUpgradeStore_;
    std::shared_ptr<const KRTPasswordChangeClassifier> classifierForRetries_;
    bool hasClassifierForRetries_ = false;
};
