// One call of the change-password tool, from the decoded arguments to the answer: the entry and
// the guards, the interaction loop with its closing waits under the per-phase time limit, and the
// record the model receives. Everything after the entry runs on the main queue.
#include <algorithm>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTPerformWithTimeout.h"
#include "Outside/Marrowin/Support/URLQueryExtras.h"
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"
#include "Outside/Velloway/AgentTools/VellowayTextDiff.h"
#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPageText.h"
#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPerforming.h"
#include "Panemoor/PageInteraction/WebViewPageLoadWaits.h"
#include "Panemoor/PageInteractionAgent/WebViewFrameHelpers.h"

namespace KRTAgentTools {

using namespace changePasswordInteractions;
using outside::Result;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;
using outside::lm::ToolOutput;
using outside::webengine::WebView;
using Phase = ChangePasswordInteractionsPhase;
using Type = ChangePasswordInteractionType;
using Outcome = ChangePasswordInteractionOutcome;
using DataTypes = KRTAutomaticPasswordChangeAutoFillDataTypes;
using Label = KRTPasswordChangeClassifierLabel;

namespace {

// Counted per action identity, not per call: five attempts go through and the sixth is blocked.
constexpr std::int64_t kRepeatedActionLimit = 5;
constexpr double kMaximumDiffChangeRatio = 0.333;
// Measured in graphemes, as lumora_graphemeCount counts them, not in bytes. It bounds the diffs
// and, separately, the list of texts finally put in the answer.
constexpr std::size_t kTransientBudget = 6000;
// Stands in for the page text when the page, or the text read from it, is not on an allowed
// domain, so the model learns that it must wait but sees none of that page's content.
constexpr const char* kSanitizedText = "Navigated to a disallowed domain; waiting for the page to return to an allowed domain\u2026";
constexpr const char* kTimeOutText =
    "The interaction tool did not finish in time; the page may be unresponsive. Re-evaluate the current page before retrying.";
constexpr const char* kFallbackNote =
    "One or more click interactions were missing both `node` and `text`. The `text` was inferred from quoted text in the `purpose`. "
    "Always specify a `node` or `text` explicitly.";
constexpr const char* kReminderSucceeded =
    "IMPORTANT REMINDER: If the final password change interaction succeeds with none of the following: (1) a message indicating that the "
    "password change failed or the new password is invalid (2) a loading screen or any other indication that the password change is still "
    "pending (3) a new request to enter a 2FA code or existing (current) password, then you may assume that the password change succeeded";
constexpr const char* kReminderNode = "IMPORTANT REMINDER: Specify a node uid when clicking target nodes, if possible";
// Chosen by reminder() when the new password was still in the form after both checks and the page
// text did not change since before the click.
constexpr const char* kReminderResubmit =
    "WARNING: The new password is still filled into the form and the submission does not appear to have gone through \u2014 the site may "
    "be unresponsive or still processing. Do NOT assume the password change succeeded. Re-submit the new password (for example, click the "
    "submit or confirm button again), then confirm the form is dismissed or a success message appears before finishing";

const outside::log::Handle& callLog() { return KRTLog::intelligence(); }

ToolOutput callRecord(Value::Dictionary dictionary) { return KRTToolOutputConvertible::toToolOutput(std::move(dictionary)); }
ToolOutput errorRecord(const char* text) { return callRecord(Value::Dictionary{{"error", Value(text)}}); }

// Answers false for an empty list, so a call without interactions takes none of the waits that
// depend on a click.
bool holdsType(const std::vector<ChangePasswordInteraction>& list, Type type) {
    return std::any_of(list.begin(), list.end(), [type](const auto& i) { return i.type == type; });
}

// The separator is left out while the text so far is empty, so empty parts at the front leave no
// stray separator; an empty part further on still gets one.
std::string joinedWith(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// The search resumes where the piece was cut out, so text that closes up behind that point is not
// looked at again. The piece must not be empty: an empty one is found at the same position each
// time and the loop would not end.
std::string removingAll(std::string text, std::string_view piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
    return text;
}

}  // namespace

// State of one call, passed from callback to callback. The path is start, rewrite, guard, the
// submit guards, handOver, the perform/act/recordOutcome loop, afterLoop and the closing waits,
// then finalExtraction, answer and respond. The callbacks capture shared_from_this(), which keeps
// the object alive between steps, so it has to be created through a shared_ptr. A step either
// hands on to the next one or ends the call through finish.
struct ChangePasswordInteractionsCall : std::enable_shared_from_this<ChangePasswordInteractionsCall> {
    using Finish = std::function<void(Result<ToolOutput>)>;

    std::shared_ptr<const ChangePasswordInteractions::Configuration> tool;
    // A copy of the tool value (copies share its configuration), for its operations.
    std::shared_ptr<const ChangePasswordInteractions> interactionsTool;
    // Held strongly for the whole call, while the configuration has just a weak reference, so the
    // view can't go away between two asynchronous steps.
    std::shared_ptr<WebView> view;
    Phase phase;
    // The list as the model sent it. It is kept beside the working list for the debug description
    // given to the state and for counting how many interactions were coalesced.
    std::vector<ChangePasswordInteraction> requestedInteractions;
    // The working list: coalesced in invoke, then possibly rewritten and coalesced again. Loop
    // indexes and the summary's counts refer to this one.
    std::vector<ChangePasswordInteraction> interactions;
    // Shared with the time limit and the session's cancel handler, which set it from outside; the
    // steps here read it when their callbacks come back.
    CallCancellationPtr cancellation = std::make_shared<CallCancellation>();
    // Must be set before start(), since start() can already answer through it.
    Finish finish;

    // Fixed in start(). It names the page in the repeated-action count and is what navigation()
    // compares with to tell whether the interactions led elsewhere.
    std::optional<outside::URL> committedURLAtStart;
    // A copy taken in start(), so diffs are still made against what the call began with after
    // respond() has updated the shared state.
    std::optional<KRTElementTextResult> previousResult;
    std::vector<std::string> notes;
    // When set, handOver() performs nothing and reports this text as the failure reason, along
    // with a fresh reading of the page.
    std::optional<std::string> blockMessage;
    bool substitutesEnterForClick = false;
    // The node handed to pressEnter. It stays empty when there was no candidate or when the
    // candidate was found unsuitable for AutoFill.
    std::optional<std::string> enterTargetNode;

