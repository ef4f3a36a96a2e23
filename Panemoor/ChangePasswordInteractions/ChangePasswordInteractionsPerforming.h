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
    // The same for the context's steps, which pause under it.
    KRTTaskCancellationPtr task = KRTTaskCancellation::make();
    void cancel() {
        cancelled = true;
        task->cancel();
    }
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

// What Interaction::perform answers.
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

// Presses Enter in the (normalized) node: (pressed, summary).
void pressEnter(outside::webengine::WebView& webView, std::optional<std::string> node, KRTTextExtractionResultPtr extractionContext,
                std::function<void(bool, std::string)> completion);

// True only when the node resolves to an element that cannot take typed text.
void isUnsuitableAutoFillNode(outside::webengine::WebView& webView, KRTTextExtractionResultPtr extractionResult, std::string node,
                              std::function<void(bool)> completion);

}  // namespace KRTAgentTools::changePasswordInteractions
