// The listener's road to the panel ceremonies over a real socket, with a stand-in for the
// ceremonies: which requests take it and with which test options, the person's pick going
// back to the ceremony, and a cancellation that ends the ceremony and answers exactly once.
// The browser's passkey listing, which reaches the credential manager the same way, carries
// its test options there too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Error;
using outside::UUID;

namespace {

// The listener is started under this name and the transport factory connects to it, so both ends
// of each test meet here.
constexpr const char* kService = "com.zantic.Pinhallow.Keyminder.PanelRouteTest";

// Runs no ceremony of its own. It stores what the listener hands to `begin`, and the test then
// plays the ceremony by calling the stored events: a choice, a PIN question, a completion. The
// mutex is there because the listener's calls and the test's reads need not come from one thread.
struct StandInCeremonies final : outside::agent::PanelCeremonies {
    struct Begun {
        UUID operation;
        Events events;
        std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions;
    };
    std::mutex mutex;
    std::vector<Begun> begun;
    std::vector<UUID> cancelled;

    // The operation returned is the one stored in `begun`, so a test can compare it with what
    // `cancel` later receives. The context and the string are ignored; whether a request got this
    // far is told by `count()`.
    outside::Result<UUID> begin(std::shared_ptr<const JWXCredentialRequestContext>, std::string,
                                std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, Events events) override {
        std::lock_guard lock(mutex);
        begun.push_back({UUID::random(), std::move(events), std::move(testOptions)});
        return begun.back().operation;
    }
    void cancel(const UUID& operation, Error error) override {
        // The events are copied out under the lock and called after it is released. A completion
        // that led back into `begin` or `count` would otherwise block on this mutex, which is not
        // recursive.
        Events events;
        {
            std::lock_guard lock(mutex);
            cancelled.push_back(operation);
            for (auto& b : begun)
                if (b.operation == operation) events = b.events;
        }
        // The ceremony ends with the cancellation, and a late credential follows it.
        events.completion(error);
        // If both calls came through to the test, `answers[1]` would hold this credential rather
        // than the second request's error, and the cancellation test would fail.
        events.completion(std::shared_ptr<JWXCredentialProtocol>(std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>()));
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return begun.size();
    }
};

// Records the test options each browser listing arrives with.
struct ListingCredentialManager final : HZPublicKeyCredentialManagerInterface {
    std::mutex mutex;
    std::vector<std::shared_ptr<const JWXCredentialRequestTestOptions>> listings;
    void getPasskeysDataForRelyingParty(std::string, std::function<void(outside::Result<outside::Value::Array>)> completion) override {
        completion(outside::Value::Array{});
    }
    void deletePasskeyForRelyingParty(std::string, outside::Data, std::function<void(outside::Status)> completion) override { completion({}); }
    void deleteAllPasskeysForRelyingParty(std::string, std::function<void(outside::Status)> completion) override { completion({}); }
    // The entry is stored before the completion runs, so a caller that has its answer can rely on
    // finding it. Null options are stored too: a listing without options still counts as one
    // entry.
    void browserPasskeysForRelyingParty(std::string, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                        std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) override {
        {
            std::lock_guard lock(mutex);
            listings.push_back(std::move(testOptions));
        }
        completion({});
    }
    bool isDeviceConfiguredForPasskeys() override { return true; }
    bool isPasskeyAssertionRequestRunning(const std::optional<HZGlobalFrameIdentifier>&, const std::optional<std::string>&) override {
        return false;
    }
};

// Stands for the person and answers at once, without waiting or looking at the cancellation. It
// takes the last choice, so with the two choices the test shows the pick is 2 - 1 = 1, which
// cannot be confused with a default of 0. It needs at least one choice to pick from.
struct PickingPresenter final : JWXAgentListener::Presenter {
    std::optional<std::size_t> chooseLoginChoice(const std::vector<JWXPlatformPublicKeyCredentialLoginChoice>& choices,
                                                 outside::agent::QuestionCancellation&) override {
        return choices.size() - 1;
    }
    std::optional<std::string> pin;  // what the person types; nothing: they refuse
    // Each question as it arrived, so that its fields can be checked. There is no lock: the PIN
    // test reads the list after the answer to the question has come back.
    std::vector<outside::agent::PanelCeremonies::PINRequest> pinQuestions;
    std::optional<std::string> requestPIN(const outside::agent::PanelCeremonies::PINRequest& request,
                                          outside::agent::QuestionCancellation&) override {
        pinQuestions.push_back(request);
        return pin;
    }
};

class PanelRouteTest : public ::testing::Test {
protected:
    // The socket directory lies in this test's own temporary directory, and the factory makes a
    // `JWXAgentProxy` built without arguments connect to `kService`. Both must be in place before
    // `listen` and before the first proxy.
    void SetUp() override {
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
        previous = JWXAgentTransport::setDefaultFactory([] { return std::make_shared<JWXAgentConnection>(kService); });
    }
    // The environment variable and the factory belong to the whole process, so they are put back
    // for the tests that follow. The listener is stopped first, while both still stand; it is null
    // when a test has already dropped it.
    void TearDown() override {
        if (listener) listener->stop();
        JWXAgentTransport::setDefaultFactory(previous);
        ::unsetenv("LUMORA_IPC_DIR");
    }
    // Starts a listener whose callers all count as internal or all as ordinary apps. Resolver,
    // presenter and ceremonies are set before `start`, so the first connection already finds them.
    // A failed assertion in here returns from this helper alone; the test body would carry on.
    void listen(bool entitled) {
        listener = std::make_shared<JWXAgentListener>(credentialManager, nullptr, nullptr);
        // The connection is not looked at: every peer gets the same made-up identity. Its
        // associated domain covers example.com, the relying party the requests name. `entitled` is
        // captured by value because the resolver is called after `listen` has returned.
        listener->setPeerIdentityResolver([entitled](const outside::ipc::Connection&) -> outside::Result<JWXAgentListener::PeerIdentity> {
            outside::Value::Dictionary manifest{
                {"com.zantic.developer.associated-domains", outside::Value(outside::Value::Array{outside::Value("webcredentials:example.com")})}};
            // This entitlement is the one difference between the internal caller and the app in
            // these tests.
            if (entitled) manifest[std::string(JWXCredentialRequestContext::kProxiedRequestsEntitlement)] = outside::Value(true);
            return JWXAgentListener::PeerIdentity{"/usr/bin/test-app", outside::ipc::Entitlements(std::move(manifest))};
        });
        listener->setPresenter(presenter);
        listener->setPanelCeremonies(ceremonies);
        ASSERT_TRUE(listener->start(kService));
    }
    // A security key assertion with a challenge but without client data or a hash; the test about
    // hashes adds those itself. The test options stay at their defaults, since the tests using
    // them ask whether they arrive at all.
    static JWXCredentialRequestContext securityKeyAssertion(bool withTestOptions) {
        JWXCredentialRequestContext context(JWXCredentialRequestContext::kSecurityKeyAssertion);
        context.relyingPartyIdentifier = "example.com";
        context.securityKeyCredentialAssertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
            JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey, "example.com", outside::Data(32, 1), std::nullopt, std::nullopt);
        if (withTestOptions) context.testOptions = std::make_shared<JWXCredentialRequestTestOptions>();
        return context;
    }
    using Answer = std::pair<std::shared_ptr<JWXCredentialProtocol>, std::optional<Error>>;
    // Each run of the callback adds one entry, so an answer given twice shows up as a count that
    // is one too high. The callback holds `this`, so a request should be answered before its test
    // ends.
    void send(JWXAgentProxy& proxy, const JWXCredentialRequestContext& context) {
        proxy.performSilentAuthorizationRequestsForContext(context, [this](std::shared_ptr<JWXCredentialProtocol> c, std::optional<Error> e) {
            std::lock_guard lock(answersMutex);
            answers.emplace_back(std::move(c), std::move(e));
        });
    }
    // Returns false when 20 seconds pass without `done` becoming true. The caller has to assert
    // the result, or the test goes on with a state that was never reached.
    bool waitFor(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, std::chrono::seconds(20)); }
    std::size_t answerCount() {
        std::lock_guard lock(answersMutex);
        return answers.size();
    }

    // Declared first and therefore destroyed last, so the directory with the sockets outlives the
    // listener and the other members.
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    JWXAgentTransport::Factory previous;
    // Handed to the listener in `listen`, so a test that wants none has to clear this pointer
    // before it calls `listen`.
    std::shared_ptr<StandInCeremonies> ceremonies = std::make_shared<StandInCeremonies>();
    std::shared_ptr<ListingCredentialManager> credentialManager = std::make_shared<ListingCredentialManager>();
    std::shared_ptr<PickingPresenter> presenter = std::make_shared<PickingPresenter>();
    std::shared_ptr<JWXAgentListener> listener;
    std::mutex answersMutex;
    std::vector<Answer> answers;
};

}  // namespace