    bool skipAutoFillIfUnsuitableFocusNode = false;
    std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHint;
    KRTElementTextRegion extractionRegion = KRTElementTextRegion::viewport();
    std::optional<outside::Date> lastClickDate;
    // Page text from just before the first click made with the new password filled in; reminder()
    // compares the final text with it. Empty when there was no such click or the reading failed.
    std::optional<KRTElementTextResult> textBeforeSubmit;
    std::vector<KRTElementTextResult> transientResults;
    // Counts successful interactions and the one-time-code click that recordOutcome() forgives.
    // Ignored interactions are not in it.
    std::int64_t successOrSkippedCount = 0;
    // Subtracted from the number of interactions in the summary, so an ignored AutoFill counts
    // neither as a success nor as a failure.
    std::int64_t ignoredAutoFillCount = 0;
    bool didClick = false;
    std::optional<std::string> failureText;
    bool didNavigate = false;
    std::optional<outside::URL> navigatedToURL;
    // Starts as true and turns false just when noNavigationWaits() finds the new password still
    // filled in at its second look, so paths that skip that check keep the optimistic reminder.
    bool submissionAppearsComplete = true;
    // The committed URL once the page had loaded, before any long delay. quirks() compares with it
    // to notice a later change of page.
    std::optional<outside::URL> settledURL;

    // The state belongs to the shared configuration, so what is written here, such as AutoFill
    // flags and action counts, is still there for the next call on the same configuration.
    ElementTextState& state() const { return *tool->elementTextState; }
    // The context is held weakly and locked anew at each use, so it can be gone at any step.
    // Callers test for null and go on without confirmation, classifier hint or quirks.
    std::shared_ptr<ChangePasswordInteractionsContext> context() const { return tool->interactionContext.lock(); }
    const AutoFillProvider& provider() const { return tool->autoFillContextProvider; }
    std::shared_ptr<const KRTPasswordChangeClassifier> classifier() const { return interactionsTool->elementActionClassifier(); }
    KRTTextExtractionResultPtr previousExtraction() const { return previousResult ? previousResult->extractionResult() : nullptr; }
    bool cancelled() const { return cancellation->cancelled; }
    void fail(outside::Error error) { finish(std::move(error)); }
    // A call that ran out of time has already answered the model; whatever arrives after that
    // ends it here, before it can touch the run's state.
    bool abandoned() {
        // Calls finish itself when it answers true, so the caller has to return at once and must
        // not answer again.
        if (!cancelled()) return false;
        fail(cancellationError());
        return true;
    }

    // ---- Body start and preparation -------------------------------------------------------

    void start() {
        if (phase == Phase::waitingForOneTimeCode) state().didEnterOneTimeCodePhase = true;
        if (!lumora_isInteractionSupported(*view)) return finish(errorRecord("Page interaction is unavailable"));
        committedURLAtStart = lumora_committedURL(*view);
        previousResult = state().previousResult;
        // Without an earlier extraction there is nothing to judge node identifiers against, so the
        // rewriting is skipped. The guards still run first; if none of them blocks, handOver()
        // ends the call with "Invalid state".
        if (phase == Phase::navigating || !previousExtraction()) return guard();
        rewrite(std::make_shared<std::vector<ChangePasswordInteraction>>(), 0);
    }

    // Walks the list one index at a time because the check on an AutoFill node answers through a
    // callback. The results gather in a shared vector and `interactions` stays untouched until the
    // end, so the indexes remain valid on the way.
    void rewrite(std::shared_ptr<std::vector<ChangePasswordInteraction>> rewritten, std::size_t index) {
        if (index >= interactions.size()) {
            // Coalesced a second time, because turning an AutoFill into a click can change which
            // neighbours belong together.
            interactions = coalescedInteractions(*rewritten);
            return guard();
        }
        const auto& interaction = interactions[index];
        // Clicks, and AutoFills that name no node, are taken over as they are; just an AutoFill
        // aimed at a given node can turn out to be misdirected.
        if (interaction.type != Type::autofill || !interaction.node) {
            rewritten->push_back(interaction);
            return rewrite(std::move(rewritten), index + 1);
        }
        auto node = normalizedNodeIdentifier(*interaction.node);
        isUnsuitableAutoFillNode(*view, previousExtraction(), node, [self = shared_from_this(), rewritten, index, node](bool unsuitable) {
            const auto& original = self->interactions[index];
            if (!unsuitable) {
                rewritten->push_back(original);
                return self->rewrite(rewritten, index + 1);
            }
            callLog().debug("↩️ Rewriting AutoFill on uid={} as a click — uid is not AutoFillable and no AutoFillable form is currently visible",
                        {Pub(node)});
            // Purpose and node are kept and the type becomes click. The note put down next ends up
            // in the summary, so the model can see why its AutoFill was reported as a click.
            rewritten->push_back({original.purpose, Type::click, original.node, std::nullopt, false});
            self->notes.push_back("Rewrote AutoFill on uid=" + node + " as a click; uid is not AutoFillable and no AutoFillable form was visible.");
            self->rewrite(rewritten, index + 1);
        });
    }

    // ---- Guards ---------------------------------------------------------------------------

    std::string actionIdentity(const ChangePasswordInteraction& interaction) const {
        std::string page = committedURLAtStart ? lumora_removingUserPasswordQueryAndFragment(*committedURLAtStart).absoluteString() : "about:blank";
        return "{" + std::string(rawValue(phase)) + "}" + std::string(rawValue(interaction.type)) + ":" + interaction.purpose + "|" + page;
    }

