/*
 * Turns the facts recorded during one run into AutoFill options, hints, a watchdog timeout and the
 * error that ends the run. The methods only read the fields, so each answer holds for the moment
 * it is asked, and the owner must update the fields first. Whether login credentials were filled
 * and what the current purpose text says about the password field are the two tests that several
 * answers share. Agent results are reinterpreted in the light of what was really filled, while
 * errors from failed work are sorted by the error alone.
 */
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeRunState.h"

#include <algorithm>
#include <vector>

#include "Outside/Base/AsciiCase.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"

namespace {

using outside::log::Pub;
using RunStateDataTypes = KRTAutomaticPasswordChangeAutoFillDataTypes;
using RunStatePhase = KRTAutomaticPasswordChangePhase;
using RunStateHint = KRTPasswordChangeClassifierHint;
using RunStateAgent = KRTPageInteractionAgentController;
using RunStateReason = RunStateAgent::FailureReason;
namespace RunStateCodes = KRTAutomaticPasswordChangeErrorCodes;

// A plain, case-sensitive substring search, so the text must already be in lower case. Words
// needn't stand alone: "verif" matches both "verify" and "verification", and "new" is also found
// in "renewal".
bool runStateContainsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

// Sorts by name, so that equal sets give equal log text whatever the order of the enumerators.
// Mail and totp give "mail,totp"; an empty set gives an empty string.
std::string joinedSourceRawValues(const std::set<OneTimeCodeSource>& sources) {
    std::vector<std::string> raw;
    for (auto source : sources) raw.emplace_back(rawValue(source));
    std::sort(raw.begin(), raw.end());
    std::string joined;
    for (const auto& r : raw) joined += (joined.empty() ? "" : ",") + r;
    return joined;
}

// An empty optional equals neither value, so a run that hasn't reported a phase doesn't count as
// waiting.
bool phaseMayWaitForOneTimeCode(const std::optional<RunStatePhase>& phase) {
    return phase == RunStatePhase::waitingForOneTimeCode || phase == RunStatePhase::waitingForManualOneTimeCodeEntry;
}

}  // namespace

// In the controller's own domain any code means cancelled. In the language-model domain the code
// must match too, because that domain also carries real failures such as Unavailable.
bool isAutomaticPasswordChangeCancellation(const outside::Error& error) {
    if (error.domain == KRTAutomaticPasswordChangeCancellationErrorDomain) return true;
    return error.domain == outside::lm::kLanguageModelErrorDomain &&
           error.code == static_cast<std::int64_t>(outside::lm::LanguageModelErrorCode::Cancelled);
}

// A current password without a known user name isn't enough, while a user name merely seen in the
// viewport plus a filled one-time code is.
bool KRTAutomaticPasswordChangeRunState::hasFilledLoginCredentials() const {
    const bool userName = filledDataTypes.contains(RunStateDataTypes::userName) || foundMatchingUserNameInViewport;
    const bool secret = filledDataTypes.contains(RunStateDataTypes::currentPassword) || filledDataTypes.contains(RunStateDataTypes::oneTimeCode);
    return userName && secret;
}

// A missing phase and the navigating phase both depend on whether sign-in was ever passed: before
// that they give signingIn, afterwards navigatingToChangePassword. The other phases decide alone,
// so a return to signingIn gives that hint even after the transition.
KRTPasswordChangeClassifierHint KRTAutomaticPasswordChangeRunState::classifierHintForCurrentPhase() const {
    const RunStateHint afterSignIn = hasTransitionedPastSigningIn ? RunStateHint::navigatingToChangePassword : RunStateHint::signingIn;
    if (!currentPhase) return afterSignIn;
    switch (*currentPhase) {
    case RunStatePhase::signingIn: return RunStateHint::signingIn;
    case RunStatePhase::waitingForOneTimeCode:
    case RunStatePhase::waitingForManualOneTimeCodeEntry: return RunStateHint::enteringOneTimeCode;
    case RunStatePhase::navigating: return afterSignIn;
    case RunStatePhase::changingPassword: return RunStateHint::changingPassword;
    }
    // Reached only by a phase value that none of the cases names.
    return RunStateHint::signingIn;
}

std::optional<KRTAutomaticPasswordChangeRunState::PasswordFieldTypeHint> KRTAutomaticPasswordChangeRunState::passwordFieldTypeHint(
    const std::optional<std::string>& forPurpose) {
    const std::string purpose = outside::asciiLowercase(forPurpose.value_or(""));
    const bool current = runStateContainsAny(purpose, {"current", "existing", "verif", "previous", "old"});
    const bool fresh = runStateContainsAny(purpose, {"new", "generate", "update", "change"});
    // Equality covers both undecided cases. "verify new password" hits both groups and a missing
    // purpose hits neither, so each gives no hint; "enter existing password" hits only the first
    // and gives currentPassword.
    if (current == fresh) return std::nullopt;
    return current ? PasswordFieldTypeHint::currentPassword : PasswordFieldTypeHint::newPassword;
}