// Sends the same request with test options twice, first as an app and then as an internal caller.
// Both reach the ceremony; what differs is whether the options are still there.
TEST_F(PanelRouteTest, TestOptionsReachTheCeremonyOnlyFromAnInternalCaller) {
    for (bool entitled : {false, true}) {
        // Cleared so that a count of 1 and index 0 mean this round's ceremony. `answers` is kept
        // across the rounds, which is why the end of the round compares with `before`.
        ceremonies->begun.clear();
        listen(entitled);
        JWXAgentProxy proxy;
        send(proxy, securityKeyAssertion(true));
        ASSERT_TRUE(waitFor([&] { return ceremonies->count() == 1; })) << entitled;
        EXPECT_EQ(ceremonies->begun[0].testOptions != nullptr, entitled);
        // The person's pick goes back to the ceremony; the ceremony's error is the answer.
        std::optional<std::optional<std::size_t>> picked;
        // The outer optional tells whether the callback has run, the inner one whether something
        // was picked, so a refusal would not look like a callback still to come. The two choices
        // are equal and can be told apart by index alone.
        const JWXPlatformPublicKeyCredentialLoginChoice shown(JWXPlatformPublicKeyCredentialLoginChoice::Fields{});
        ceremonies->begun[0].events.chooseLoginChoice({shown, shown},
                                                      [&](std::optional<std::size_t> pick) { picked = pick; });
        ASSERT_TRUE(waitFor([&] { return picked.has_value(); }));
        EXPECT_EQ(*picked, std::optional<std::size_t>(1));
        // 0 in the first round and 1 in the second, so the waits are for 1 and then 2 answers.
        const auto before = answerCount();
        ceremonies->begun[0].events.completion(Error("com.example.panel", 9));
        ASSERT_TRUE(waitFor([&] { return answerCount() == before + 1; }));
        ASSERT_TRUE(answers.back().second);
        EXPECT_TRUE(answers.back().second->is("com.example.panel", 9));
        // The service name has to be free again before the next round starts a new listener on it.
        listener->stop();
    }
}

