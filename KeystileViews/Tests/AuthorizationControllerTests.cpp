// The authorization controller of the view overlay, driven through the library's real
// controller: passkeys and passwords come from a software authenticator standing in for the
// agent, vendor sign-ins from the vendor's sign-in service with a sheet the test answers.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/Tests/ControllerTestSupport.h"
#include "Keystile/Authorization/Tests/SoftwareAuthenticatorAgent.h"
#include "KeystileViews/AuthorizationController.h"
#include "KeystileViews/_AuthorizationOperation.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

using outside::Data;
using outside::ui::CurrentWindowAction;
using outside::ui::EnvironmentValues;
using outside::ui::WindowIdentity;
using Kind = HZAuthorizationResult::Kind;

namespace {

// Fixture that puts one software authenticator behind the agent transport for the length of a
// test. Tests start calls, let the scheduler run the queued work, then read the recorded outcomes
// and what the agent noted down.
class ViewAuthorizationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        agent = std::make_shared<test::SoftwareAuthenticatorAgent>();
        // The factory holds its own reference to the agent and hands out that same object each
        // time, so the tests can inspect the very agent the controller talked to. The factory it
        // replaces is kept for TearDown; without putting it back, later tests in the process would
        // still get this agent.
        previousFactory = JWXAgentTransport::setDefaultFactory([agent = agent] { return agent; });
    }
    void TearDown() override { JWXAgentTransport::setDefaultFactory(previousFactory); }

    // Environment values whose view lives in whatever `window` names when asked.
    EnvironmentValues environment() {
        // The action captures the fixture and reads `window` anew on each call, so a test moves
        // the view by assigning `window` and takes it off screen by resetting it. The environment
        // must not be used after the fixture is gone.
        return EnvironmentValues{}.with(outside::ui::env::currentWindow, CurrentWindowAction{[this](const auto& receive) { receive(window); }});
    }
    // The user byte becomes a one-byte user identifier, which lets a test recognise the passkey
    // later: 0xA1 here is compared with Data{0xA1} in the first test.
    std::shared_ptr<HZAuthorizationRequest> registrationRequest(std::uint8_t user) {
        return provider->createCredentialRegistrationRequestWithChallenge(Data(32, 0x11), "alice", Data{user});
    }

    // Keeps a list rather than a single result, so that a completion called twice shows up as a
    // size of 2. The function from record() points back at this object, which therefore has to
    // stay in place until the calls recording into it have ended.
    struct Outcomes {
        std::vector<outside::Result<HZAuthorizationResult>> all;
        AuthorizationController::Completion record() {
            return [this](outside::Result<HZAuthorizationResult> r) { all.push_back(std::move(r)); };
        }
    };
    // Checks for exactly one outcome before indexing into the list. The fatal assertions leave
    // only this helper, so the calling test goes on after a failure here. An empty reason skips
    // the comparison of the failure reason.
    static void expectError(const Outcomes& outcomes, HZAuthorizationErrorCode code, const std::string& reason = {}) {
        ASSERT_EQ(outcomes.all.size(), 1u);
        ASSERT_FALSE(outcomes.all[0].ok());
        const outside::Error& e = outcomes.all[0].error();
        EXPECT_EQ(e.domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(e.code, static_cast<std::int64_t>(code)) << e.debugDescription();
        if (!reason.empty()) EXPECT_EQ(e.failureReason(), reason);
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<test::SoftwareAuthenticatorAgent> agent;
    JWXAgentTransport::Factory previousFactory;
    std::optional<WindowIdentity> window = WindowIdentity{"0x2a00007", "Notes"};
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialProvider> provider =
        std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>("example.com");
};

}  // namespace

