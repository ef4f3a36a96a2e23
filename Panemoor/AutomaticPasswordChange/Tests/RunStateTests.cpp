// What the change controller derives from a run's state: AutoFill options and hints, the
// classifier hint, and the error a failed run ends with.
#include <gtest/gtest.h>

#include <mutex>

#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeRunState.h"

namespace run_state_tests {

using State = KRTAutomaticPasswordChangeRunState;
using Types = KRTAutomaticPasswordChangeAutoFillDataTypes;
using Phase = KRTAutomaticPasswordChangePhase;
using Hint = State::PasswordFieldTypeHint;
using Reason = KRTPageInteractionAgentController::FailureReason;
using Result = KRTPageInteractionAgentController::Result;

namespace {

State changingPassword(std::uint64_t filled, std::optional<std::string> purpose, bool prefersCurrent = false) {
    State state;
    state.filledDataTypes = Types{filled};
    state.currentPhase = Phase::changingPassword;
    state.isChangingPassword = true;
    state.hasEverPerformedAutoFill = true;
    state.currentAutoFillPurpose = std::move(purpose);
    state.prefersCurrentPasswordIfUnconfident = prefersCurrent;
    return state;
}

std::int64_t code(const State& state, Reason reason) { return state.errorForAgentResult(Result::failure(reason))->code.rawValue; }

}  // namespace

TEST(RunState, AFreshRunAsksForTheFirstFillAndTheUserName) {
    State state;
    EXPECT_EQ(state.pageLevelAutoFillOptions().rawValue, 12u);
    EXPECT_TRUE(state.formMetadataHints().empty());
    EXPECT_EQ(state.classifierHintForCurrentPhase(), KRTPasswordChangeClassifierHint::signingIn);
}

TEST(RunState, OptionsFollowWhatWasFilledAndThePurpose) {
    const struct {
        const char* name;
        State state;
        std::uint64_t expected;
    } cases[] = {
        {"a new password is wanted", changingPassword(Types::userName | Types::currentPassword, "the new password field"), 3},
        {"unsure, preferring the current one", changingPassword(Types::userName | Types::currentPassword, "the field", true), 1},
        {"unsure, not preferring the current one", changingPassword(Types::userName | Types::currentPassword, "the field", false), 3},
        {"the current password is wanted", changingPassword(Types::userName | Types::currentPassword, "the old password"), 1},
        {"the new password is filled already",
         changingPassword(Types::userName | Types::currentPassword | Types::newPassword, "new password"), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.state.pageLevelAutoFillOptions().rawValue, c.expected) << c.name;

    State totp;
    totp.hasEverPerformedAutoFill = true;
    totp.foundMatchingUserNameInViewport = true;
    totp.hasSnapshottedAuthenticatorKey = true;
    totp.oneTimeCodeState.sourcesRequestedByAgent = {OneTimeCodeSource::totp};
    EXPECT_EQ(totp.pageLevelAutoFillOptions().rawValue, 0x10u);
    totp.oneTimeCodeState.sourcesRequestedByAgent.insert(OneTimeCodeSource::mail);
    EXPECT_EQ(totp.pageLevelAutoFillOptions().rawValue, 0u);
}

TEST(RunState, PurposesClassifyByTheirWordGroups) {
    const struct {
        std::optional<std::string> purpose;
        std::optional<Hint> expected;
    } cases[] = {
        {"Current and new password", std::nullopt}, {"UPDATE it", Hint::newPassword},   {"the previous one", Hint::currentPassword},
        {"verify with the new code", std::nullopt}, {"old password", Hint::currentPassword}, {"email", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(State::passwordFieldTypeHint(c.purpose), c.expected) << c.purpose.value_or("(none)");
}

TEST(RunState, FormHintsNeedTheClassifierAndThePurposeToAgree) {
    auto state = changingPassword(0, "the new password");
    state.passwordFieldTypeHintFromClassifier = Hint::newPassword;
    auto hints = state.formMetadataHints();
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(*hints.at(std::string(KRTFormMetadataHintsPasswordFieldTypeHintKey)).asString(), KRTCredentialNewPasswordClassificationToken);
    state.currentAutoFillPurpose = "the field";
    EXPECT_TRUE(state.formMetadataHints().empty());
}

TEST(RunState, ClassifierHintsFollowThePhase) {
    const struct {
        std::optional<Phase> phase;
        bool pastSigningIn;
        KRTPasswordChangeClassifierHint expected;
    } cases[] = {
        {std::nullopt, false, KRTPasswordChangeClassifierHint::signingIn},
        {std::nullopt, true, KRTPasswordChangeClassifierHint::navigatingToChangePassword},
        {Phase::signingIn, true, KRTPasswordChangeClassifierHint::signingIn},
        {Phase::waitingForOneTimeCode, false, KRTPasswordChangeClassifierHint::enteringOneTimeCode},
        {Phase::waitingForManualOneTimeCodeEntry, false, KRTPasswordChangeClassifierHint::enteringOneTimeCode},
        {Phase::navigating, false, KRTPasswordChangeClassifierHint::signingIn},
        {Phase::navigating, true, KRTPasswordChangeClassifierHint::navigatingToChangePassword},
        {Phase::changingPassword, false, KRTPasswordChangeClassifierHint::changingPassword},
    };
    for (const auto& c : cases) {
        State state;
        state.currentPhase = c.phase;
        state.hasTransitionedPastSigningIn = c.pastSigningIn;
        EXPECT_EQ(state.classifierHintForCurrentPhase(), c.expected);
    }
}

TEST(RunState, ClaimsOfTheAgentAreCheckedAgainstWhatWasFilled) {
    const struct {
        const char* name;
        std::uint64_t filled;
        Reason reason;
        std::int64_t expected;
    } cases[] = {
        {"invalid after user name and password", Types::userName | Types::currentPassword, Reason::invalidCredentials, 104},
        {"invalid after a new password", Types::userName | Types::currentPassword | Types::newPassword, Reason::invalidCredentials, 101},
        {"invalid after the user name only", Types::userName, Reason::invalidCredentials, 118},
        {"locked after user name and password", Types::userName | Types::currentPassword, Reason::accountLocked, 108},
        {"no change form before signing in", 0, Reason::unableToFindChangePasswordForm, 109},
        {"no change form after signing in", Types::userName | Types::currentPassword, Reason::unableToFindChangePasswordForm, 103},
        {"no sign-in form before signing in", 0, Reason::unableToFindSignInForm, 109},
        {"no sign-in form after signing in", Types::userName | Types::currentPassword, Reason::unableToFindSignInForm, 103},
        {"no code field seen", 0, Reason::unableToSignInWithOneTimeCode, 105},
        {"website error", 0, Reason::websiteError, 106},
        {"captcha", 0, Reason::botDetectionOrCaptcha, 102},
    };
    for (const auto& c : cases) {
        State state;
        state.filledDataTypes = Types{c.filled};
        EXPECT_EQ(code(state, c.reason), c.expected) << c.name;
    }
    EXPECT_FALSE(State().errorForAgentResult(Result::success()));
}

TEST(RunState, AFailedCodeSignInTellsWhyNoCodeArrived) {
    using Source = OneTimeCodeSource;
    const struct {
        const char* name;
        bool received, entirely, generated;
        std::uint64_t filled;
        std::set<Source> agent, metadata;
        std::int64_t expected;
    } cases[] = {
        {"text message asked, mail reported", false, false, false, 0, {Source::textMessage}, {Source::mail}, 111},
        {"text message on both sides", false, false, false, 0, {Source::textMessage}, {Source::textMessage}, 114},
        {"mail only", false, false, false, 0, {Source::mail}, {}, 115},
        {"third party only", false, false, false, 0, {}, {Source::thirdParty}, 116},
        {"nothing asked", false, false, false, 0, {}, {}, 111},
        {"a code arrived, never filled", true, false, false, 0, {}, {}, 112},
        {"a code filled in its entirety", true, true, false, Types::oneTimeCode, {}, {}, 113},
        {"a delivered code filled in part", false, false, false, Types::oneTimeCode, {}, {}, 112},
        {"authenticator with a generated code", false, false, true, Types::oneTimeCode, {Source::totp}, {}, 113},
        {"authenticator without a generated code", false, false, false, 0, {Source::totp}, {}, 117},
    };
    for (const auto& c : cases) {
        State state;
        state.filledDataTypes = Types{c.filled};
        state.oneTimeCodeState = {true, c.entirely, c.received, c.generated, c.agent, c.metadata};
        EXPECT_EQ(code(state, Reason::unableToSignInWithOneTimeCode), c.expected) << c.name;
    }
}

TEST(RunState, AgentErrorsBecomeCodesThatKeepTheError) {
    const auto lmError = [](outside::lm::LanguageModelErrorCode code) {
        return outside::Error(std::string(outside::lm::kLanguageModelErrorDomain), static_cast<std::int64_t>(code));
    };
    const struct {
        const char* name;
        outside::Error error;
        std::int64_t expected;
    } cases[] = {
        {"cancelled", lmError(outside::lm::LanguageModelErrorCode::Cancelled), 1},
        {"reasoning limit", KRTAgentControllerError::reasoningLimitExceeded(100).toError(), 100},
        {"context length", KRTAgentControllerError::contextLengthExceeded().toError(), 100},
        {"refused by the model service", lmError(outside::lm::LanguageModelErrorCode::Unavailable), 300},
        {"not authorized", KRTAgentControllerError::authorizationFailed().toError(), 300},
        {"out of time", KRTAgentControllerError::timedOut().toError(), 206},
        {"rate limited", KRTAgentControllerError::rateLimited(std::nullopt).toError(), 100},
        {"network", KRTAgentControllerError::networkError().toError(), 100},
        {"unsafe", KRTAgentControllerError::safetyRejected().toError(), 100},
        {"anything else", outside::Error("Elsewhere", 7), 100},
    };
    for (const auto& c : cases) {
        auto mapped = State::errorForFailedPerform(c.error);
        EXPECT_EQ(mapped.code.rawValue, c.expected) << c.name;
        auto underlying = mapped.error().underlyingError();
        ASSERT_TRUE(underlying) << c.name;
        EXPECT_EQ(*underlying, c.error) << c.name;
    }
}

TEST(RunState, AnOtherErrorIsLoggedWithItsDomainAndCodeInTheOpen) {
    std::mutex lock;
    std::vector<std::string> messages;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard guard(lock);
        messages.push_back(record.message);
    });
    State::errorForFailedPerform(outside::Error::withDescription("Elsewhere", 7, "the page of alice@example.org"));
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Failed automatic password change with other error: Elsewhere 7");
}

}  // namespace run_state_tests