TEST_F(PanelRouteTest, CancellingEndsTheCeremonyAndAnswersOnceCancelled) {
    listen(false);
    JWXAgentProxy proxy;
    send(proxy, securityKeyAssertion(false));
    ASSERT_TRUE(waitFor([&] { return ceremonies->count() == 1; }));
    proxy.cancelCurrentRequest();
    ASSERT_TRUE(waitFor([&] { return answerCount() == 1; }));
    // Comparing whole vectors checks two things at once: one cancellation arrived, and it named
    // the operation that `begin` returned.
    EXPECT_EQ(ceremonies->cancelled, std::vector<UUID>{ceremonies->begun[0].operation});
    ASSERT_TRUE(answers[0].second);
    EXPECT_TRUE(answers[0].second->is(JWXAuthorizationErrorDomain, std::int64_t(JWXAuthorizationErrorCode::userCanceled)));
    EXPECT_FALSE(answers[0].first);
    // Nothing more comes: a second request is answered on its own.
    send(proxy, securityKeyAssertion(false));
    // The same proxy is used again, so this also shows that a cancelled request leaves it able to
    // send another.
    ASSERT_TRUE(waitFor([&] { return ceremonies->count() == 2; }));
    ceremonies->begun[1].events.completion(Error("com.example.panel", 1));
    ASSERT_TRUE(waitFor([&] { return answerCount() == 2; }));
    EXPECT_TRUE(answers[1].second && answers[1].second->is("com.example.panel", 1));
}