// The three calls share one controller and one agent, and their order matters: the assertion is
// expected to return user 0xA1, which only the registration before it supplied.
TEST_F(ViewAuthorizationControllerTest, EachCredentialTheAgentAnswersWithArrivesAsItsCaseOverTheViewsWindow) {
    const auto controller = authorizationController(environment());
    Outcomes registered;
    controller.performRequest(registrationRequest(0xA1), registered.record());
    scheduler.runUntilIdle();
    ASSERT_EQ(registered.all.size(), 1u);
    ASSERT_TRUE(registered.all[0].ok()) << registered.all[0].error().debugDescription();
    EXPECT_EQ(registered.all[0]->kind, Kind::passkeyRegistration);
    auto registration = registered.all[0]->as<HZAuthorizationPlatformPublicKeyCredentialRegistration>();
    ASSERT_TRUE(registration);
    EXPECT_EQ(agent->presentedWindows, std::vector<std::string>{"0x2a00007"});
    EXPECT_EQ(agent->lastContext->requestOptions, 0u) << "the form without options sends the empty set";

    auto assertionRequest = provider->createCredentialAssertionRequestWithChallenge(Data(32, 0x22));
    Outcomes asserted;
    // The options are passed as 1 here, against the 0 of the form without options, and have to
    // reach the agent with that value.
    controller.performRequests({assertionRequest}, 1, asserted.record());
    scheduler.runUntilIdle();
    ASSERT_EQ(asserted.all.size(), 1u);
    ASSERT_TRUE(asserted.all[0].ok());
    EXPECT_EQ(asserted.all[0]->kind, Kind::passkeyAssertion);
    EXPECT_EQ(*asserted.all[0]->as<HZAuthorizationPlatformPublicKeyCredentialAssertion>()->userID(), Data{0xA1});
    EXPECT_EQ(agent->lastContext->requestOptions, 1u);

    // Sets the agent's answer by hand, since a password is not something the earlier registration
    // could have produced. The core password object has to come out as the password kind.
    agent->answerWith = std::make_shared<JWXPasswordCredential>("alice", "correct horse battery staple");
    Outcomes password;
    controller.performRequest(HZAuthorizationPasswordProvider().createRequest(), password.record());
    scheduler.runUntilIdle();
    ASSERT_EQ(password.all.size(), 1u);
    ASSERT_TRUE(password.all[0].ok());
    EXPECT_EQ(password.all[0]->kind, Kind::password);
}

// Needs no agent or scheduler: core credentials are wrapped directly and then sorted into kinds.
// Four of the kinds are covered, both security key ones among them.
TEST(HZAuthorizationResultTest, TheAccountCreationPasskeyIsToldApartBeforeTheSecurityKeyKinds) {
    auto accountRegistration = std::make_shared<JWXPlatformPublicKeyAccountRegistration>();
    // The inner credential has the class that the third case below expects as passkeyRegistration,
    // yet the object around it must come out as passkeyAccountCreation.
    accountRegistration->credentialRegistration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    accountRegistration->credentialRegistration->relyingPartyIdentifier = "example.com";
    const std::vector<std::pair<std::shared_ptr<const JWXCredentialProtocol>, Kind>> cases{
        {std::make_shared<JWXSecurityKeyPublicKeyCredentialRegistration>(), Kind::securityKeyRegistration},
        {std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>(), Kind::securityKeyAssertion},
        {std::make_shared<JWXPlatformPublicKeyCredentialRegistration>(), Kind::passkeyRegistration},
        {accountRegistration, Kind::passkeyAccountCreation},
    };
    for (const auto& [core, kind] : cases) {
        auto authorization = HZAuthorization::authorizationFromCredential(core);
        // The kind is printed as its position in the enum, so a failure showing 5 is
        // securityKeyRegistration and 7 is passkeyAccountCreation.
        ASSERT_TRUE(authorization) << static_cast<int>(kind);
        auto result = HZAuthorizationResult::fromCredential(authorization->credential());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, kind);
        // Comparing shared pointers compares addresses, so an equal copy of the credential would
        // fail here.
        EXPECT_EQ(result->credential, authorization->credential()) << "the result holds the credential itself";
    }
}

TEST_F(ViewAuthorizationControllerTest, TheWindowIsTheOneTheViewIsInWhenTheCallStartsAndNoWindowIsTheControllersError) {
    const auto controller = authorizationController(environment());
    // The window changes after the controller was made but before the call. A window read when the
    // controller was created would show up below as 0x2a00007.
    window = WindowIdentity{"0x3c00001", "Notes — moved"};
    Outcomes moved;
    controller.performRequest(registrationRequest(1), moved.record());
    scheduler.runUntilIdle();
    ASSERT_EQ(moved.all.size(), 1u);
    EXPECT_TRUE(moved.all[0].ok());
    EXPECT_EQ(agent->presentedWindows, std::vector<std::string>{"0x3c00001"});

    // From here the view is in no window, so the same controller has nothing to present over and
    // the call must end in an error.
    window.reset();
    Outcomes nowhere;
    controller.performRequest(registrationRequest(2), nowhere.record());
    scheduler.runUntilIdle();
    expectError(nowhere, HZAuthorizationErrorCode::failed, "No presentation anchor provided.");
    // The agent's list grows over the whole test, so a size still at 1 shows that the second call
    // never presented anything.
    EXPECT_EQ(agent->presentedWindows.size(), 1u);
}

