// The road from performRequests to the delegate: requests for relying party example.com go
// through the controller, the agent proxy and a software authenticator standing in for the
// agent, and the delegate receives the authorization or the mapped error, exactly once.
#include <set>

#include <gtest/gtest.h>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationOpenIDRequest.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/Authorization/HZAuthorizationSingleSignOnProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/Tests/ControllerTestSupport.h"
#include "Keystile/Authorization/Tests/SoftwareAuthenticatorAgent.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

using outside::Data;
using outside::Error;

namespace {

using RecordingDelegate = test::RecordingDelegate<>;
using Anchor = test::AnchorWindow;

// The default transport factory is shared by the whole process, so the fixture swaps it for the
// length of one test and puts the old one back. The tests drive their controllers through run,
// which lets a test look at the delegate, the agent and lastController as soon as it returns.
class AuthorizationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The agent must exist before the factory is set, because the lambda copies the shared
        // pointer at that moment. Every transport the factory hands out is therefore this one
        // object, and what it recorded can be read through the agent member afterwards.
        agent = std::make_shared<test::SoftwareAuthenticatorAgent>();
        previousFactory = JWXAgentTransport::setDefaultFactory([agent = agent] { return agent; });
    }
    void TearDown() override { JWXAgentTransport::setDefaultFactory(previousFactory); }

    // Performs with `perform`, runs the main queue dry, and returns the delegate.
    std::shared_ptr<RecordingDelegate> run(HZAuthorizationController::Requests requests,
                                           const std::function<void(HZAuthorizationController&)>& perform, bool withAnchor = true) {
        // Delegate and anchor have to be in place before perform is called, since a request can
        // fail right there, for example for want of an anchor.
        auto controller = HZAuthorizationController::make(std::move(requests));
        auto delegate = std::make_shared<RecordingDelegate>();
        controller->setDelegate(delegate);
        // Without this call the controller has no window to present on. Modal requests then fail,
        // while silent and AutoFill requests are expected to go through all the same.
        if (withAnchor) controller->setPresentationContextProvider(anchor);
        // Kept in the fixture so that the controller outlives run and a test can still ask which
        // requests it held on to.
        lastController = controller;
        perform(*controller);
        // Answers travel over the main queue. Draining it here means that the returned delegate
        // has already heard its outcome, so tests need no waiting of their own.
        scheduler.runUntilIdle();
        return delegate;
    }

    // An empty reason means that the text is not compared, only domain and code. The ASSERT lines
    // leave this helper but not the calling test, so a caller with several checks carries on after
    // a failed one.
    static void expectPublicError(const RecordingDelegate& d, HZAuthorizationErrorCode code, const std::string& reason = {}) {
        // The two counts belong together: one outcome in total, and that one is an error. They
        // also guard the errors[0] accesses below.
        ASSERT_EQ(d.outcomes(), 1u);
        ASSERT_EQ(d.errors.size(), 1u);
        EXPECT_EQ(d.errors[0].domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(d.errors[0].code, static_cast<std::int64_t>(code)) << d.errors[0].debugDescription();
        if (!reason.empty()) {
            EXPECT_EQ(d.errors[0].failureReason(), reason);
        }
    }

    // Declared first and so destroyed last: the agent, the anchor and the last controller are gone
    // before the scheduler is.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<test::SoftwareAuthenticatorAgent> agent;
    std::shared_ptr<Anchor> anchor = std::make_shared<Anchor>();
    std::shared_ptr<HZAuthorizationController> lastController;
    JWXAgentTransport::Factory previousFactory;
    // Requests made by this provider are bound to example.com, the relying party that the
    // authenticator data is validated against below.
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialProvider> provider =
        std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>("example.com");
};

}  // namespace