TEST_F(PanelRouteTest, WithoutCeremoniesASecurityKeyRequestIsRefused) {
    // The caller is entitled here, so the refusal below cannot come from a missing entitlement.
    ceremonies = nullptr;
    listen(true);
    JWXAgentProxy proxy;
    send(proxy, securityKeyAssertion(false));
    ASSERT_TRUE(waitFor([&] { return answerCount() == 1; }));
    ASSERT_TRUE(answers[0].second);
    EXPECT_TRUE(answers[0].second->is(JWXAuthorizationErrorDomain, std::int64_t(JWXAuthorizationErrorCode::requestCannotBePerformed)));
}

// One ceremony stays open and asks twice, once with a PIN typed and once with the person refusing.
TEST_F(PanelRouteTest, AKeysPINQuestionGoesToThePersonAndTheirAnswerToTheKey) {
    listen(false);
    JWXAgentProxy proxy;
    send(proxy, securityKeyAssertion(false));
    ASSERT_TRUE(waitFor([&] { return ceremonies->count() == 1; }));
    struct Case {
        std::optional<std::string> typed;
        std::string handedOn;  // empty: refused
    };
    // The ceremony's callback takes a plain string, so a refusal, `std::nullopt` at the presenter,
    // has to arrive as an empty one.
    const Case cases[] = {{"4321", "4321"}, {std::nullopt, ""}};
    for (const auto& c : cases) {
        presenter->pin = c.typed;
        presenter->pinQuestions.clear();
        // Optional, because the empty string is a real answer here and must differ from no answer
        // yet.
        std::optional<std::string> handedOn;
        // Two retries left and a wrong PIN before: neither is a default value, so a field lost on
        // the way to the presenter would be noticed.
        ceremonies->begun[0].events.requestPIN({"example.com", 2, true}, [&](std::string pin) { handedOn = pin; });
        ASSERT_TRUE(waitFor([&] { return handedOn.has_value(); }));
        EXPECT_EQ(*handedOn, c.handedOn);
        ASSERT_EQ(presenter->pinQuestions.size(), 1u);
        EXPECT_EQ(presenter->pinQuestions[0].relyingParty, "example.com");
        EXPECT_EQ(presenter->pinQuestions[0].retriesLeft, std::optional<std::uint64_t>(2));
        EXPECT_TRUE(presenter->pinQuestions[0].previousWasWrong);
    }
    // Ends the ceremony so that the request still open is answered while the fixture that its
    // callback points to exists.
    ceremonies->begun[0].events.completion(Error("com.example.panel", 1));
    ASSERT_TRUE(waitFor([&] { return answerCount() == 1; }));
}