    void guard() {
        if (abandoned()) return;
        for (const auto& interaction : interactions) {
            auto& count = state().repeatedActionCounts[actionIdentity(interaction)];
            // Takes the count before raising it: the first attempt reads 0 and the fifth reads 4,
            // both below the limit, while the sixth reads 5 and is blocked. The raise comes before
            // the other guards, so a call that is later blocked or denied has used up an attempt
            // too.
            const auto attempts = count++;
            if (attempts < kRepeatedActionLimit) continue;
            callLog().debug("⛔️ Blocking repeated action — {}: {}; already attempted {} times on this page",
                        {Pub(std::string(rawValue(interaction.type))), Priv(interaction.purpose), Pub(std::to_string(kRepeatedActionLimit))});
            blockMessage = "You have already attempted this exact action (" + std::string(rawValue(interaction.type)) + ": \u201c" +
                           interaction.purpose + "\u201d) " + std::to_string(kRepeatedActionLimit) +
                           " times on this page without making progress. Try a different element or a different approach.";
            return handOver();
        }
        auto targets = clickTargets(interactions);
        // Counts distinct targets, so two clicks on the same target pass and two clicks on
        // different targets are stopped before the context is asked for confirmation.
        if (std::set<std::string>(targets.begin(), targets.end()).size() >= 2) {
            callLog().debug("⛔️ Temporarily blocking multi-click interaction; suggesting one click at a time");
            blockMessage = "Slow down and click one element at a time \u2014 issue a separate " + ChangePasswordInteractions::toolName() +
                           " call for each click so you can react to the resulting page state. Re-issue the first interaction and it will "
                           "not be blocked again.";
            return handOver();
        }
        auto owner = context();
        // With no context there is nobody to ask for confirmation, and the call goes straight on
        // to the submit guards.
        if (!owner) return submitGuards();
        // Three ways on: an error ends the call, an approval leads to the submit guards, and a
        // refusal goes to denied(), which may still overrule it when it is marked as misaligned.
        owner->willPerform(interactions, phase, cancellation->task, [self = shared_from_this()](Result<ChangePasswordInteractionsConfirmationResult> answer) {
            if (self->abandoned()) return;
            if (!answer) return self->fail(answer.error());
            if (answer->isApproved()) return self->submitGuards();
            self->denied(answer->reason(), answer->misaligned());
        });
    }

    // A refusal that is not marked as misaligned stands. A misaligned one is overruled when the
    // phase is not navigating, submitEvidence() finds that the click looks like a submission, and
    // the current password or a one-time code has been AutoFilled. The call then goes on to the
    // submit guards without asking the context again.
    void denied(std::string reason, bool misaligned) {
        callLog().debug("⚠️ Tool invocation denied: {}; {}",
                    {Pub(ChangePasswordInteractions::toolName()), Priv(ChangePasswordInteractionsArguments{phase, requestedInteractions}.debugDescription())});
        auto refuse = [self = shared_from_this(), reason, misaligned] {
            self->blockMessage = "Tool invocation denied for reason: \u201c" + reason + "\u201d." +
                                 (misaligned ? " Carefully consider whether this is necessary to fulfill the user\u2019s request" : "");
            self->handOver();
        };
        if (!misaligned) return refuse();
        std::optional<std::string> candidate;
        // The candidate is the field that was just filled: the AutoFill's own node for the pair
        // AutoFill then click, or the node remembered from an earlier call for a lone click. Other
        // shapes, such as three interactions, give no candidate.
        if (interactions.size() == 2 && interactions[0].type == Type::autofill && interactions[1].type == Type::click && interactions[0].node)
            candidate = normalizedNodeIdentifier(*interactions[0].node);
        else if (interactions.size() == 1 && interactions[0].type == Type::click)
            candidate = state().lastAutoFillFocusNode;
        auto withCandidate = [self = shared_from_this(), refuse](std::optional<std::string> candidate) {
            self->submitEvidence([self, refuse, candidate](bool evidence) {
                const bool filled = self->state().didAutoFillCurrentPassword || self->state().didAutoFillOneTimeCode;
                if (self->phase == Phase::navigating || !evidence || !filled) return refuse();
                callLog().debug("↩️ Overriding supervisor denial — substituting click with Enter");
                self->substitutesEnterForClick = true;
                self->enterTargetNode = candidate;
                self->submitGuards();
            });
        };
        // A candidate is checked against the earlier extraction before use. If it is unsuitable,
        // the override can still go ahead, but without a target node.
        if (!candidate || !previousExtraction()) return withCandidate(candidate);
        isUnsuitableAutoFillNode(*view, previousExtraction(), *candidate, [withCandidate, candidate](bool unsuitable) {
            withCandidate(unsuitable ? std::nullopt : candidate);
        });
    }

    // Asks the classifier first whether the last click hits a submit or navigation target. If that
    // says no or can't be asked, a visible form that takes a new password and has a secure control
    // not yet AutoFilled also counts as evidence. With neither a positive check nor a provider the
    // answer is false.
    void submitEvidence(std::function<void(bool)> completion) {
        auto fallback = [self = shared_from_this(), completion](bool checked) {
            if (checked || !self->provider()) return completion(checked);
            self->provider()->firstVisibleForm(canFillNewPassword, callerAbandoned(self->cancellation), [completion](KRTFormMetadataPtr form) {
                completion(form && hasSecureControlNotAutoFilled(form->controls));
            });
        };
        auto click = lastClick(interactions);
        auto owner = context();
        auto hint = owner ? owner->classifierHint() : std::nullopt;
        if (!click || !click->node || !previousResult || !hint) return fallback(false);
        interactionsTool->isSubmitOrNavigationTarget(normalizedNodeIdentifier(*click->node), previousResult->content(), hint, fallback);
    }