// Each test can veto, and the order settles conflicts. A purpose that clearly names the new
// password wins over prefersCurrentPasswordIfUnconfident, which counts only when the purpose gives
// no hint. Once login credentials and a new password have all been filled, the preference ends
// even if the purpose still asks for it.
bool KRTAutomaticPasswordChangeRunState::prefersNewPasswordForAutoFill() const {
    if (!isChangingPassword) return false;
    if (hasFilledLoginCredentials() && filledDataTypes.contains(RunStateDataTypes::newPassword)) return false;
    const auto hint = passwordFieldTypeHint(currentAutoFillPurpose);
    if (hint == PasswordFieldTypeHint::currentPassword) return false;
    if (!hint && prefersCurrentPasswordIfUnconfident) return false;
    return true;
}

KRTPageLevelAutoFillOptions KRTAutomaticPasswordChangeRunState::pageLevelAutoFillOptions() const {
    using Options = KRTPageLevelAutoFillOptions;
    std::uint64_t bits = 0;
    // Filled credentials are reported only once the run is past signing in or is changing the
    // password. During sign-in the bit stays clear even if both fields were filled.
    if (hasFilledLoginCredentials() && (isChangingPassword || hasTransitionedPastSigningIn)) bits |= Options::loginCredentialsAlreadyFilled;
    if (prefersNewPasswordForAutoFill()) bits |= Options::prefersNewPassword;
    if (!hasEverPerformedAutoFill) bits |= Options::isFirstAutoFill;
    if (!filledDataTypes.contains(RunStateDataTypes::userName) && !foundMatchingUserNameInViewport) bits |= Options::userNameNotYetFilled;
    // The set must hold totp and nothing else. If the agent asked for totp and mail, or for no
    // source at all, the generated code isn't preferred.
    if (hasSnapshottedAuthenticatorKey && oneTimeCodeState.sourcesRequestedByAgent == std::set{OneTimeCodeSource::totp})
        bits |= Options::prefersGeneratedOneTimeCode;
    return Options{bits};
}

outside::Value::Dictionary KRTAutomaticPasswordChangeRunState::formMetadataHints() const {
    const auto fromPurpose = passwordFieldTypeHint(currentAutoFillPurpose);
    // A hint is given only when the classifier and the purpose text agree. This also guards the
    // dereference below: with a classifier hint present, an empty fromPurpose compares unequal and
    // returns here.
    if (!passwordFieldTypeHintFromClassifier || passwordFieldTypeHintFromClassifier != fromPurpose) return {};
    const auto token = *fromPurpose == PasswordFieldTypeHint::newPassword ? KRTCredentialNewPasswordClassificationToken
                                                                          : KRTCredentialCurrentPasswordClassificationToken;
    return {{std::string(KRTFormMetadataHintsPasswordFieldTypeHintKey), outside::Value(token)}};
}

double KRTAutomaticPasswordChangeRunState::pageLevelAutoFillWatchdogTimeout(bool supportsManualOneTimeCodes) const {
    return KRTAutomaticPasswordChangeTimeBudget::autoFillWatchdogTimeout(phaseMayWaitForOneTimeCode(currentPhase), supportsManualOneTimeCodes);
}

