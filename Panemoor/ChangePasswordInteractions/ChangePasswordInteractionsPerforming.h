// Carrying out one interaction of the change-password tool: clicks and scrolls go to the web
// engine, AutoFill goes to the tool's AutoFill provider after the target field has been tested
// and clicked; Enter in a field; the suitability test of an AutoFill target; and the small
// per-call decisions around a batch. Main queue; every completion is called there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPreparation.h"

namespace KRTAgentTools::changePasswordInteractions {

using Interaction = ChangePasswordInteraction;
using AutoFillProvider = std::shared_ptr<ChangePasswordAutoFillContextProviding>;

// Set when the call that owns an operation is abandoned; its pauses then end with an error.
// Main queue only.
struct CallCancellation {
    bool cancelled = false;
};
using CallCancellationPtr = std::shared_ptr<CallCancellation>;
outside::Error cancellationError();
bool isCancellationError(const outside::Error& error);
// The provider's query for whether the call that owns `cancellation` has been abandoned.
ChangePasswordAutoFillContextProviding::CallerAbandoned callerAbandoned(const CallCancellationPtr& cancellation);
// Waits `delay` on the dispatch clock; fails with the cancellation error when the call was
// abandoned meanwhile.
void pause(outside::dispatch::Duration delay, const CallCancellationPtr& cancellation, std::function<void(outside::Status)> completion);

// Forms the provider is asked about.
bool canFillNewPassword(const KRTFormMetadata& form);
bool canFillCredentials(const KRTFormMetadata& form);
// True at the first control that is not an AutoFilled text field and is a secure text field.
bool hasSecureControlNotAutoFilled(const std::vector<KRTFormControlMetadata>& controls);

struct PerformResult {
    ChangePasswordInteractionOutcome outcome = ChangePasswordInteractionOutcome::failure;
    std::optional<std::string> summary;
    KRTAutomaticPasswordChangeAutoFillDataTypes filledDataTypes;
};

// "current password and user name", "current and new vorerodid, user name, and one-time code";
// none when nothing was filled.
std::optional<std::string> filledDataTypesDescription(KRTAutomaticPasswordChangeAutoFillDataTypes types);
// The text the model receives for an AutoFill failure reason.
std::string autoFillFailureText(KRTAutoFillFailureReason reason);

struct PerformOptions {
    bool skipAutoFillIfUnsuitableFocusNode = false;
    bool prefersCurrentPasswordIfUnconfident = false;
    std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier;
    KRTTextExtractionResultPtr extractionContext;
};
// Fails only with the cancellation error, during the pause after clicking an AutoFill target.
void perform(const Interaction& interaction, outside::webengine::WebView& webView, const AutoFillProvider& provider,
             const PerformOptions& options, const CallCancellationPtr& cancellation,
             std::function<void(outside::Result<PerformResult>)> completion);

// Half a second before an equivalent interaction, one second before any other.
outside::dispatch::Duration delayBefore(const Interaction& interaction, const Interaction& next);

// Presses Enter in the (normalized) node: (pressed, summary).
void pressEnter(outside::webengine::WebView& webView, std::optional<std::string> node, KRTTextExtractionResultPtr extractionContext,
                std::function<void(bool, std::string)> completion);

// True only when the node resolves to an element that cannot take typed text.
void isUnsuitableAutoFillNode(outside::webengine::WebView& webView, KRTTextExtractionResultPtr extractionResult, std::string node,
                              std::function<void(bool)> completion);

// The per-call AutoFill decisions; `classifier` is the tool's element action classifier (none:
// no classifier consulted).
void shouldSkipUnsuitableAutoFill(const std::shared_ptr<const KRTPasswordChangeClassifier>& classifier, const AutoFillProvider& provider,
                                  const std::optional<KRTElementTextResult>& elementText, const std::vector<Interaction>& interactions,
                                  ChangePasswordInteractionsPhase phase, const CallCancellationPtr& cancellation,
                                  std::function<void(bool)> completion);
std::optional<ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier(
    const std::shared_ptr<const KRTPasswordChangeClassifier>& classifier, ChangePasswordInteractionsPhase phase,
    const std::optional<KRTElementTextResult>& elementText, const std::vector<Interaction>& interactions);
void prefersCurrentPasswordIfUnconfident(const AutoFillProvider& provider, std::optional<ChangePasswordFieldTypeHint> hint,
                                         const CallCancellationPtr& cancellation, std::function<void(bool)> completion);
// Whether the visible new-password form still holds an AutoFilled secure field with a value.
void newPasswordRemainsAutoFilled(const AutoFillProvider& provider, const CallCancellationPtr& cancellation, std::function<void(bool)> completion);

}  // namespace KRTAgentTools::changePasswordInteractions