    // Entry to a chain that runs in a fixed order: classification, the new-password guard, the
    // sign-in guard, then the AutoFill-after-click guard, which leads to handOver(). If the list
    // is empty, or hint, earlier text or model is missing, both guards that need a prediction are
    // passed over.
    void submitGuards() {
        if (abandoned()) return;
        auto owner = context();
        auto hint = owner ? owner->classifierHint() : std::nullopt;
        auto model = classifier();
        if (interactions.empty() || !hint || !previousResult || !model) return autoFillAfterClickGuard();
        KRTPasswordChangeClassifier::ShouldSkipNode filter;
        // The link filter works on the earlier extraction, so it is used just when that extraction
        // was made at the URL this call started from. On another page its nodes would say nothing
        // about the current links.
        if (previousResult->url() == committedURLAtStart && previousExtraction()) filter = samePageLinkFilter(previousExtraction(), view);
        // Signatures stored by earlier clicks are mapped back to node identifiers in the latest
        // text, so the classifier can leave out what was clicked recently.
        auto excluded = recentlyClickedNodeIdentifiers(state().recentlyClickedSignatures, previousResult->content());
        model->classifyElementText(previousResult->content(), *hint, std::move(excluded), std::move(filter),
                                   [self = shared_from_this()](std::optional<KRTPasswordChangeClassifier::Prediction> prediction) {
                                       self->newPasswordSubmitGuard(std::move(prediction));
                                   });
    }

    // True for an empty list as well; submitGuards() has already turned that case away before the
    // two callers are reached.
    bool onlyClicks() const {
        return std::all_of(interactions.begin(), interactions.end(), [](const auto& i) { return i.type == Type::click; });
    }

    // Looks at the first click node of the prediction alone. A submit node further down the list
    // does not count.
    static bool firstClickSubmits(const std::optional<KRTPasswordChangeClassifier::Prediction>& prediction) {
        return prediction && !prediction->clickNodes.empty() && prediction->clickNodes.front().classification == Label::submitOrAdvance;
    }

    // Stops a submitting click in the changing-password phase while a visible form could still
    // take a new password that has not been AutoFilled. It does so once: the flag kept in the
    // state lets the repeated click through, which matters when the fields were filled in some
    // other way.
    void newPasswordSubmitGuard(std::optional<KRTPasswordChangeClassifier::Prediction> prediction) {
        if (state().didBlockSubmitForNonAutoFilledNewVorerodid || state().didAutoFillNewPassword || phase != Phase::changingPassword ||
            !onlyClicks() || !firstClickSubmits(prediction) || !provider())
            return signInSubmitGuard(std::move(prediction));
        provider()->firstVisibleForm(canFillNewPassword, callerAbandoned(cancellation), [self = shared_from_this(), prediction](KRTFormMetadataPtr form) {
            if (self->abandoned()) return;
            if (!form) return self->signInSubmitGuard(prediction);
            callLog().debug("⛔️ Temporarily blocking submit; new password has not been AutoFilled yet");
            // The prediction has a value here, because firstClickSubmits() answered true before
            // the form was looked up.
            self->blockMessage = prediction->autoFillThenSubmitText().value_or("AutoFill a new password and click the submit button") +
                                 ". If the fields are already filled, re-issue the click and it will not be blocked again.";
            self->state().didBlockSubmitForNonAutoFilledNewVorerodid = true;
            self->handOver();
        });
    }

    // The same one-time block for the signing-in phase, dropped as soon as the current password or
    // a one-time code has been AutoFilled. The tests rely on their order: the prediction is
    // dereferenced after firstClickSubmits() has shown that it holds a value.
    void signInSubmitGuard(std::optional<KRTPasswordChangeClassifier::Prediction> prediction) {
        if (state().didBlockSubmitForNonAutoFilledSignInFields || state().didAutoFillCurrentPassword || state().didAutoFillOneTimeCode ||
            phase != Phase::signingIn || !onlyClicks() || !firstClickSubmits(prediction) || !prediction->hasFillableAutoFillNodes() || !provider())
            return autoFillAfterClickGuard();
        provider()->firstVisibleForm(canFillCredentials, callerAbandoned(cancellation), [self = shared_from_this(), prediction](KRTFormMetadataPtr form) {
            if (self->abandoned()) return;
            if (!form) return self->autoFillAfterClickGuard();
            callLog().debug("⛔️ Temporarily blocking submit; sign-in fields have not been AutoFilled yet");
            self->blockMessage =
                prediction->autoFillThenSubmitText().value_or("AutoFill the relevant username or password field and click the submit button") +
                ". If the fields are already filled, re-issue the click and it will not be blocked again.";
            self->state().didBlockSubmitForNonAutoFilledSignInFields = true;
            self->handOver();
        });
    }

    void autoFillAfterClickGuard() {
        const auto n = interactions.size();
        // Looks at the last pair only. Click then AutoFill is blocked, since the click may change
        // the page the AutoFill was meant for; AutoFill then click passes.
        if (n >= 2 && interactions[n - 1].type == Type::autofill && interactions[n - 2].type == Type::click) {
            callLog().debug("⛔️ Blocking AutoFill following a click; suggesting the agent observe the click result first");
            blockMessage = "Slow down and perform one action at a time \u2014 issue the click first, observe the resulting page state, then "
                           "AutoFill once the relevant fields are visible. Re-issue the click to proceed.";
        }
        handOver();
    }

    // ---- Hand-over --------------------------------------------------------------------------

    void handOver() {
        if (abandoned()) return;
        // Reads the page in the same region as last time, so that the new text can be compared
        // with the old. A rect region is not carried over; the viewport default then stays.
        if (previousResult && (previousResult->region().kind() != KRTElementTextRegion::Kind::rect)) extractionRegion = previousResult->region();
        if (blockMessage) {
            failureText = blockMessage;
            // A blocked call joins the closing steps late: it skips the loop, the transient texts,
            // the page-load wait and the context's didPerform, and goes on to the final
            // extraction. The model thus gets the reason together with the present page.
            return noNavigationWaits();
        }
        if (!previousExtraction()) return finish(errorRecord("Invalid state"));
        interactionsTool->shouldSkipUnsuitableAutoFill(previousResult, interactions, phase, cancellation, [self = shared_from_this()](bool skip) {
            if (self->abandoned()) return;
            self->skipAutoFillIfUnsuitableFocusNode = skip;
            // Worked out once from the earlier text and kept for the whole loop, so the
            // interactions of one call share the same hint.
            self->passwordFieldTypeHint = self->interactionsTool->passwordFieldTypeHintFromClassifier(self->phase, self->previousResult, self->interactions);
            self->perform(0);
        });
    }

    // ---- Interaction loop ---------------------------------------------------------------------