// The agent reports what it believes went wrong; the recorded fills decide whether that is taken
// over or replaced. A result that isn't a success must carry a reason, since it is dereferenced
// without a check.
std::optional<KRTAutomaticPasswordChangeError> KRTAutomaticPasswordChangeRunState::errorForAgentResult(const RunStateAgent::Result& result) const {
    if (result.isSuccess()) return std::nullopt;
    const RunStateReason reason = *result.failureReason();
    const auto agentError = [&] { return KRTAutomaticPasswordChangeError(RunStateAgent::automaticPasswordChangeErrorCode(reason)); };
    switch (reason) {
    case RunStateReason::accountLocked:
    case RunStateReason::invalidCredentials:
        // The order matters. Once a new password was filled, the rejection is put down to
        // AutoFill, even if no current password was filled. Only then is a never-filled current
        // password considered, and the agent's own reason stands if the current password was
        // filled and no new one was.
        if (filledDataTypes.contains(RunStateDataTypes::newPassword)) return KRTAutomaticPasswordChangeError(RunStateCodes::autoFillError);
        if (!filledDataTypes.contains(RunStateDataTypes::currentPassword)) return KRTAutomaticPasswordChangeError(RunStateCodes::currentPasswordNeverFilled);
        return agentError();
    // For the two missing-form reasons the fills decide which form is named. If the agent misses
    // the sign-in form although user name and current password were filled, the error names the
    // change-password form; without filled credentials it is the other way round.
    case RunStateReason::unableToFindChangePasswordForm:
        return hasFilledLoginCredentials() ? agentError() : KRTAutomaticPasswordChangeError(RunStateCodes::unableToFindSignInForm);
    case RunStateReason::unableToFindSignInForm:
        return hasFilledLoginCredentials() ? KRTAutomaticPasswordChangeError(RunStateCodes::unableToFindChangePasswordForm) : agentError();
    case RunStateReason::unableToSignInWithOneTimeCode: {
        const auto& codes = oneTimeCodeState;
        if (!codes.fieldDetected) return agentError();
        // A code filled from the generator sets the same data type as a delivered one, so it has
        // to be excluded here. It is dealt with in the totp case below.
        const bool deliveredCodeFilled = filledDataTypes.contains(RunStateDataTypes::oneTimeCode) && !codes.generatedCodeFilled;
        // A code that did arrive leaves two explanations: it was filled completely and the website
        // refused it, or it was filled only in part or not at all.
        if (codes.codeReceived || deliveredCodeFilled) return KRTAutomaticPasswordChangeError(codes.filledInEntirety ? RunStateCodes::oneTimeCodeRefused : RunStateCodes::oneTimeCodeNotFilledInEntirety);
        // A disagreement is only logged. Neither side is preferred; the union of both sets is used
        // below.
        if (codes.sourcesRequestedByAgent != codes.sourcesFromFormMetadata) {
            KRTLog::intelligence().info("One-time code provenance mismatch; agent=[{}] formMetadata=[{}]",
                                        {Pub(joinedSourceRawValues(codes.sourcesRequestedByAgent)), Pub(joinedSourceRawValues(codes.sourcesFromFormMetadata))});
        }
        auto sources = codes.sourcesRequestedByAgent;
        sources.insert(codes.sourcesFromFormMetadata.begin(), codes.sourcesFromFormMetadata.end());
        std::int64_t code = RunStateCodes::oneTimeCodeNotReceived;
        // A specific error needs exactly one source in the union. Mail from the agent and nothing
        // from the form gives mailCodeNotReceived; mail from one and textMessage from the other
        // makes two, and the general code stays, as it does for an empty union.
        if (sources.size() == 1) {
            switch (*sources.begin()) {
            case OneTimeCodeSource::textMessage: code = RunStateCodes::textMessageCodeNotReceived; break;
            case OneTimeCodeSource::mail: code = RunStateCodes::mailCodeNotReceived; break;
            case OneTimeCodeSource::thirdParty: code = RunStateCodes::thirdPartyCodeNotReceived; break;
            case OneTimeCodeSource::totp: code = codes.generatedCodeFilled ? RunStateCodes::oneTimeCodeRefused : RunStateCodes::authenticatorCodeNotFilled; break;
            }
        }
        KRTLog::intelligence().info("One-time code not received; requestedSources=[{}] → {}",
                                    {Pub(joinedSourceRawValues(sources)), Pub(debugDescription(KRTAutomaticPasswordChangeErrorCode{code}))});
        return KRTAutomaticPasswordChangeError(code);
    }
    default: return agentError();
    }
}

// The tests run from the most specific meaning to the fallback. Cancellation comes first, so that
// a run that was stopped isn't logged or reported as a failure.
KRTAutomaticPasswordChangeError KRTAutomaticPasswordChangeRunState::errorForFailedPerform(const outside::Error& error) {
    const auto withUnderlying = [](std::int64_t code, const outside::Error& underlying) {
        return KRTAutomaticPasswordChangeError(code, {{std::string(outside::ErrorKey::underlyingError), outside::Value(std::make_shared<const outside::Error>(underlying))}});
    };
    if (isAutomaticPasswordChangeCancellation(error)) return withUnderlying(RunStateCodes::cancelled, error);
    const auto agentError = KRTAgentControllerError::fromError(error);
    using Kind = KRTAgentControllerError::Kind;
    // Ends with the same code as the fallback at the bottom, but returns before the error log
    // there.
    if (agentError && (agentError->kind() == Kind::reasoningLimitExceeded || agentError->kind() == Kind::contextLengthExceeded))
        return withUnderlying(RunStateCodes::otherError, error);
    // The model service refused the work outright.
    if (error.domain == outside::lm::kLanguageModelErrorDomain &&
        error.code == static_cast<std::int64_t>(outside::lm::LanguageModelErrorCode::Unavailable)) {
        // Goes one level down: if the service's error wraps another, that inner one is kept as the
        // underlying error, otherwise the service's error itself.
        auto embedded = error.underlyingError();
        return withUnderlying(RunStateCodes::notAuthorized, embedded ? *embedded : error);
    }
    if (agentError && agentError->kind() == Kind::authorizationFailed) return withUnderlying(RunStateCodes::notAuthorized, error);
    if (agentError && agentError->kind() == Kind::timedOut) return withUnderlying(RunStateCodes::timedOut, error);
    KRTLog::intelligence().error("Failed automatic password change with other error: {}", {outside::log::Pub(loggerDescription(error))});
    return withUnderlying(RunStateCodes::otherError, error);
}
