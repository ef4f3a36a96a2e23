// What the change controller knows of one run besides its agent: what page-level AutoFill has
// filled, what the agent said it was doing, and the run's one-time-code record. From these
// come the values the browser's AutoFill reads (options, hints, watchdog), the classifier hint
// for the agent, and the error a failed run ends with.
//
// A plain value, kept and used on the main queue.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Panemoor/AutomaticPasswordChange/OneTimeCodeSource.h"
#include "Panemoor/ChangePasswordInteractions/KRTAgentToolsChangePasswordInteractions.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentController.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLabel.h"

struct KRTAutomaticPasswordChangeRunState {
    using PasswordFieldTypeHint = KRTAgentTools::ChangePasswordFieldTypeHint;

    struct OneTimeCodeState {
        bool fieldDetected = false;
        bool filledInEntirety = false;
        bool codeReceived = false;
        bool generatedCodeFilled = false;
        std::set<OneTimeCodeSource> sourcesRequestedByAgent;
        std::set<OneTimeCodeSource> sourcesFromFormMetadata;
        friend bool operator==(const OneTimeCodeState&, const OneTimeCodeState&) = default;
    };

    KRTAutomaticPasswordChangeAutoFillDataTypes filledDataTypes{};
    bool foundMatchingUserNameInViewport = false;
    OneTimeCodeState oneTimeCodeState;
    bool hasEverPerformedAutoFill = false;
    std::optional<KRTAutomaticPasswordChangePhase> currentPhase;
    bool hasTransitionedPastSigningIn = false;
    bool isChangingPassword = false;
    std::optional<std::string> currentAutoFillPurpose;
    bool prefersCurrentPasswordIfUnconfident = false;
    std::optional<PasswordFieldTypeHint> passwordFieldTypeHintFromClassifier;
    // The account's seed is present and not empty.
    bool hasSnapshottedAuthenticatorKey = false;

    // (User name filled, or seen on the page) and (current password or one-time code filled).
    bool hasFilledLoginCredentials() const;
    KRTPasswordChangeClassifierHint classifierHintForCurrentPhase() const;
    // "current"/"existing"/"verif"/"previous"/"old" against "new"/"generate"/"update"/"change";
    // one group alone decides, both or neither give nothing.
    static std::optional<PasswordFieldTypeHint> passwordFieldTypeHint(const std::optional<std::string>& forPurpose);
    bool prefersNewPasswordForAutoFill() const;
    KRTPageLevelAutoFillOptions pageLevelAutoFillOptions() const;
    outside::Value::Dictionary formMetadataHints() const;
    double pageLevelAutoFillWatchdogTimeout(bool supportsManualOneTimeCodes) const;

    // The error a run ends with when the agent reports `result`; none for success.
    std::optional<KRTAutomaticPasswordChangeError> errorForAgentResult(const KRTPageInteractionAgentController::Result& result) const;
    // The error a run ends with when the agent's work failed with `error`; it keeps `error`
    // under the underlying-error key.
    static KRTAutomaticPasswordChangeError errorForFailedPerform(const outside::Error& error);
};

// Errors that stand for a cancelled run: the language-model runtime's cancellation, and the
// controller's own.
inline constexpr std::string_view KRTAutomaticPasswordChangeCancellationErrorDomain = "KRTAutomaticPasswordChangeCancellation";
bool isAutomaticPasswordChangeCancellation(const outside::Error& error);