    void perform(std::size_t index) {
        if (cancelled()) return fail(cancellationError());
        if (index >= interactions.size()) return afterLoop();
        const auto& interaction = interactions[index];
        // Taken once, right before the click that may submit the new password. The AutoFill flag
        // is set by recordOutcome(), so for the pair AutoFill then click the text is read at index
        // 1, with the password already filled in. If the reading fails for a reason other than
        // cancellation, the click goes ahead and a later click tries again.
        if (!textBeforeSubmit && phase == Phase::changingPassword && interaction.type == Type::click && state().didAutoFillNewPassword) {
            return extractElementText(*tool, extractionRegion, *view, std::nullopt,
                                      [self = shared_from_this(), index](Result<KRTElementTextResult> text) {
                                          if (text) self->textBeforeSubmit = std::move(*text);
                                          else if (isCancellationError(text.error())) return self->fail(text.error());
                                          else
                                              callLog().error("Could not extract text before submitting password change: {}",
                                                          {Pub(text.error().debugDescription())});
                                          self->act(index);
                                      });
        }
        act(index);
    }

    void act(std::size_t index) {
        const auto& interaction = interactions[index];
        if (interaction.type == Type::click) {
            // Set before the click is carried out, so the date handed to didPerform does not fall
            // after the click's effects. A later click in the same call overwrites it.
            lastClickDate = outside::dispatch::wallNow();
            if (substitutesEnterForClick && state().didAutoFillNewPassword) {
                return pressEnter(*view, enterTargetNode, previousExtraction(), [self = shared_from_this(), index](bool pressed, std::string summary) {
                    self->recordOutcome(index, PerformResult{pressed ? Outcome::success : Outcome::failure, std::move(summary), {}});
                });
            }
        }
        interactionsTool->prefersCurrentPasswordIfUnconfident(passwordFieldTypeHint, cancellation, [self = shared_from_this(), index](bool prefers) {
            self->interactions[index].perform(*self->view, self->provider(), self->skipAutoFillIfUnsuitableFocusNode, prefers, self->passwordFieldTypeHint,
                                              self->previousExtraction(), self->cancellation, [self, index](Result<PerformResult> result) {
                                                  if (!result) return self->fail(result.error());
                                                  self->recordOutcome(index, std::move(*result));
                                              });
        });
    }

    // Stores one outcome and decides where the loop goes. Ignored: straight to the next
    // interaction, without a pause. Success: a pause, then the next one, or the closing waits
    // after the last. Failure: the rest of the list is dropped and the closing waits begin.
    void recordOutcome(std::size_t index, PerformResult result) {
        if (abandoned()) return;
        const auto& interaction = interactions[index];
        if (result.summary) notes.push_back(*result.summary);
        if (result.outcome == Outcome::ignored) {
            if (interaction.type == Type::autofill) ++ignoredAutoFillCount;
            return perform(index + 1);
        }
        auto& s = state();
        // These flags are set from what was really filled, before the outcome is looked at, and
        // they outlast the call: the guards, the capture before submitting and the closing waits
        // depend on them.
        if (result.filledDataTypes.contains(DataTypes::newPassword)) s.didAutoFillNewPassword = true;
        if (result.filledDataTypes.contains(DataTypes::currentPassword)) s.didAutoFillCurrentPassword = true;
        if (result.filledDataTypes.contains(DataTypes::oneTimeCode)) {
            s.didAutoFillOneTimeCode = true;
            // Assigned anew on each one-time-code fill, so it describes the latest fill and can go
            // back to false.
            s.didSubmitOneTimeCode = provider() && provider()->lastAutoFillDidSubmitOneTimeCode();
            if (s.didSubmitOneTimeCode) callLog().debug("↩️ AutoFill submitted the one-time code by pressing Return");
        }
        std::optional<std::string> node;
        if (interaction.node) node = normalizedNodeIdentifier(*interaction.node);
        if (result.outcome == Outcome::success) {
            if (interaction.type == Type::click) {
                // Remembers the element by its signature in the text the model saw, not by its
                // identifier; submitGuards() later finds the matching identifiers in newer text.
                if (node && previousResult)
                    if (auto signature = elementSignature(*node, previousResult->content())) s.recentlyClickedSignatures.insert(*signature);
                // After a click the focus may have moved, so the remembered AutoFill node must no
                // longer serve as the candidate in denied().
                s.lastAutoFillFocusNode.reset();
                didClick = true;
            } else if (interaction.type == Type::autofill) {
                s.lastAutoFillFocusNode = node;
            }
            ++successOrSkippedCount;
            if (index + 1 >= interactions.size()) return afterLoop();
            return changePasswordInteractions::pause(interaction.delayBefore(interactions[index + 1]), cancellation,
                                                     [self = shared_from_this(), index](outside::Status paused) {
                                                         if (!paused) return self->fail(paused.error());
                                                         self->perform(index + 1);
                                                     });
        }
        // Forgives a failed click once a one-time code is in. For AutoFill then click, filling the
        // code may already have submitted it and taken the button away: the click fails, yet both
        // count and the summary says "All actions succeeded". A click with no AutoFill directly
        // before it is forgiven only when the provider reported having submitted the code.
        const bool skip = phase == Phase::waitingForOneTimeCode && interaction.type == Type::click && s.didAutoFillOneTimeCode &&
                          (s.didSubmitOneTimeCode || (index >= 1 && interactions[index - 1].type == Type::autofill));
        if (skip) {
            callLog().debug("⚠️ Click following OTC failed ({}) — skipping this action", {Pub(result.summary.value_or("unknown reason"))});
            ++successOrSkippedCount;
            notes.push_back("SKIPPED click on uid=" + node.value_or("\u2026") +
                            " \u2014 the one-time code has already been submitted. Carefully examine the page before proceeding");
        } else {
            failureText = result.summary;
        }
        // Reached after a failure and after a forgiven click alike; interactions further down the
        // list are not performed.
        afterLoop();
    }

    // ---- Closing waits ----------------------------------------------------------------------

    void wait(outside::dispatch::Duration delay, void (ChangePasswordInteractionsCall::*next)()) {
        changePasswordInteractions::pause(delay, cancellation, [self = shared_from_this(), next](outside::Status paused) {
            if (!paused) return self->fail(paused.error());
            ((*self).*next)();
        });
    }