// Both halves use the same agent object, so the key pair made by the registration is still there
// for the assertion. The public key taken from the first answer must verify the signature in the
// second, which ties the two runs together.
TEST_F(AuthorizationControllerTest, PasskeyRegistrationThenAssertionReachTheDelegateAndVerify) {
    // Parentheses give 32 bytes of 0x11. The braces on the next line give a single byte with the
    // value 0xA1, which is the user ID expected back from the assertion.
    const Data challenge(32, 0x11);
    auto registration = provider->createCredentialRegistrationRequestWithChallenge(challenge, "alice", Data{0xA1});
    auto d1 = run({registration}, [](auto& c) { c.performRequests(); });
    ASSERT_EQ(d1->authorizations.size(), 1u);
    // The comparison covers the whole list, so it also shows that the agent was given a window
    // once and not repeatedly.
    EXPECT_EQ(agent->presentedWindows, std::vector<std::string>{"0x2a00007"});
    // An authorization hands out its credential by base type. The cast yields null for any other
    // kind, hence the ASSERT before the result is used.
    auto result = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialRegistration>(d1->authorizations[0]->credential());
    ASSERT_TRUE(result);
    EXPECT_EQ(std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialProvider>(d1->authorizations[0]->provider())
                  ->relyingPartyIdentifier(),
              "example.com");
    EXPECT_EQ(result->attachment(), HZAuthorizationPublicKeyCredentialAttachment::platform);

    // What a relying party does with the registration: decode, check, keep the key.
    auto attestation = JWXTAPAuthenticatorMakeCredentialResponse::decode(*result->rawAttestationObject());
    ASSERT_TRUE(attestation.ok());
    auto authData = JWXTAPAuthData::decode(attestation->authenticatorData());
    ASSERT_TRUE(authData.ok());
    using F = JWXTAPAuthData::Flags;
    // WebAuthn authenticator data holds the SHA-256 of the relying party ID, so this fails for
    // data made for another party. The flags listed are the required ones: the user was present
    // and a new credential is attached, without which attestedCredentialData below would have
    // nothing to offer.
    EXPECT_TRUE(authData->validate("example.com", {F::userPresent, F::attestedCredentialDataPresent}, {}).ok());
    // The credential ID appears both in the result and inside the attested data. They must agree,
    // because the assertion below asks for the one from the result while the key comes from the
    // attested data.
    EXPECT_EQ(authData->attestedCredentialData()->credentialID, result->credentialID());
    // Kept until the end of the test, where it checks the assertion's signature.
    auto publicKey = authData->attestedCredentialData()->publicKey.p256PublicKey();
    ASSERT_TRUE(publicKey.ok());
    const auto json = result->rawClientDataJSON();
    // A substring search is enough here, as only the ceremony type matters. WebAuthn uses
    // webauthn.get for assertions, so mixed-up client data would be noticed.
    EXPECT_NE(std::string(json.begin(), json.end()).find("\"type\":\"webauthn.create\""), std::string::npos);

    auto assertionRequest = provider->createCredentialAssertionRequestWithChallenge(Data(32, 0x22));
    // The list holds only the credential just registered, so the agent has to find it by ID.
    assertionRequest->setAllowedCredentials(
        HZPlatformDescriptorList{std::make_shared<HZAuthorizationPlatformPublicKeyCredentialDescriptor>(result->credentialID())});
    auto d2 = run({assertionRequest}, [](auto& c) { c.performRequests(); });
    ASSERT_EQ(d2->authorizations.size(), 1u);
    auto assertion = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialAssertion>(d2->authorizations[0]->credential());
    ASSERT_TRUE(assertion);
    // The assertion request names no user. The value can only come from what the authenticator
    // stored at registration.
    EXPECT_EQ(*assertion->userID(), Data{0xA1});
    // A WebAuthn signature covers the raw authenticator data followed by the SHA-256 of the client
    // data JSON. The hash adds 32 bytes at the end; the other order, or the JSON itself in place
    // of its hash, would not verify.
    Data signedBytes = *assertion->rawAuthenticatorData();
    const auto hash = outside::crypto::Sha256::hash(assertion->rawClientDataJSON());
    signedBytes.insert(signedBytes.end(), hash.begin(), hash.end());
    EXPECT_TRUE(publicKey->verify(signedBytes, *assertion->signature()));
}

