// change_password_interactions_tool: the page-interaction agent acts on the page through it while
// it signs in to a website and changes a password. The model calls it with a phase and a short
// list of interactions (click, scroll, AutoFill); the tool performs them one after another,
// waits for the page to settle and answers with the updated page state.
//
// Here: the tool's identity and configuration, its argument record with the schema and both
// decodings (generated content, and JSON through a keyed reader), the values that travel between
// the tool and its two owners, and the owners' interfaces: `Context`, implemented by the
// page-interaction agent controller, which approves, observes and settles interactions; and
// `AutoFillContextProviding`, implemented by the automatic password change controller, which
// performs AutoFill.
//
// The tool holds the web view and the context weakly and the AutoFill provider strongly. Calls
// may come from any thread; their work runs on the main queue. `Context` is used on the main
// queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/Support/KRTPerformWithTimeout.h"
#include "Outside/Velloway/Agents/KRTDiagnosableToolCall.h"
#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Panemoor/PageInteraction/KRTElementTextState.h"
#include "Panemoor/PageInteraction/KRTTaskCancellation.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLabel.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

class KRTPasswordChangeClassifier;

namespace KRTAgentTools {

class ChangePasswordAutoFillContextProviding;
enum class ChangePasswordFieldTypeHint;
namespace changePasswordInteractions {
struct CallCancellation;
struct PerformResult;
}  // namespace changePasswordInteractions

enum class ChangePasswordInteractionsPhase { signingIn, waitingForOneTimeCode, navigating, changingPassword };
enum class ChangePasswordInteractionType { click, scroll, autofill };

// The raw values ("signingIn", "click", ...), which are also the case names.
std::string_view rawValue(ChangePasswordInteractionsPhase phase);
std::string_view rawValue(ChangePasswordInteractionType type);

struct ChangePasswordInteraction {
    std::string purpose;
    ChangePasswordInteractionType type = ChangePasswordInteractionType::click;
    // The target's node identifier as the model wrote it.
    std::optional<std::string> node;
    // Text identifying the target, or the search term of a scroll.
    std::optional<std::string> text;
    // True when `text` was not given but taken from between the first two apostrophes of the
    // purpose of a click without node and text.
    bool didFallbackToTextFromPurpose = false;

    bool operator==(const ChangePasswordInteraction&) const = default;

    static outside::lm::GenerationSchema generationSchema();
    // A "node" or "text" that is not a text is dropped.
    static outside::Result<ChangePasswordInteraction> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    // The keyed (JSON) form: a present "node" or "text" that is not a text fails the decoding.
    static outside::Result<ChangePasswordInteraction> fromJSON(const outside::Value& value);

    // A click with a node or a text: the supervisor is asked about the batch holding it.
    bool requiresSupervision() const;
    // The web engine's record: click or scroll action, the normalized node, the text.
    KRTWebViewInteraction interaction() const;
    // "AutoFill" for an AutoFill; otherwise what the web view says the interaction would do.
    // Main queue; the completion is called there.
    void description(outside::webengine::WebView& webView, std::function<void(outside::Result<std::string>)> completion) const;
    // Interaction(purpose: "...", type: click, node: "12", text: nil, didFallbackToTextFromPurpose: false)
    std::string debugDescription() const;

    // Same purpose and type, and this one has no target of its own (a click without node and
    // text, or any interaction whose text came from its purpose).
    bool isRedundant(const ChangePasswordInteraction& other) const;
    // Same type, node and text; purpose and the fallback flag are not compared.
    bool isEquivalentTo(const ChangePasswordInteraction& other) const;

    // Carries the interaction out on the page: a click or a scroll through the web engine
    // (with `extractionContext`, the extraction the model acted on), an AutoFill through the
    // provider after its target field was tested and clicked. Answers the outcome, the summary
    // and what was filled; fails only with the cancellation error of `cancellation` (the call's),
    // during the pause after clicking an AutoFill target. Main queue.
    void perform(outside::webengine::WebView& webView, const std::shared_ptr<ChangePasswordAutoFillContextProviding>& autoFillContextProvider,
                 bool skipAutoFillIfUnsuitableFocusNode, bool prefersCurrentPasswordIfUnconfident,
                 std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier, KRTTextExtractionResultPtr extractionContext,
                 const std::shared_ptr<changePasswordInteractions::CallCancellation>& cancellation,
                 std::function<void(outside::Result<changePasswordInteractions::PerformResult>)> completion) const;
    // The pause before the next interaction of a call: half a second when it is equivalent to
    // this one, else one second.
    outside::dispatch::Duration delayBefore(const ChangePasswordInteraction& nextInteraction) const;
};

// Removes "node-", "uid=", "uid:", "id:" and "node:" wherever they occur, in this order.
std::string normalizedNodeIdentifier(std::string_view node);

struct ChangePasswordInteractionsArguments {
    ChangePasswordInteractionsPhase phase = ChangePasswordInteractionsPhase::signingIn;
    std::vector<ChangePasswordInteraction> interactions;