// A bare client data hash lets the caller have any client data signed, so only an internal
// caller may send one, for an assertion even beside client data of its own.
TEST_F(PanelRouteTest, OnlyAnInternalCallerHasAClientDataHashSigned) {
    struct Case {
        const char* name;
        bool entitled;
        bool withClientData;
        bool reachesTheCeremony;
    };
    const Case cases[] = {
        {"an app with a hash alone", false, false, false},
        {"an app with a hash beside client data", false, true, false},
        {"an internal caller with a hash alone", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ceremonies->begun.clear();
        {
            // Emptied for each case, so that `answers[0]` and a count of 1 belong to this case.
            std::lock_guard lock(answersMutex);
            answers.clear();
        }
        listen(c.entitled);
        JWXAgentProxy proxy;
        auto context = securityKeyAssertion(false);
        auto& options = *context.securityKeyCredentialAssertionOptions;
        // Filler rather than the digest of the JSON below. In the second case hash and client data
        // therefore disagree, and accepting the pair would have something other than the client
        // data signed.
        options.clientDataHash = outside::Data(32, 0x5A);
        if (c.withClientData) {
            const std::string json = R"({"type":"webauthn.get","challenge":"AQ","origin":"https://example.com"})";
            options.clientDataJSON = outside::Data(json.begin(), json.end());
        }
        send(proxy, context);
        if (c.reachesTheCeremony) {
            ASSERT_TRUE(waitFor([&] { return ceremonies->count() == 1; }));
            ceremonies->begun[0].events.completion(Error("com.example.panel", 9));
            ASSERT_TRUE(waitFor([&] { return answerCount() == 1; }));
            EXPECT_TRUE(answers[0].second && answers[0].second->is("com.example.panel", 9));
        } else {
            ASSERT_TRUE(waitFor([&] { return answerCount() == 1; }));
            ASSERT_TRUE(answers[0].second);
            EXPECT_TRUE(answers[0].second->is(JWXAuthorizationErrorDomain, std::int64_t(JWXAuthorizationErrorCode::requestCannotBePerformed)));
            // Looked at after the refusal has arrived, so a ceremony begun before the refusal
            // would be counted too.
            EXPECT_EQ(ceremonies->count(), 0u);
        }
        listener->stop();
        // Dropped as well as stopped, so `TearDown` does not stop it again after the last case.
        listener = nullptr;
    }
}

TEST_F(PanelRouteTest, TheBrowserListingCarriesTheInternalCallersTestOptions) {
    listen(true);
    JWXAgentProxy proxy;
    auto testOptions = std::make_shared<JWXCredentialRequestTestOptions>();
    testOptions->localAuthenticationResult = JWXCredentialRequestTestOptions::LocalAuthenticationResult::success;
    // One listing with options, then one without. Each is awaited before the next is sent, which
    // fixes their order in `listings`.
    for (auto sent : {std::shared_ptr<const JWXCredentialRequestTestOptions>(testOptions), std::shared_ptr<const JWXCredentialRequestTestOptions>()}) {
        std::optional<outside::Value::Array> listed;
        proxy.browserPasskeysForRelyingParty("example.com", sent, [&](outside::Value::Array records) { listed = std::move(records); });
        ASSERT_TRUE(waitFor([&] { return listed.has_value(); }));
    }
    std::lock_guard lock(credentialManager->mutex);
    ASSERT_EQ(credentialManager->listings.size(), 2u);
    ASSERT_TRUE(credentialManager->listings[0]);
    // The field is compared and not the pointer: the options have crossed the socket, so the
    // manager holds another object.
    EXPECT_EQ(credentialManager->listings[0]->localAuthenticationResult, testOptions->localAuthenticationResult);
    // Absent options must arrive as null, not as an object with default values, because null is
    // what selects the real passkeys.
    EXPECT_FALSE(credentialManager->listings[1]);
}

namespace {

// A registration is conditional when it comes in the style without interface and brings no
// authenticated context (an app's own silent registration brings one and is verified by it).
TEST(AgentListenerRegistrations, OnlyAnUnauthenticatedRegistrationInTheConditionalStyleIsConditional) {
    struct Case {
        const char* name;
        bool registration;
        // As the cases name them: 0 is modal, 1 AutoFill and 2 conditional.
        std::int64_t requestStyle;
        bool authenticated;
        bool conditional;
    };
    // Each case after the first changes one thing in it, the context, the style or the kind of
    // request, so a failure points at the condition that was missed.
    const Case cases[] = {
        {"conditional style", true, 2, false, true},
        {"conditional style with an authenticated context", true, 2, true, false},
        {"modal", true, 0, false, false},
        {"AutoFill style", true, 1, false, false},
        {"an assertion in the conditional style", false, 2, false, false},
    };
    for (const auto& c : cases) {
        JWXCredentialRequestContext context(c.registration ? JWXCredentialRequestContext::kPlatformRegistration
                                                           : JWXCredentialRequestContext::kPlatformAssertion);
        if (c.registration) context.platformKeyCredentialCreationOptions = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
        context.requestStyle = c.requestStyle;
        // The cases differ in whether a context is present; its content is a single filler byte.
        if (c.authenticated) context.authenticatedContext = std::make_shared<JWXLocalAuthenticationContext>(outside::Data{'p'});
        EXPECT_EQ(JWXAgentListener::isConditionalRegistration(context), c.conditional) << c.name;
    }
}

}  // namespace