// Each row describes one run: which requests, how they are performed, whether there is an anchor
// and how the agent behaves. What must come out is one public error, whether the failure arose
// before the agent was asked or in its answer.
TEST_F(AuthorizationControllerTest, FailuresReachTheDelegateOnceWithTheirPublicCode) {
    struct Case {
        const char* name;
        // A function rather than a list, so that every run gets freshly made request objects and
        // nothing set on them carries over.
        std::function<HZAuthorizationController::Requests()> requests;
        std::function<void(HZAuthorizationController&)> perform;
        bool withAnchor;
        // Applied after the agent has been reset, so a row states only how it differs from a fresh
        // agent.
        std::function<void(test::SoftwareAuthenticatorAgent&)> setUpAgent;
        HZAuthorizationErrorCode code;
        std::string reason;
    };
    auto password = [] { return HZAuthorizationPasswordProvider().createRequest(); };
    // Braces make this a challenge of one byte with the value 1, not one zero byte. Its content
    // plays no part in these failures.
    auto assertion = [this] { return provider->createCredentialAssertionRequestWithChallenge(Data{1}); };
    auto modal = [](HZAuthorizationController& c) { c.performRequests(); };
    // Leaves the agent fresh, which also means without any passkey. That alone makes the row
    // without a passkey for the relying party fail.
    auto none = [](test::SoftwareAuthenticatorAgent&) {};
    // The agent's userCanceled becomes the public canceled, while code 3 of the same domain has no
    // public counterpart and becomes unknown. An answer that is a credential but of a kind no
    // authorization can carry ends as unknown too, with a reason text. Rows with an empty reason
    // check the code alone.
    const Case cases[] = {
        {"AutoFill with a password request", [&] { return HZAuthorizationController::Requests{password()}; },
         [](auto& c) { c.performAutoFillAssistedRequests(); }, true, none, HZAuthorizationErrorCode::failed,
         "\"HZAuthorizationPasswordRequest\" does not support AutoFill assistance."},
        {"silent with a password request", [&] { return HZAuthorizationController::Requests{password()}; },
         [](auto& c) { c.performSilentRequests(); }, true, none, HZAuthorizationErrorCode::failed,
         "\"HZAuthorizationPasswordRequest\" does not support conditional requests."},
        {"modal without an anchor", [&] { return HZAuthorizationController::Requests{assertion()}; }, modal, false, none,
         HZAuthorizationErrorCode::failed, "No presentation anchor provided."},
        {"user canceled in the agent", [&] { return HZAuthorizationController::Requests{assertion()}; }, modal, true,
         [](auto& a) { a.failWith = JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "Canceled"); },
         HZAuthorizationErrorCode::canceled, ""},
        {"agent error without a mapping", [&] { return HZAuthorizationController::Requests{assertion()}; }, modal, true,
         [](auto& a) { a.failWith = outside::Error(std::string(JWXAuthorizationErrorDomain), 3); }, HZAuthorizationErrorCode::unknown, ""},
        {"credential of a kind no authorization wraps", [&] { return HZAuthorizationController::Requests{assertion()}; }, modal, true,
         [](auto& a) { a.answerWith = std::make_shared<JWXPlatformPublicKeyAccountRegistration>(); }, HZAuthorizationErrorCode::unknown,
         "The authentication agent returned a credential of an unknown kind."},
        {"no passkey for the relying party", [&] { return HZAuthorizationController::Requests{assertion()}; }, modal, true, none,
         HZAuthorizationErrorCode::failed, ""},
        {"only plain OpenID requests",
         [] { return HZAuthorizationController::Requests{std::make_shared<HZAuthorizationOpenIDRequest>(nullptr)}; }, modal, true, none,
         HZAuthorizationErrorCode::failed, "None of the requests can be performed."},
        {"a lone vendor-account request of a program that is no registered app",
         [] { return HZAuthorizationController::Requests{HZAuthorizationZanticIDProvider().createRequest()}; }, modal, true, none,
         HZAuthorizationErrorCode::unknown, ""},
        {"single sign-on without an extension", [] {
             // With nothing else in the list the sign-on request is reported as notHandled. Next
             // to a password request it is left out instead, as RoutesAndStyles shows.
             return HZAuthorizationController::Requests{
                 HZAuthorizationSingleSignOnProvider(*outside::URL::parse("https://idp.example.com")).createRequest()};
         }, modal, true, none, HZAuthorizationErrorCode::notHandled, ""},
        {"invalid combination", [&] {
             // The registration here has the default style, and together with a password request
             // that is refused. A registration with the conditional style is accepted in the same
             // company and runs alone, see RoutesAndStyles.
             return HZAuthorizationController::Requests{password(), provider->createCredentialRegistrationRequestWithChallenge(Data{1}, "a", Data{2})};
         }, modal, true, none, HZAuthorizationErrorCode::failed, ""},
    };
    for (const auto& c : cases) {
        // Names the row in failures reported from inside expectPublicError, whose own location is
        // the same for all rows. The agent is then reset by assignment, not by a new pointer: the
        // factory holds this very object, and a replacement would never be reached. Without the
        // reset, failWith from the cancel row would decide the rows after it.
        SCOPED_TRACE(c.name);
        *agent = test::SoftwareAuthenticatorAgent{};
        c.setUpAgent(*agent);
        auto delegate = run(c.requests(), c.perform, c.withAnchor);
        expectPublicError(*delegate, c.code, c.reason);
    }
}