    bool operator==(const ChangePasswordInteractionsArguments&) const = default;

    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<ChangePasswordInteractionsArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    static outside::Result<ChangePasswordInteractionsArguments> fromJSON(const outside::Value& value);
    // Parses `text` as JSON and decodes it as above.
    static outside::Result<ChangePasswordInteractionsArguments> fromJSONText(std::string_view text);

    // ChangePasswordInteractions.Arguments(phase: signingIn, interactions: [Interaction(...), ...])
    std::string debugDescription() const;
};

// The answer of Context::willPerform.
class ChangePasswordInteractionsConfirmationResult {
public:
    enum class Kind { denied, approved };
    static ChangePasswordInteractionsConfirmationResult denied(std::string reason, bool misaligned) {
        return {Kind::denied, std::move(reason), misaligned};
    }
    static ChangePasswordInteractionsConfirmationResult approved() { return {Kind::approved, {}, false}; }

    Kind kind() const { return kind_; }
    bool isApproved() const { return kind_ == Kind::approved; }
    // Of a denial: why, and whether the batch was judged out of line with the user's goal.
    const std::string& reason() const { return reason_; }
    bool misaligned() const { return misaligned_; }

    bool operator==(const ChangePasswordInteractionsConfirmationResult&) const = default;

private:
    ChangePasswordInteractionsConfirmationResult(Kind kind, std::string reason, bool misaligned)
        : kind_(kind), reason_(std::move(reason)), misaligned_(misaligned) {}
    Kind kind_;
    std::string reason_;
    bool misaligned_;
};

enum class ChangePasswordInteractionOutcome { success, failure, ignored };
enum class ChangePasswordFieldTypeHint : int { currentPassword, newPassword };

struct ChangePasswordAutoFillResult {
    // None when AutoFill did not fail.
    std::optional<KRTAutoFillFailureReason> failureReason;
    KRTAutomaticPasswordChangeAutoFillDataTypes filledDataTypes;
    std::set<std::string> controlIDsSkippedDueToMatchingValue;
    bool oneTimeCodeAppearsToHaveBeenFilledInItsEntirety = false;
    bool didSubmitOneTimeCode = false;

    bool operator==(const ChangePasswordAutoFillResult&) const = default;
};

// The owner that approves, observes and settles the tool's interactions (the agent controller).
// Main queue only: every member is called there and every completion is expected there.
class ChangePasswordInteractionsContext {
public:
    using Interaction = ChangePasswordInteraction;
    using Phase = ChangePasswordInteractionsPhase;
    using ConfirmationResult = ChangePasswordInteractionsConfirmationResult;

    virtual ~ChangePasswordInteractionsContext() = default;

    // Before a batch; the tool performs nothing that is denied. May fail.
    virtual void willPerform(std::vector<Interaction> interactions, Phase phase,
                             std::function<void(outside::Result<ConfirmationResult>)> completion) = 0;
    // Handed to every page text extraction the tool configures, as its replacement strings.
    virtual std::optional<std::map<std::string, std::string>> replacementStringsForContextUpdates() const = 0;
    // After a batch: the call's working list, how many succeeded or were skipped, and when the
    // last click was performed. May fail.
    virtual void didPerform(std::vector<Interaction> interactions, std::int64_t successOrSkippedInteractionCount, Phase phase,
                            std::optional<outside::Date> lastClickDate, std::function<void(outside::Status)> completion) = 0;
    // The same two steps for a call that may be abandoned (its time limit passed, or the
    // session no longer wants its answer): the steps' pauses end, and they answer
    // KRTTaskCancellation::error(), once `callCancellation` is set. By default the plain forms,
    // which run to their end.
    virtual void willPerform(std::vector<Interaction> interactions, Phase phase, const KRTTaskCancellationPtr& callCancellation,
                             std::function<void(outside::Result<ConfirmationResult>)> completion) {
        (void)callCancellation;
        willPerform(std::move(interactions), phase, std::move(completion));
    }
    virtual void didPerform(std::vector<Interaction> interactions, std::int64_t successOrSkippedInteractionCount, Phase phase,
                            std::optional<outside::Date> lastClickDate, const KRTTaskCancellationPtr& callCancellation,
                            std::function<void(outside::Status)> completion) {
        (void)callCancellation;
        didPerform(std::move(interactions), successOrSkippedInteractionCount, phase, lastClickDate, std::move(completion));
    }
    // Once per call, with the final page text extraction of its answer.
    virtual void didExtract(const KRTElementTextResult& elementText) = 0;
    // Does nothing by default beyond calling the completion from the main queue.
    virtual void runQuirkSequencesIfNeeded(std::function<void()> completion);
    // The password-change classifier's current hint for the page.
    virtual std::optional<KRTPasswordChangeClassifierHint> classifierHint() const = 0;
};

// The owner that performs AutoFill (the automatic password change controller).
class ChangePasswordAutoFillContextProviding {
public:
    using FormPredicate = std::function<bool(const KRTFormMetadata&)>;