TEST_F(ViewAuthorizationControllerTest, CancellingTheTaskEndsTheCallOnceWithCode1001AndCancelsTheRequestInFlight) {
    const auto controller = authorizationController(environment());
    // In flight: the agent route runs on a later turn of the main queue, after the cancellation.
    Outcomes cancelled;
    outside::ui::TaskHandle second;
    // The task handle ties the call to a cancellation from outside. Nothing has run on the
    // scheduler yet when cancel() is called on the next line.
    controller.performRequest(registrationRequest(2), cancelled.record(), second);
    second.cancel();
    scheduler.runUntilIdle();
    // The helper also demands a single outcome, so the cancelled request reporting back afterwards
    // must not complete the call a second time.
    expectError(cancelled, HZAuthorizationErrorCode::canceled);
    EXPECT_TRUE(cancelled.all[0].error().userInfo.empty());
    EXPECT_EQ(agent->cancelCount, 1) << "the platform controller was told to cancel";
}

// Three calls share one task handle and end in both ways, two with a credential and one with an
// error, because the handler has to be removed on either path.
TEST_F(ViewAuthorizationControllerTest, ACallThatEndsTakesItsCancellationHandlerBackFromTheTask) {
    const auto controller = authorizationController(environment());
    outside::ui::TaskHandle task;
    Outcomes outcomes;
    controller.performRequest(registrationRequest(1), outcomes.record(), task);
    controller.performRequest(registrationRequest(2), outcomes.record(), task);
    // The first two calls have to finish while the view still has a window; resetting it earlier
    // could turn them into failures too.
    scheduler.runUntilIdle();
    window.reset();
    controller.performRequest(registrationRequest(3), outcomes.record(), task);
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.all.size(), 3u);
    EXPECT_FALSE(outcomes.all[2].ok());
    EXPECT_EQ(task.cancelHandlerCount(), 0u) << "a long-lived task holds nothing for calls that have ended";
}

// Drives the operation directly instead of through a controller, so that the delegate methods can
// be called by hand after it has ended.
TEST_F(ViewAuthorizationControllerTest, AReportAfterTheOperationFinishedResumesNothing) {
    auto operation = std::make_shared<keystileviews::AuthorizationOperation>(
        keystileviews::AuthorizationOperation::RequestContext{{registrationRequest(1)}, 0}, HZMakePresentationAnchorProvider(environment()));
    Outcomes outcomes;
    operation->setAuthorizationCompletionHandler(outcomes.record());
    // Cancelled before it is started: start() then must not reach the agent, but the completion
    // still has to be called, once, and the operation has to count as finished.
    operation->cancel();
    operation->start();
    scheduler.runUntilIdle();
    expectError(outcomes, HZAuthorizationErrorCode::canceled);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(agent->selectors.empty()) << "a cancelled operation performs nothing";

    // This controller performs nothing; it is only the argument the delegate methods require. One
    // late error and one late success are reported, and the count of outcomes must stay at 1 after
    // both.
    auto controller = HZAuthorizationController::make({registrationRequest(2)});
    operation->authorizationControllerDidCompleteWithError(*controller, HZMakeAuthorizationError(HZAuthorizationErrorCode::failed));
    operation->authorizationControllerDidCompleteWithAuthorization(
        *controller, HZAuthorization::authorizationFromCredential(std::make_shared<JWXPlatformPublicKeyCredentialRegistration>()));
    EXPECT_EQ(outcomes.all.size(), 1u);
    EXPECT_TRUE(operation->isFinished());
}

// Follows one successful operation from start to end and records each notice with its key and
// whether it came before or after the change.
TEST_F(ViewAuthorizationControllerTest, TheFlagsChangeAroundEveryStateChangeAndObserversHearBoth) {
    auto operation = std::make_shared<keystileviews::AuthorizationOperation>(
        keystileviews::AuthorizationOperation::RequestContext{{registrationRequest(1)}, 0}, HZMakePresentationAnchorProvider(environment()));
    std::vector<std::string> notices;
    // Installed before start(), since notices sent earlier would be lost; `prior` set to true
    // gives, for example, "will executing".
    operation->setChangeObserver([&](std::string_view key, bool prior) { notices.push_back((prior ? "will " : "did ") + std::string(key)); });
    Outcomes outcomes;
    operation->setAuthorizationCompletionHandler(outcomes.record());
    EXPECT_TRUE(operation->isAsynchronous());
    EXPECT_FALSE(operation->isExecuting());
    operation->start();
    // Checked before the scheduler runs: the operation is executing as soon as start() returns,
    // while the request itself is still waiting.
    EXPECT_TRUE(operation->isExecuting());
    EXPECT_FALSE(operation->isFinished());
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.all.size(), 1u);
    EXPECT_TRUE(outcomes.all[0].ok());
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_TRUE(operation->isFinished());
    // The notices nest, with the key announced first closed last. Both keys are announced at each
    // change even if only one flag differs, as at the start, where finished is false before and
    // after.
    const std::vector<std::string> aroundOneChange{"will executing", "will finished", "did finished", "did executing"};
    // There are two state changes, into executing and into finished, so four notices each make
    // eight in all.
    std::vector<std::string> twice = aroundOneChange;
    twice.insert(twice.end(), aroundOneChange.begin(), aroundOneChange.end());
    EXPECT_EQ(notices, twice);
}