// All runs in this test share one agent, so lastContext shows the latest run that reached it, and
// selectors is cleared wherever the list is compared afterwards.
TEST_F(AuthorizationControllerTest, RoutesAndStyles) {
    // A lone vendor-account request never reaches the agent; with a password request it goes
    // to the agent inside one context.
    run({HZAuthorizationZanticIDProvider().createRequest()}, [](auto& c) { c.performRequests(); });
    // This fixture registers no vendor app, so the run itself ends in an error. Only the route
    // matters here: nothing was sent to the agent.
    EXPECT_TRUE(agent->selectors.empty());
    auto vendor = HZAuthorizationZanticIDProvider().createRequest();
    // The state marks the request, so that it can be recognized inside the context the agent
    // receives.
    vendor->setState("s1");
    run({vendor, HZAuthorizationPasswordProvider().createRequest()}, [](auto& c) { c.performRequests(); });
    ASSERT_TRUE(agent->lastContext);
    // A password request alone gives 1, as checked further down. The vendor-account request adds
    // 2, and 1 + 2 = 3 shows both in a single context.
    EXPECT_EQ(agent->lastContext->requestTypes, 3u);
    EXPECT_EQ(agent->lastContext->zanticIDAuthorizationRequest->state, "s1");

    // Single sign-on next to a password request: only the password request is performed.
    run({HZAuthorizationSingleSignOnProvider(*outside::URL::parse("https://idp.example.com")).createRequest(),
         HZAuthorizationPasswordProvider().createRequest()},
        [](auto& c) { c.performRequestsWithOptions(1); });
    // Back to 1: the sign-on request has left no trace in the context. The option value 1 given to
    // the perform call arrives unchanged, and style 0 is the modal one.
    EXPECT_EQ(agent->lastContext->requestTypes, 1u);
    EXPECT_EQ(agent->lastContext->requestOptions, 1u);
    EXPECT_EQ(agent->lastContext->requestStyle, 0);

    // A conditional registration runs alone and silently.
    agent->selectors.clear();
    auto conditional = provider->createCredentialRegistrationRequestWithChallenge(Data{1}, "alice", Data{2},
        HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kRequestStyleConditional);
    auto d = run({HZAuthorizationPasswordProvider().createRequest(), conditional}, [](auto& c) { c.performRequests(); });
    // Two requests went in and one is left: the controller dropped the password request from its
    // own list, not just from what it sent.
    EXPECT_EQ(lastController->authorizationRequests().size(), 1u);
    // The test called the modal performRequests, yet the agent saw the silent selector and nothing
    // else. The request's style outweighs the method used, and the context carries style 2 in
    // place of the modal 0.
    EXPECT_EQ(agent->selectors, std::vector<std::string>{std::string(JWXAgentSelector::performSilentAuthorizationRequests)});
    EXPECT_EQ(agent->lastContext->requestStyle, 2);
    EXPECT_EQ(d->authorizations.size(), 1u);

    // An assertion carrying an authenticated context runs silently even when performed modally.
    agent->selectors.clear();
    auto authenticated = provider->createCredentialAssertionRequestWithChallenge(Data{1});
    authenticated->setAuthenticatedContext(std::make_shared<JWXLocalAuthenticationContext>(Data{5}));
    // Run without an anchor on purpose. A plain assertion performed this way fails with "No
    // presentation anchor provided.", so reaching the agent at all shows that the silent route was
    // chosen before the anchor was asked for.
    run({authenticated}, [](auto& c) { c.performRequests(); }, false);
    EXPECT_EQ(agent->selectors, std::vector<std::string>{std::string(JWXAgentSelector::performSilentAuthorizationRequests)});

    // AutoFill needs no anchor.
    agent->selectors.clear();
    run({provider->createCredentialAssertionRequestWithChallenge(Data{1})}, [](auto& c) { c.performAutoFillAssistedRequests(); }, false);
    EXPECT_EQ(agent->selectors, std::vector<std::string>{std::string(JWXAgentSelector::performAutoFillAuthorizationRequests)});

    // Nothing has been performed on this controller, and cancel still reaches the agent. The count
    // of 1 covers the whole test, so none of the earlier runs canceled anything.
    run({HZAuthorizationPasswordProvider().createRequest()}, [](auto& c) { c.cancel(); });
    EXPECT_EQ(agent->cancelCount, 1);
}