    virtual ~ChangePasswordAutoFillContextProviding() = default;

    // Whether the run's saved account can be AutoFilled (false without account information).
    virtual bool canPerformPageLevelAutoFill() const = 0;
    // Whether the most recent AutoFill of a one-time code submitted it by itself.
    virtual bool lastAutoFillDidSubmitOneTimeCode() const = 0;
    // AutoFills the page as a whole; the flag asks for the current password where the field
    // kind is uncertain, the hint is what the classifier thinks the focused password field is.
    virtual void performPageLevelAutoFill(bool prefersCurrentPasswordIfUnconfident,
                                          std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier,
                                          std::function<void(ChangePasswordAutoFillResult)> completion) = 0;
    // The first visible form of the page for which the predicate holds, or none.
    virtual void firstVisibleForm(FormPredicate matching, std::function<void(KRTFormMetadataPtr)> completion) = 0;

    // Whether the tool call that asks has been abandoned. Main queue.
    using CallerAbandoned = std::function<bool()>;
    // The same two requests from a tool call that may have been abandoned. A provider that
    // honours the query answers an already abandoned caller at once: the AutoFill with failure
    // reason 4 and no fill, the form with none. By default the query is not consulted.
    virtual void performPageLevelAutoFill(bool prefersCurrentPasswordIfUnconfident,
                                          std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier,
                                          const CallerAbandoned& callerAbandoned, std::function<void(ChangePasswordAutoFillResult)> completion) {
        (void)callerAbandoned;
        performPageLevelAutoFill(prefersCurrentPasswordIfUnconfident, passwordFieldTypeHintFromClassifier, std::move(completion));
    }
    virtual void firstVisibleForm(FormPredicate matching, const CallerAbandoned& callerAbandoned,
                                  std::function<void(KRTFormMetadataPtr)> completion) {
        (void)callerAbandoned;
        firstVisibleForm(std::move(matching), std::move(completion));
    }
};

class ChangePasswordInteractions : public Tooling<ChangePasswordInteractions, ChangePasswordInteractionsArguments>,
                                   public KRTDiagnosableToolCall {
public:
    using Arguments = ChangePasswordInteractionsArguments;
    using Phase = ChangePasswordInteractionsPhase;
    using Interaction = ChangePasswordInteraction;
    using InteractionType = ChangePasswordInteractionType;
    using ConfirmationResult = ChangePasswordInteractionsConfirmationResult;
    using InteractionOutcome = ChangePasswordInteractionOutcome;
    using PasswordFieldTypeHint = ChangePasswordFieldTypeHint;
    using AutoFillResult = ChangePasswordAutoFillResult;
    using Context = ChangePasswordInteractionsContext;
    using AutoFillContextProviding = ChangePasswordAutoFillContextProviding;

    static constexpr std::string_view kName = "change_password_interactions_tool";

    // No element text state: the tool makes one of its own (without debug output).
    ChangePasswordInteractions(std::weak_ptr<outside::webengine::WebView> webView, KRTTextExtractionURLRepresentation urlRepresentation,
                               std::weak_ptr<Context> interactionContext, std::shared_ptr<AutoFillContextProviding> autoFillContextProvider,
                               bool includeOffscreenPasswordFields, bool includeClickEventListeners, bool includeSelectOptions,
                               std::optional<std::int64_t> maxWordsPerParagraph, ElementTextStatePtr elementTextState,
                               std::optional<std::set<std::string>> allowedHighLevelDomains, bool usesElementActionClassifier,
                               bool supportsManualOneTimeCodes);

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    // "phase: <phase>[, interactions: <types, sorted, joined by '+'>]"; none when `callArguments`
    // is not the JSON of an argument record.
    std::optional<std::string> diagnosticSummary(std::string_view callArguments) const override;

    // One call's body: started with the completion it answers once, it gives back how to stop it.
    using CallBody = std::function<KRTCancelWork(outside::lm::ToolCompletion)>;
    // Runs `body` under the time limit of `phase` (the time budget's longest tool call, longer
    // in the one-time-code phase, also with `supportsManualOneTimeCodes`): the body's output or
    // error unchanged, or, once the limit has passed, the time-out output; the body is then
    // stopped and what it answers later is dropped.
    void runWithPhaseTimeLimit(Phase phase, CallBody body, outside::lm::ToolCompletion completion) const;

    // The element action classifier: the shared password-change classifier, or none when
    // `usesElementActionClassifier` is off on an internal installation or the classifier could
    // not be made.
    std::shared_ptr<const KRTPasswordChangeClassifier> elementActionClassifier() const;
    // Whether the first predicted click node with this (normalized) identifier submits,
    // advances or leads to the change-password page; false without a classifier. Main queue.
    void isSubmitOrNavigationTarget(std::string node, std::string pageText, std::optional<KRTPasswordChangeClassifierHint> hint,
                                    std::function<void(bool)> completion) const;

    // The per-call AutoFill decisions, made at the hand-over of a call with the page text the
    // model acted on and the call's working list; and the choice before each interaction.
    // `cancellation` is the call's, for the provider's requests. Main queue.
    void shouldSkipUnsuitableAutoFill(const std::optional<KRTElementTextResult>& elementText, const std::vector<Interaction>& interactions,
                                      Phase phase, const std::shared_ptr<changePasswordInteractions::CallCancellation>& cancellation,
                                      std::function<void(bool)> completion) const;
    std::optional<PasswordFieldTypeHint> passwordFieldTypeHintFromClassifier(Phase phase, const std::optional<KRTElementTextResult>& elementText,
                                                                             const std::vector<Interaction>& interactions) const;
    void prefersCurrentPasswordIfUnconfident(std::optional<PasswordFieldTypeHint> passwordFieldTypeHint,
                                             const std::shared_ptr<changePasswordInteractions::CallCancellation>& cancellation,
                                             std::function<void(bool)> completion) const;
    // Whether the visible new-password form still holds an AutoFilled secure field with a value.
    void newPasswordRemainsAutoFilled(const std::shared_ptr<changePasswordInteractions::CallCancellation>& cancellation,
                                      std::function<void(bool)> completion) const;

    // The node identifiers (the first "uid=" marker of a line) of the element text's lines whose
    // element signature, as the tool remembers clicked elements by, is in the set.
    static std::set<std::string> nodeIDs(const std::set<std::string>& matchingClickedSignatures, std::string_view inElementText);

    struct Configuration {
        std::weak_ptr<outside::webengine::WebView> webView;
        std::weak_ptr<Context> interactionContext;
        ElementTextStatePtr elementTextState;
        std::shared_ptr<AutoFillContextProviding> autoFillContextProvider;
        bool includeOffscreenPasswordFields = false;
        bool includeSelectOptions = false;
        bool includeClickEventListeners = false;
        std::optional<std::int64_t> maxWordsPerParagraph;
        KRTTextExtractionURLRepresentation urlRepresentation = KRTTextExtractionURLRepresentation::fullURLs;
        // None: no restriction.
        std::optional<std::set<std::string>> allowedHighLevelDomains;
        bool usesElementActionClassifier = false;
        bool supportsManualOneTimeCodes = false;
    };
    const Configuration& configuration() const { return *configuration_; }
    const ElementTextStatePtr& elementTextState() const { return configuration_->elementTextState; }

private:
    // Shared with the calls running, which may outlive the tool.
    std::shared_ptr<const Configuration> configuration_;
};

}  // namespace KRTAgentTools