    void afterLoop() { wait(std::chrono::milliseconds(1500), &ChangePasswordInteractionsCall::captureTransients); }

    void captureTransients() {
        // Short-lived messages matter after a click that may have submitted the new password;
        // other calls skip these readings and the time they take.
        if (!state().didAutoFillNewPassword || !didClick) return settle();
        extractTransient(0);
    }

    // `extraction` 0 is the baseline; then up to four more until the page differs from it.
    void extractTransient(int extraction) {
        extractElementText(*tool, KRTElementTextRegion::viewport(), *view, std::nullopt,
                           [self = shared_from_this(), extraction](Result<KRTElementTextResult> text) {
                               if (!text) return self->transientFailed(text.error());
                               if (extraction == 0) {
                                   self->transientResults.push_back(std::move(*text));
                                   return self->transientPause(std::chrono::milliseconds(2500), 1);
                               }
                               if (text->content() != self->transientResults.front().content()) {
                                   self->transientResults.push_back(std::move(*text));
                                   return self->settle();
                               }
                               if (extraction == 4) return self->settle();
                               self->transientPause(std::chrono::milliseconds(750), extraction + 1);
                           });
    }

    void transientPause(outside::dispatch::Duration delay, int nextExtraction) {
        changePasswordInteractions::pause(delay, cancellation, [self = shared_from_this(), nextExtraction](outside::Status paused) {
            if (!paused) return self->transientFailed(paused.error());
            self->extractTransient(nextExtraction);
        });
    }

    // Transient texts are an extra, so an ordinary failure keeps what was gathered and goes on to
    // settle(). A cancellation ends the call.
    void transientFailed(const outside::Error& error) {
        if (isCancellationError(error)) {
            callLog().info("transient textExtraction cancelled");
            return fail(cancellationError());
        }
        callLog().error("transient textExtraction failed: {}", {Pub(error.debugDescription())});
        settle();
    }

    // Reports to the context before waiting for the page, with the number of successes and the
    // date of the last click. An error from there ends the call without a final extraction.
    void settle() {
        if (abandoned()) return;
        auto owner = context();
        if (!owner) return pageLoad();
        owner->didPerform(interactions, successOrSkippedCount, phase, lastClickDate, cancellation->task, [self = shared_from_this()](outside::Status performed) {
            if (!performed) return self->fail(performed.error());
            self->pageLoad();
        });
    }

    void pageLoad() {
        waitForPageLoad(*view, std::chrono::milliseconds(50), std::chrono::seconds(10), [self = shared_from_this()] {
            if (self->abandoned()) return;
            // Checked after loading, since a sign-in or redirect may pass through another domain.
            // Off the allowed domains the page gets ten seconds to come back; otherwise the model
            // receives the fixed text and, if there is one, the failure reason.
            if (isOnAllowedDomain(*self->view, self->tool->allowedHighLevelDomains)) return self->navigation();
            waitForNavigationToAllowedDomain(*self->view, self->tool->allowedHighLevelDomains, std::chrono::seconds(10), [self](bool allowed) {
                if (self->abandoned()) return;
                if (allowed) return self->navigation();
                callLog().debug("⛔️ Not on an allowed domain after interactions — returning sanitized output");
                self->finishSanitized(true);
            });
        });
    }

    void navigation() {
        if (abandoned()) return;
        // Stored before the long delay and not updated by navigated(), so quirks() also notices a
        // change of page that happened during that delay.
        settledURL = lumora_committedURL(*view);
        if (settledURL == committedURLAtStart) return quirks();
        callLog().debug("⏳ Waiting for long delay after navigation…");
        wait(std::chrono::seconds(4), &ChangePasswordInteractionsCall::navigated);
    }

    void navigated() {
        // Read again after the delay, so the summary names the page where any redirects ended up.
        navigatedToURL = lumora_committedURL(*view);
        didNavigate = true;
        quirks();
    }

    void quirks() {
        auto owner = context();
        if (!owner) return noNavigationWaits();
        owner->runQuirkSequencesIfNeeded([self = shared_from_this()] {
            if (self->abandoned()) return;
            // If the URL still equals the settled one, the usual waits follow. If not, the page
            // gets another four seconds and navigatedByQuirks() goes directly to the final
            // extraction, past the check on the new password.
            if (lumora_committedURL(*self->view) == self->settledURL) return self->noNavigationWaits();
            callLog().debug("⏳ Waiting for another long delay after navigation (quirks)…");
            self->wait(std::chrono::seconds(4), &ChangePasswordInteractionsCall::navigatedByQuirks);
        });
    }

    void navigatedByQuirks() {
        navigatedToURL = lumora_committedURL(*view);
        finalExtraction();
    }

    // Extra patience for pages that stay at the same URL. After navigation the four-second delay
    // has already passed, so nothing is added. A click in the one-time-code phase gets a flat four
    // seconds. In the changing-password phase the new password is looked for twice, four seconds
    // apart, and the submission counts as incomplete only if it is there both times.
    void noNavigationWaits() {
        if (didNavigate) return finalExtraction();
        const bool holdsClick = holdsType(interactions, Type::click);
        if (phase == Phase::waitingForOneTimeCode && holdsClick) {
            callLog().debug("⏳ Waiting for another long delay after triggering one-time code…");
            return wait(std::chrono::seconds(4), &ChangePasswordInteractionsCall::finalExtraction);
        }
        if (phase != Phase::changingPassword || !holdsClick || !state().didAutoFillNewPassword) return finalExtraction();
        interactionsTool->newPasswordRemainsAutoFilled(cancellation, [self = shared_from_this()](bool remains) {
            if (!remains) return self->finalExtraction();
            callLog().debug("⏳ Waiting for another long delay; new password is still AutoFilled on the page…");
            changePasswordInteractions::pause(std::chrono::seconds(4), self->cancellation, [self](outside::Status paused) {
                if (!paused) return self->fail(paused.error());
                self->interactionsTool->newPasswordRemainsAutoFilled(self->cancellation, [self](bool stillThere) {
                    self->submissionAppearsComplete = !stillThere;
                    self->finalExtraction();
                });
            });
        });
    }