// The agent sends its answer a second time, and the controller has to drop it. A delegate that
// heard both would count two outcomes.
TEST_F(AuthorizationControllerTest, AnAnswerDeliveredTwiceReachesTheDelegateOnce) {
    auto registration = provider->createCredentialRegistrationRequestWithChallenge(Data{1}, "alice", Data{2});
    agent->answerTwice = true;
    auto d = run({registration}, [](auto& c) { c.performRequests(); });
    EXPECT_EQ(d->outcomes(), 1u);
}

TEST_F(AuthorizationControllerTest, PasswordAuthorizationKeepsTheSecretOutOfTheLog) {
    std::vector<outside::log::Record> records;
    // The sink writes into a local vector by reference, so it must be removed before the test
    // returns. That happens ahead of the first ASSERT, which could otherwise leave the function
    // with the sink still set.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { records.push_back(r); });
    agent->answerWith = std::make_shared<JWXPasswordCredential>("alice", "correct horse battery staple");
    auto d = run({HZAuthorizationPasswordProvider().createRequest()}, [](auto& c) { c.performRequests(); });
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(d->authorizations.size(), 1u);
    auto credential = std::dynamic_pointer_cast<HZPasswordCredential>(d->authorizations[0]->credential());
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->user(), "alice");
    EXPECT_EQ(credential->password(), "correct horse battery staple");
    EXPECT_TRUE(std::dynamic_pointer_cast<HZAuthorizationPasswordProvider>(d->authorizations[0]->provider()));
    // An empty log would pass the loop below without proving anything, so at least one record is
    // required.
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) {
        // Only the beginning of the password is searched for, so a message that cut it short would
        // be caught as well. The user name must stay out of the log too.
        EXPECT_EQ(r.message.find("correct horse"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("alice"), std::string::npos) << r.message;
    }
}

TEST(AuthorizationControllerMakeDeathTest, AnEmptyRequestListIsAPreconditionFailure) {
    // In this style the child process starts the test program anew and runs just this test,
    // instead of going on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is matched as a regular expression against the child's standard error, so
    // its dot would match any character.
    EXPECT_DEATH(HZAuthorizationController::make({}), "Invalid parameter not satisfying: authorizationRequests.count");
}

namespace {

// Adds a registered vendor app to the base fixture. With it a lone vendor-account request can
// succeed; under the base fixture the same request ends as unknown. The member is constructed
// before SetUp runs and destroyed after TearDown.
class VendorAccountRouteTest : public AuthorizationControllerTest {
protected:
    test::RegisteredVendorApp app;
};

}  // namespace