TEST_F(ViewAuthorizationControllerTest, TwoCallsInFlightOnOneControllerEachEndWithTheirOwnOutcome) {
    const auto controller = authorizationController(environment());
    Outcomes first, second;
    controller.performRequest(registrationRequest(1), first.record());
    // Started before the scheduler has run, so both calls are open at the same time on one
    // controller. State kept per controller instead of per call would mix up their outcomes.
    controller.performRequest(registrationRequest(2), second.record());
    scheduler.runUntilIdle();
    ASSERT_EQ(first.all.size(), 1u);
    ASSERT_EQ(second.all.size(), 1u);
    ASSERT_TRUE(first.all[0].ok() && second.all[0].ok());
    // Different objects alone would not prove different answers, so the credential identifiers are
    // compared by content as well.
    EXPECT_NE(first.all[0]->credential, second.all[0]->credential);
    EXPECT_NE(first.all[0]->as<HZAuthorizationPlatformPublicKeyCredentialRegistration>()->credentialID(),
              second.all[0]->as<HZAuthorizationPlatformPublicKeyCredentialRegistration>()->credentialID());
    EXPECT_EQ(agent->presentedWindows.size(), 2u);
}

TEST_F(ViewAuthorizationControllerTest, FormsThisPlatformDoesNotOfferAndAnEmptyListPerformNothingAndSaySo) {
    const auto controller = authorizationController(environment());
    // Entries 0 and 1 pass custom methods, 2 and 3 are the AutoFill forms, and 4 is the empty
    // list. Each takes its completion as an argument, so one loop can check them all.
    const std::vector<std::function<void(AuthorizationController::Completion)>> calls{
        [&](auto done) { controller.performRequests({registrationRequest(1)}, std::vector<HZAuthorizationCustomMethod>{"com.example.pin"}, done); },
        [&](auto done) { controller.performRequest(registrationRequest(1), std::vector<HZAuthorizationCustomMethod>{"com.example.pin"}, done); },
        [&](auto done) { controller.performAutoFillAssistedRequests({registrationRequest(1)}, done); },
        [&](auto done) { controller.performAutoFillAssistedRequest(registrationRequest(1), done); },
        [&](auto done) { controller.performRequests({}, done); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A fresh recorder for each form, because expectError accepts only a single outcome.
        Outcomes outcomes;
        calls[i](outcomes.record());
        scheduler.runUntilIdle();
        // Adds the index to failure messages, which tells the forms apart: a 4 points to the empty
        // list.
        SCOPED_TRACE(i);
        expectError(outcomes, HZAuthorizationErrorCode::failed);
    }
    // One check after the loop is enough, since the agent's selectors would have built up over all
    // five calls.
    EXPECT_TRUE(agent->selectors.empty());
}

namespace {

// Adds a registered vendor app to the agent fixture. As a member it exists before SetUp runs and
// lasts until after TearDown.
class ViewVendorSignInTest : public ViewAuthorizationControllerTest {
protected:
    test::RegisteredVendorApp app;
};

}  // namespace

TEST_F(ViewVendorSignInTest, AVendorSignInReturnsItsCredentialAndTheUsersRefusalIsReturnedUnchanged) {
    const auto controller = authorizationController(environment());
    auto request = HZAuthorizationZanticIDProvider().createRequest();
    // Only the email scope is asked for, and the address is read back from the credential further
    // down.
    request->setRequestedScopes(std::vector<std::string>{"email"});
    Outcomes signedIn;
    controller.performRequest(request, signedIn.record());
    scheduler.runUntilIdle();
    ASSERT_EQ(signedIn.all.size(), 1u);
    ASSERT_TRUE(signedIn.all[0].ok()) << signedIn.all[0].error().debugDescription();
    EXPECT_EQ(signedIn.all[0]->kind, Kind::zanticID);
    EXPECT_EQ(signedIn.all[0]->as<HZAuthorizationZanticIDCredential>()->email(), "ada@example.com");
    ASSERT_EQ(app.shown.size(), 1u);
    // The sheet has to come up over the view's own window, just as the agent's requests do.
    EXPECT_EQ(app.shown[0].hostWindow, "0x2a00007");

    // Changes the sheet's answer for the second call only; the first has already ended. The
    // refusal has to arrive with the same canceled code that a cancelled task gives.
    app.sheetAnswer.kind = outside::vendoraccounts::SignInSheetAnswer::Kind::cancel;
    Outcomes refused;
    controller.performRequest(HZAuthorizationZanticIDProvider().createRequest(), refused.record());
    scheduler.runUntilIdle();
    expectError(refused, HZAuthorizationErrorCode::canceled);
}