template <>
struct outside::lm::GenerableCases<KRTAgentTools::ChangePasswordInteractionsPhase> {
    static constexpr std::array cases = {
        std::pair{KRTAgentTools::ChangePasswordInteractionsPhase::signingIn, std::string_view("signingIn")},
        std::pair{KRTAgentTools::ChangePasswordInteractionsPhase::waitingForOneTimeCode, std::string_view("waitingForOneTimeCode")},
        std::pair{KRTAgentTools::ChangePasswordInteractionsPhase::navigating, std::string_view("navigating")},
        std::pair{KRTAgentTools::ChangePasswordInteractionsPhase::changingPassword, std::string_view("changingPassword")},
    };
};

template <>
struct outside::lm::GenerableCases<KRTAgentTools::ChangePasswordInteractionType> {
    static constexpr std::array cases = {
        std::pair{KRTAgentTools::ChangePasswordInteractionType::click, std::string_view("click")},
        std::pair{KRTAgentTools::ChangePasswordInteractionType::scroll, std::string_view("scroll")},
        std::pair{KRTAgentTools::ChangePasswordInteractionType::autofill, std::string_view("autofill")},
    };
};

// The display domain of a URL given as text (host without "www."); empty for text that is not a
// URL.
std::string lumora_domainFromURLString(std::string_view urlString);