TEST_F(VendorAccountRouteTest, ALoneVendorAccountRequestSignsInThroughTheService) {
    auto request = HZAuthorizationZanticIDProvider().createRequest();
    // Scope names are translated both ways. The sheet is asked for email and fullName, with openid
    // left out, and the credential reports email and full_name, the spelling used here.
    request->setRequestedScopes(std::vector<std::string>{"email", "full_name", "openid"});
    request->setState("s-1");
    request->setNonce("n-1");
    auto d = run({request}, [](auto& c) { c.performRequests(); });
    // The error text is read only if there is an error, since errors[0] on an empty list would be
    // out of bounds.
    ASSERT_EQ(d->authorizations.size(), 1u) << (d->errors.empty() ? "" : d->errors[0].debugDescription());
    EXPECT_TRUE(agent->selectors.empty()) << "the agent is not asked";
    ASSERT_EQ(app.shown.size(), 1u);
    EXPECT_EQ(app.shown[0].hostWindow, "0x2a00007");
    EXPECT_EQ(app.shown[0].requestedScopes, (std::vector<std::string>{"email", "fullName"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<HZAuthorizationZanticIDProvider>(d->authorizations[0]->provider()));
    auto credential = std::dynamic_pointer_cast<HZAuthorizationZanticIDCredential>(d->authorizations[0]->credential());
    ASSERT_TRUE(credential);
    // The expected identifier is computed with the service's own function, so the test does not
    // depend on its format.
    EXPECT_EQ(credential->user(), outside::vendoraccounts::AuthorizationController::userIdentifier("001", "com.example.Notes"));
    EXPECT_EQ(credential->authorizedScopes(), (std::vector<std::string>{"email", "full_name"}));
    EXPECT_EQ(credential->state(), "s-1");
    EXPECT_EQ(credential->email(), "ada@example.com");
    EXPECT_TRUE(credential->identityToken() && credential->authorizationCode());

    // The user declines: cancelled; without a window to show the sheet on: unknown.
    app.sheetAnswer.kind = outside::vendoraccounts::SignInSheetAnswer::Kind::cancel;
    expectPublicError(*run({HZAuthorizationZanticIDProvider().createRequest()}, [](auto& c) { c.performRequests(); }),
                      HZAuthorizationErrorCode::canceled);
    // The sheet is still set to cancel, so a sheet that did appear would give canceled. The code
    // unknown therefore shows that it never came up.
    expectPublicError(*run({HZAuthorizationZanticIDProvider().createRequest()}, [](auto& c) { c.performRequests(); }, false),
                      HZAuthorizationErrorCode::unknown);
    // One sheet for the sign-in and one for the declined attempt. The run without a window added
    // none.
    EXPECT_EQ(app.shown.size(), 2u);
}

// Two controllers perform one after the other, one modal and one AutoFill. Each delivery, success
// or failure, must be logged under the activity of the perform call that caused it.
TEST_F(AuthorizationControllerTest, EveryOutcomeIsDeliveredInsideTheLatestPerformsActivity) {
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { records.push_back(r); });
    agent->answerWith = std::make_shared<JWXPasswordCredential>("alice", "pw");
    run({HZAuthorizationPasswordProvider().createRequest()}, [](auto& c) { c.performRequests(); });
    // AutoFill does not support password requests, so this run fails, which supplies the failure
    // message looked for below.
    run({HZAuthorizationPasswordProvider().createRequest()}, [](auto& c) { c.performAutoFillAssistedRequests(); });
    outside::log::setSinkForTesting(nullptr);
    std::vector<std::pair<std::string, std::string>> deliveries;
    std::set<std::uint64_t> activities;
    for (const auto& r : records) {
        // rfind with position 0 tests whether the message starts with the text. Other records are
        // passed over.
        if (r.message.rfind("Successfully completed", 0) == 0 || r.message.rfind("HZAuthorizationController credential request failed", 0) == 0) {
            // Twelve characters are enough to tell the two messages apart: "Successfully" and
            // "HZAuthorizat".
            deliveries.emplace_back(r.message.substr(0, 12), r.activityName);
            activities.insert(r.activityID);
        }
    }
    EXPECT_EQ(deliveries, (std::vector<std::pair<std::string, std::string>>{{"Successfully", "Modal authorization request with options"},
                                                                            {"HZAuthorizat", "AutoFill authorization request"}}));
    // Equal activity names could hide a shared activity, so the IDs are counted: two performs, two
    // different IDs.
    EXPECT_EQ(activities.size(), 2u);
    EXPECT_EQ(activities.count(0), 0u);
}