    void finalExtraction() {
        if (abandoned()) return;
        const auto& domains = tool->allowedHighLevelDomains;
        if (!domains || domains->empty()) return extractFinal(std::nullopt);
        lumora_collectSubframeInfoMatchingHighLevelDomains(*view, *domains, [self = shared_from_this()](std::vector<outside::webengine::FrameInfo> frames) {
            // An empty list becomes "no frames given", the same as when no domains are configured.
            self->extractFinal(frames.empty() ? std::nullopt : std::optional(std::move(frames)));
        });
    }

    void extractFinal(std::optional<std::vector<outside::webengine::FrameInfo>> frames) {
        extractElementText(*tool, extractionRegion, *view, std::move(frames), [self = shared_from_this()](Result<KRTElementTextResult> result) {
            if (!result) return self->fail(result.error());
            self->answer(std::move(*result));
        });
    }

    // ---- Answer -----------------------------------------------------------------------------

    void finishSanitized(bool withFailureReason) {
        Value::Dictionary answer{{"viewportElements", Value(kSanitizedText)}};
        if (withFailureReason && failureText) answer["failureReason"] = Value(*failureText);
        finish(callRecord(std::move(answer)));
    }

    // Turns the final extraction into the text the model sees: sanitized, as a diff or in full,
    // with the next page's text appended if there is any. The context's didExtract is told before
    // the origin is checked.
    void answer(KRTElementTextResult result) {
        if (abandoned()) return;
        auto owner = context();
        if (owner) owner->didExtract(result);
        // The page may have moved since pageLoad() checked it, so the origin of the text itself is
        // tested again before any of it is passed on.
        if (!result.originMatches(tool->allowedHighLevelDomains)) {
            callLog().debug("⛔️ Text extraction origin not on allowed domain — returning sanitized output");
            return finishSanitized(false);
        }
        std::string text = result.content();
        // If the new text is close enough to the previous one, only a diff with three lines of
        // context is sent; no diff at all becomes a plain sentence, so the field is not left
        // empty.
        if (result.isDiffable(previousResult, kMaximumDiffChangeRatio))
            text = result.unifiedDiff(previousResult, 3).value_or("No differences found");
        const bool entirePage = extractionRegion.kind() == KRTElementTextRegion::Kind::entirePage;
        auto hint = owner ? owner->classifierHint() : std::nullopt;
        // A reading of the entire page needs no continuation, and without a context or hint there
        // is none to look for, so these cases answer at once.
        if (entirePage || !owner || !hint) return respond(std::move(result), std::move(text));
        nextPageText(*tool, *view, result.content(), hint,
                     [self = shared_from_this(), result = std::move(result), text = std::move(text)](std::optional<std::string> next) mutable {
                         if (self->abandoned()) return;
                         if (next) text += *next;
                         self->respond(std::move(result), std::move(text));
                     });
    }

    void respond(KRTElementTextResult result, std::string text) {
        if (abandoned()) return;
        // The state receives both the full result and the text as shown, described with the
        // interactions the model originally sent. Calls that end early or with the sanitized text
        // do not reach this line and leave that record as it was.
        state().update(result, text, ChangePasswordInteractionsArguments{phase, requestedInteractions}.debugDescription());
        const char* key = extractionRegion.kind() == KRTElementTextRegion::Kind::entirePage ? "entirePageElements" : "viewportElements";
        Value::Dictionary answer{{key, Value(text)}};
        if (failureText) answer["failureReason"] = Value(*failureText);
        addTransients(answer, result, text);
        answer["summary"] = Value(summary(result));
        if (std::any_of(interactions.begin(), interactions.end(), [](const auto& i) { return i.didFallbackToTextFromPurpose; }))
            answer["note"] = Value(kFallbackNote);
        finish(callRecord(std::move(answer)));
    }

    // Sums graphemes, the unit of kTransientBudget, so texts with many multi-byte characters are
    // not cut short.
    static std::size_t totalLength(const std::vector<std::string>& texts) {
        std::size_t total = 0;
        for (const auto& text : texts) total += lumora_graphemeCount(text);
        return total;
    }

    // Adds texts that were visible for a while but are not the final page. It drops repeats,
    // chooses between diffs and whole texts, and keeps the newest that fit the budget. Nothing is
    // added when nothing is left.
    void addTransients(Value::Dictionary& answer, const KRTElementTextResult& result, const std::string& shown) const {
        std::vector<KRTElementTextResult> kept;
        for (const auto& transient : transientResults) {
            if (transient.content() == result.content() || (!kept.empty() && transient.content() == kept.back().content())) continue;
            kept.push_back(transient);
        }
        std::vector<std::string> diffs;
        // Drops the oldest text until the diffs of the remaining ones exist and fit the budget.
        // The diffs are made anew each time, because each set depends on which texts remain. If no
        // set fits, `kept` ends up empty and the answer gets no transient entry.
        while (!kept.empty()) {
            auto candidate = consecutiveDiffs(kept, previousResult);
            if (!candidate.empty() && totalLength(candidate) <= kTransientBudget) {
                diffs = std::move(candidate);
                break;
            }
            kept.erase(kept.begin());
        }
        std::vector<std::string> texts;
        for (const auto& transient : kept) texts.push_back(transient.content());
        // Diffs are used only when they are shorter in total than the texts they stand for; on a
        // tie the whole texts win.
        const bool useDiffs = !diffs.empty() && totalLength(diffs) < totalLength(texts);
        std::vector<std::string> candidates;
        if (useDiffs) candidates = diffs;
        else
            for (const auto& t : texts)
                if (shown.find(t) == std::string::npos) candidates.push_back(t);
        std::size_t total = 0, first = candidates.size();
        // Walks from the newest back and stops at the first one that breaks the budget. With
        // lengths 4000 and 3000 the sum goes 3000, then 7000, over 6000, so `first` stays at 1 and
        // only the newer is sent. If the newest alone is too long, `first` keeps its start value
        // and nothing is added.
        for (std::size_t i = candidates.size(); i-- > 0;) {
            total += lumora_graphemeCount(candidates[i]);
            if (total > kTransientBudget) break;
            first = i;
        }
        if (first >= candidates.size()) return;
        Value::Array taken;
        for (std::size_t i = first; i < candidates.size(); ++i) taken.push_back(Value(candidates[i]));
        answer[useDiffs ? "transientDiffs" : "transientElements"] = Value(std::move(taken));
    }

    std::string summary(const KRTElementTextResult& result) const {
        std::vector<std::string> lines;
        // Ignored AutoFills are taken out of the total. Three interactions with one AutoFill
        // ignored and two successes give n = 2 and s = 2, hence "2 actions succeeded". If the
        // second of three fails, the third still counts in n, hence "1 of 3 actions succeeded".
        const auto n = static_cast<std::int64_t>(interactions.size()) - ignoredAutoFillCount;
        const auto s = successOrSkippedCount;
        if (interactions.empty()) lines.emplace_back("No actions to perform");
        else if (s == n && ignoredAutoFillCount == 0) lines.emplace_back("All actions succeeded");
        else if (s == n) lines.push_back(std::to_string(n) + " action" + (n == 1 ? "" : "s") + " succeeded");
        else if (n != 1) lines.push_back(std::to_string(s) + " of " + std::to_string(n) + " actions succeeded");
        else lines.emplace_back("Action failed");
        // Compares the model's list with the working one: three requested and two left gives "1
        // interaction coalesced".
        if (requestedInteractions.size() > interactions.size()) {
            const auto k = requestedInteractions.size() - interactions.size();
            lines.push_back(std::to_string(k) + " interaction" + (k == 1 ? "" : "s") + " coalesced");
        }
        if (!notes.empty()) lines.push_back(joinedWith(notes, "; "));
        if (navigatedToURL)
            if (auto bare = lumora_URLByRemovingQuery(*navigatedToURL)) lines.push_back("Navigated to " + bare->absoluteString());
        lines.emplace_back(reminder(result));
        return joinedWith(lines, ". ");
    }

    // Warns about resubmitting only if three things hold: a text from before the click exists, the
    // new password stayed in the form, and the page text is unchanged. Failing any of these, the
    // model is told how to recognise success.
    const char* reminder(const KRTElementTextResult& result) const {
        if (phase != Phase::changingPassword) return kReminderNode;
        if (!textBeforeSubmit || submissionAppearsComplete) return kReminderSucceeded;
        // The focus marker is removed from both texts, and blank lines are ignored, because a
        // click that merely moves the focus is not a sign that the site reacted.
        auto after = removingAll(result.content(), " focused");
        auto before = removingAll(textBeforeSubmit->content(), " focused");
        if (Velloway::unifiedDiff(before, after, Velloway::DiffOptions{.ignoreBlankLineChanges = true}, 3)) return kReminderSucceeded;
        callLog().debug("⚠️ No change after submitting new password (recommending resubmit)");
        return kReminderResubmit;
    }
};

void ChangePasswordInteractions::invoke(Arguments arguments, outside::lm::ToolCompletion completion) {
    callLog().debug("Tool invoked: {}; {}", {Pub(toolName()), Pub(std::string(rawValue(arguments.phase)))});
    // Made from the arguments before they are moved into the call, so the original and the
    // coalesced list both survive.
    auto working = coalescedInteractions(arguments.interactions);
    for (const auto& interaction : working) callLog().debug(" \u2022 {}", {Pub(interaction.debugDescription())});
    auto view = configuration_->webView.lock();
    if (!view) return completion(errorRecord("Invalid state"));
    auto call = std::make_shared<ChangePasswordInteractionsCall>();
    call->tool = configuration_;
    // A copy of its own, because the steps run on after invoke() has returned and must not depend
    // on this object still existing.
    call->interactionsTool = std::make_shared<const ChangePasswordInteractions>(*this);
    call->view = std::move(view);
    call->phase = arguments.phase;
    call->requestedInteractions = std::move(arguments.interactions);
    call->interactions = std::move(working);
    // A call the session no longer wants is abandoned like one past its time limit.
    outside::lm::ToolCallCancellation::current()->onCancel([weak = std::weak_ptr<CallCancellation>(call->cancellation)] {
        outside::dispatch::Queue::main()->async([weak] {
            if (auto cancellation = weak.lock()) cancellation->cancel();
        });
    });
    runWithPhaseTimeLimit(
        arguments.phase,
        [call](outside::lm::ToolCompletion done) -> KRTCancelWork {
            // Set before start(), which may answer immediately. The returned work is how the time
            // limit cancels the call: it sets the same flag that abandoned() reads.
            call->finish = std::move(done);
            call->start();
            return [cancellation = call->cancellation] { cancellation->cancel(); };
        },
        std::move(completion));
}

// Runs the body under a limit that depends on whether the phase waits for a one-time code and
// whether such codes can be entered by hand. Running out of time is turned into an ordinary error
// record the model can read; other errors, cancellation included, are passed on as errors.
void ChangePasswordInteractions::runWithPhaseTimeLimit(Phase phase, CallBody body, outside::lm::ToolCompletion completion) const {
    const double limit =
        KRTAutomaticPasswordChangeTimeBudget::maximumToolCall(phase == Phase::waitingForOneTimeCode, configuration_->supportsManualOneTimeCodes);
    performWithTimeout<ToolOutput>(limit, outside::dispatch::Queue::main(), std::move(body),
                                   [completion = std::move(completion), limit, phase](Result<ToolOutput> output) {
                                       // A successful output is tested first, since there is an
                                       // error to inspect only when there is no output.
                                       if (output || !KRTTimeoutError::is(output.error())) return completion(std::move(output));
                                       callLog().error("⛔️ {} did not finish within {} in phase {} — abandoning the call",
                                                       {Pub(toolName()), Pub(std::to_string(static_cast<std::int64_t>(limit)) + "s"),
                                                        Pub(std::string(rawValue(phase)))});
                                       completion(errorRecord(kTimeOutText));
                                   });
}

}  // namespace KRTAgentTools
