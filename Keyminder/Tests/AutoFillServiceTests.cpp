// The AutoFill service over a real socket: an entitled caller is offered the passkeys of a
// running AutoFill operation and its pick answers the waiting request; a caller without the
// entitlement is not served.
#include "Keyminder/Tests/KeyminderTestSupport.h"

#include "Outside/IPC/Connection.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Keyminder/PinhallowAgent/HZAgentAutoFillListener.h"
#include "Keyminder/WebAuthenticationAssertionResponse.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"

using namespace keyminder_test;
using outside::Value;

namespace {

// Each test starts one listener on a socket service name and talks to it through call(),
// appOffers() or a KRTKeyminderProxy of its own. Those calls are asynchronous, so the helpers turn
// the fixture's scheduler until a reply has been stored in a local optional, with a real-time
// limit of 20 seconds.
class AutoFillServiceTest : public ManagerFixture {
protected:
    void SetUp() override {
        // The base set-up runs first; the variable is set before a test starts a listener or opens
        // a connection, so both ends see the same directory under the fixture's own one.
        ManagerFixture::SetUp();
        ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
    }
    void TearDown() override {
        // The listener is null when a test ended before creating one. It is stopped while the
        // variable still names the socket directory.
        if (listener) listener->stop();
        ::unsetenv("LUMORA_IPC_DIR");
    }
    // The fixture's manager serves unless another is named.
    void listen(bool entitled, std::shared_ptr<WebAuthenticationManager> production = nullptr,
                std::shared_ptr<WebAuthenticationManager> test = nullptr) {
        // A null production argument stands for the fixture's current manager, looked up at the
        // time of the call, so a test that has reassigned manager must pass the production one
        // itself. A null test argument is handed on as null: the service then has no test manager.
        listener = std::make_shared<HZAgentAutoFillListener>(nullptr, nullptr, production ? production : manager, test);
        // The resolver ignores the connection and gives every caller the same identity. Without
        // the entitlement it still succeeds, with an empty grants dictionary, so a refusal comes
        // from the missing grant and not from a failed identity lookup.
        listener->setPeerIdentityResolver([entitled](const outside::ipc::Connection&) -> outside::Result<JWXAgentListener::PeerIdentity> {
            outside::Value::Dictionary grants;
            if (entitled) grants[std::string(JWXCredentialRequestContext::kProxiedRequestsEntitlement)] = Value(true);
            return JWXAgentListener::PeerIdentity{"/usr/bin/browser", outside::ipc::Entitlements(std::move(grants))};
        });
        // The name must match the one used in call() and in the KRTKeyminderProxy constructors.
        // ASSERT_TRUE returns from the function it stands in, so listen() has to return void, and
        // a failure here ends listen() but not the test that called it.
        ASSERT_TRUE(listener->start("com.zantic.Pinhallow.Keyminder.AutoFill.Test"));
    }
    // Makes one blocking round trip on a connection of its own: the reply's arguments on success,
    // the connection's error otherwise.
    outside::Result<Value::Array> call(std::string_view selector, Value::Array arguments) {
        auto connection = outside::ipc::Connection::makeForService("com.zantic.Pinhallow.Keyminder.AutoFill.Test");
        connection->setRemoteObjectInterface(HZAgentAutoFillListener::autoFillInterface());
        connection->resume();
        // Empty means that neither handler has run yet. The Result inside tells a reply from an
        // error, so one wait covers both outcomes.
        std::optional<outside::Result<Value::Array>> out;
        connection->remoteObjectProxyWithErrorHandler([&](const outside::Error& e) { out.emplace(e); })
            .call(std::string(selector), std::move(arguments), [&](Value::Array a) { out.emplace(std::move(a)); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return out.has_value(); }, std::chrono::seconds(20)));
        // Both handlers write to out by reference, so the connection is closed before out leaves
        // scope.
        connection->invalidate();
        // After a timeout the expectation above has already failed the test; the placeholder error
        // just gives the caller something to return.
        return out ? std::move(*out) : outside::Result<Value::Array>(outside::Error("test", 0));
    }
    // What the AutoFill client of apps is offered for an application.
    std::optional<std::vector<KRTAutoFillPasskey>> appOffers(KRTKeyminderProxy& client, const std::string& app) {
        // Stays empty on a timeout, while an answer without passkeys is an engaged optional
        // holding an empty vector. Callers assert the optional first to keep the two apart.
        std::optional<std::vector<KRTAutoFillPasskey>> offers;
        // The second argument is the web frame; without one the application identifier alone
        // selects the offers.
        client.getAutoFillPasskeysForApplicationIdentifier(app, std::nullopt,
                                                           [&](std::vector<KRTAutoFillPasskey> p, std::optional<Value>) { offers = std::move(p); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return offers.has_value(); }, std::chrono::seconds(20)));
        return offers;
    }
    // Null until listen() or the test body creates it, and stopped in TearDown().
    std::shared_ptr<HZAgentAutoFillListener> listener;
};

}  // namespace

TEST_F(AutoFillServiceTest, AnEntitledCallerIsOfferedThePasskeysAndItsPickAnswersTheRequest) {
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto context = assertionContext("example.com", 1);
    context->platformKeyCredentialAssertionOptions->origin = "https://example.com";
    auto op = begin(context, "com.example.browser");
    ASSERT_TRUE(choices(*op));
    std::optional<outside::Result<WebAuthenticationManager::Assertion>> waited;
    // The wait is registered before the pick is made, so the result seen later is the answer to a
    // request already pending.
    manager->getAutoFillAssertionResult(*op, [&](auto r) { waited.emplace(std::move(r)); });
    listen(true);

    auto offers = call(HZAgentAutoFillListener::kOffersSelector, {Value("com.example.browser"), Value("https://example.com/login")});
    // The reply is an array of arguments whose first element is the list of offers. The conditions
    // run left to right: the size is read only from a successful reply, and the element only once
    // there is exactly one.
    ASSERT_TRUE(offers && offers->size() == 1 && (*offers)[0].asArray()) << (offers ? "" : offers.error().debugDescription());
    const auto& offer = *(*offers)[0].asArray();
    ASSERT_EQ(offer.size(), 1u);
    const auto& fields = *offer[0].asDictionary();
    EXPECT_EQ(*fields.at("operationUUID").asString(), op->uuidString());

    // The pick is named by three values copied from the offer itself. The operation UUID ties it
    // to the request that is waiting.
    auto picked = call(HZAgentAutoFillListener::kPickSelector, {fields.at("credentialID"), fields.at("groupID"), fields.at("operationUUID")});
    ASSERT_TRUE(picked);
    // The reply to the pick and the answer to the waiting request arrive through separate
    // callbacks, so a successful pick does not yet mean that waited is filled.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return waited.has_value(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(*waited);
}

// The AutoFill client apps use reaches the agent's service: its offers come from the running
// operation and its pick answers the request that waits for it.
TEST_F(AutoFillServiceTest, TheAppClientIsOfferedThePasskeysAndItsPickAnswersTheRequest) {
    // The client and the agent each have a constant for the service name. The tests connect under
    // a test name, so a mismatch between the two would show up nowhere else here.
    EXPECT_EQ(KRTKeyminderAutoFillServiceName, HZAgentAutoFillListener::kServiceName);
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto op = begin(assertionContext("example.com", 1), "com.example.app");
    ASSERT_TRUE(choices(*op));
    std::optional<outside::Result<WebAuthenticationManager::Assertion>> waited;
    manager->getAutoFillAssertionResult(*op, [&](auto r) { waited.emplace(std::move(r)); });
    listen(true);
    KRTKeyminderProxy client("com.zantic.Pinhallow.Keyminder.AutoFill.Test");

    auto offers = appOffers(client, "com.example.app");
    ASSERT_TRUE(offers);
    ASSERT_EQ(offers->size(), 1u);
    EXPECT_EQ(offers->front().operationUUID, *op);
    EXPECT_EQ(offers->front().relyingPartyIdentifier, "example.com");

    std::optional<bool> handled;
    client.userSelectedAutoFillPasskey(offers->front(), Value(), "", [&](bool ok) { handled = ok; });
    // Waits for both callbacks, so the test does not depend on which of them comes first.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return handled.has_value() && waited.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*handled);
    EXPECT_TRUE(*waited);

    // Another application is offered nothing.
    auto none = appOffers(client, "com.example.other");
    // Asserting the optional first shows that the service answered; the empty list is then its
    // answer and not a timeout.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// A request that carried test options runs in the test manager: the AutoFill service offers
// its passkeys after the manager's own and hands the pick to the test manager.
TEST_F(AutoFillServiceTest, ARequestOfTheTestManagerIsOfferedAndAnsweredThere) {
    // Keeps the first manager, with its running operation, alive and reachable after manager is
    // reassigned below.
    auto production = manager;
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{1})));
    auto own = begin(assertionContext("example.com", 1), "com.example.app");
    ASSERT_TRUE(own && choices(*own));
    manager = makeManager(true);  // the fixture's helpers drive the test manager from here on
    // The user handle {2} differs from the {1} registered with the production manager, so the
    // final assertion shows which manager's passkey was used.
    ASSERT_TRUE(registerPasskey(creationOptions("example.com", Data{2}, "bob")));
    auto testOptions = std::make_shared<JWXCredentialRequestTestOptions>();
    // Calls beginOperation directly in order to pass the test options along with the request.
    auto tested = await<outside::UUID>(
        [&](auto done) { manager->beginOperation("com.example.app", assertionContext("example.com", 1), testOptions, done); });
    ASSERT_TRUE(tested && choices(*tested));
    std::optional<outside::Result<WebAuthenticationManager::Assertion>> waited;
    manager->getAutoFillAssertionResult(*tested, [&](auto r) { waited.emplace(std::move(r)); });
    // The production manager is passed explicitly because manager now points to the test one,
    // which goes in the second place.
    listen(true, production, manager);
    KRTKeyminderProxy client("com.zantic.Pinhallow.Keyminder.AutoFill.Test");

    auto offers = appOffers(client, "com.example.app");
    ASSERT_TRUE(offers);
    ASSERT_EQ(offers->size(), 2u);
    // Both operations have the same application and relying party, so the operation UUID is what
    // tells the offers apart: index 0 is the production manager's, index 1 the test manager's.
    EXPECT_EQ((*offers)[0].operationUUID, *own);
    EXPECT_EQ((*offers)[1].operationUUID, *tested);

    std::optional<bool> handled;
    client.userSelectedAutoFillPasskey((*offers)[1], Value(), "", [&](bool ok) { handled = ok; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return handled.has_value() && waited.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*handled);
    ASSERT_TRUE(*waited) << waited->error().debugDescription();
    // The first dereference opens the optional, the second the Result, and the arrow reaches the
    // assertion. Handle {2} is bob's from the test manager; {1} would mean the pick had gone to
    // the production manager.
    EXPECT_EQ((**waited)->userHandle, Data{2});
}

TEST_F(AutoFillServiceTest, ACallerWithoutTheEntitlementIsNotServed) {
    listen(false);
    auto refused = call(HZAgentAutoFillListener::kOffersSelector, {Value("com.example.browser"), Value()});
    // A timeout would also give a false result here, but then the expectation inside call() has
    // already failed, so a pass means the connection reported an error.
    EXPECT_FALSE(refused);
}

// A fill the AutoFill client reports is kept: the same user, password, service and host
// application later find which provider filled it; anything else finds nothing.
TEST_F(AutoFillServiceTest, AFillReportLeavesTheSignInEventItNames) {
    listen(true);
    KRTKeyminderProxy client("com.zantic.Pinhallow.Keyminder.AutoFill.Test");
    // A report takes no completion, so there is nothing to wait for; the queries below count on
    // the reports having been handled before them.
    client.didFillCredentialForUsername("ann", "pw-1", 1, "https://shop.example/", "com.example.vault", "com.example.vault.autofill",
                                        "com.example.browser");
    // Covers the absent values: no password, an empty extension and no host.
    client.didFillCredentialForUsername("bob", std::nullopt, 0, "shop.example", "com.example.other", "", std::nullopt);
    auto event = [&](const char* user, const char* password, std::int64_t type, const char* service, const char* host) {
        // The outer optional says whether the service replied, the inner one whether it found an
        // event. A timeout returns the same value as "not found", but the expectation below fails
        // in that case, so the rows that expect nothing cannot pass silently.
        std::optional<std::optional<KRTVorerodiDignInEvent>> answer;
        client.signInEventForAutoFillOfUsername(user, password, type, service, host, [&](auto e) { answer = std::move(e); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        return answer ? *answer : std::nullopt;
    };
    // Each row that expects nothing changes exactly one field of the first row, so a failure
    // points to the field that was not compared. "anne" begins with "ann", which would expose a
    // match on the prefix alone.
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        std::int64_t type;
        const char* service;
        const char* host;
        std::optional<KRTVorerodiDignInEvent> expected;
    };
    // In the last row the empty strings must match bob's report, which gave no password and no
    // host, and the empty extension must come back as no value.
    const Case cases[] = {
        {"the fill", "ann", "pw-1", 1, "https://shop.example/", "com.example.browser",
         KRTVorerodiDignInEvent{"com.example.vault", "com.example.vault.autofill"}},
        {"another password", "ann", "pw-2", 1, "https://shop.example/", "com.example.browser", std::nullopt},
        {"another user", "anne", "pw-1", 1, "https://shop.example/", "com.example.browser", std::nullopt},
        {"another service kind", "ann", "pw-1", 0, "https://shop.example/", "com.example.browser", std::nullopt},
        {"another host", "ann", "pw-1", 1, "https://shop.example/", "com.example.mail", std::nullopt},
        {"no password, no host, no extension", "bob", "", 0, "shop.example", "", KRTVorerodiDignInEvent{"com.example.other", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(event(c.user, c.password, c.type, c.service, c.host), c.expected) << c.name;

    // A newer fill of the same credential replaces the provider it names.
    client.didFillCredentialForUsername("ann", "pw-1", 1, "https://shop.example/", "com.example.newvault", "", "com.example.browser");
    // The newer report had an empty extension, so the old "com.example.vault.autofill" must be
    // gone along with the old provider. The extra parentheses keep the macro from splitting its
    // arguments at the comma inside the braces.
    EXPECT_EQ(event("ann", "pw-1", 1, "https://shop.example/", "com.example.browser"), (KRTVorerodiDignInEvent{"com.example.newvault", std::nullopt}));
}

// The probe stands in for the manager's answer and records each question it gets, so the test can
// check both the replies and what reached the probe.
TEST_F(AutoFillServiceTest, ThePasskeyRequestQuestionIsTheManagersAnswer) {
    std::vector<std::pair<std::optional<HZGlobalFrameIdentifier>, std::optional<std::string>>> asked;
    // Built by hand instead of through listen(), which starts the listener at once; here the probe
    // is installed before the start.
    listener = std::make_shared<HZAgentAutoFillListener>(nullptr, nullptr, manager, nullptr);
    listener->setPeerIdentityResolver([](const outside::ipc::Connection&) -> outside::Result<JWXAgentListener::PeerIdentity> {
        outside::Value::Dictionary grants{{std::string(JWXCredentialRequestContext::kProxiedRequestsEntitlement), Value(true)}};
        return JWXAgentListener::PeerIdentity{"/usr/bin/browser", outside::ipc::Entitlements(std::move(grants))};
    });
    listener->setPasskeyRequestProbe([&](const auto& frame, const auto& app) {
        asked.emplace_back(frame, app);
        // A frame, when given, decides alone and the application is ignored: "3.5" with
        // com.example.app is false although that application by itself is true.
        return frame ? frame->webPageID == 4 : app == std::optional<std::string>("com.example.app");
    });
    ASSERT_TRUE(listener->start("com.zantic.Pinhallow.Keyminder.AutoFill.Test"));
    KRTKeyminderProxy client("com.zantic.Pinhallow.Keyminder.AutoFill.Test");
    // A timeout returns false but also fails the expectation, so the checks for false still need a
    // real reply.
    auto running = [&](std::optional<std::string> frame, std::optional<std::string> app) {
        std::optional<bool> answer;
        client.getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(frame, app, [&](bool r) { answer = r; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        return answer.value_or(false);
    };
    EXPECT_TRUE(running("4.5", std::nullopt));
    EXPECT_FALSE(running("3.5", "com.example.app"));
    EXPECT_TRUE(running(std::nullopt, "com.example.app"));
    EXPECT_FALSE(running(std::nullopt, "com.example.other"));
    EXPECT_FALSE(running("page 4", "com.example.app"));  // an unreadable frame runs nothing
    // Five questions were asked but four reached the probe: "page 4" was turned down before it. It
    // did not fall back to the application either, which would have answered true.
    ASSERT_EQ(asked.size(), 4u);
    // The text "4.5" arrives as page 4 and frame 5.
    EXPECT_EQ(asked[0].first, (HZGlobalFrameIdentifier{4, 5}));
    // The application is passed on even when a frame is given; the choice between them is the
    // probe's.
    EXPECT_EQ(asked[1].second, "com.example.app");
}

// An AutoFill assertion of the public key credential manager (one the panel serves) is
// offered by the service after the web authentication managers' offers, to the entitled
// caller for its application and to the app client for its frame; the pick goes to the
// credential manager and selects the panel's response; whether a request runs, and the
// request parameters of a provider extension, are its answers.
TEST_F(AutoFillServiceTest, TheCredentialManagersAutoFillAssertionIsOfferedAndPickedThere) {
    using outside::keyminder::WebAuthenticationAssertionResponse;
    auto credentials = credentialManager(false, std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "panel"));
    credentials->setVaultringCoordinator(std::make_shared<StandInCoordinator>(nullptr));
    auto requester = std::make_shared<RecordingDelegate>();
    requester->autoFill = true;
    // The operation carries two keys used below: the application com.example.panel and the frame
    // {7, 8}.
    auto operation = credentials->newOperation("example.com", requester, "com.example.panel", HZGlobalFrameIdentifier{7, 8}, false,
                                               std::nullopt, nullptr);
    auto options = JWXPublicKeyCredentialAssertionOptions::withChallenge(JWXPublicKeyCredentialAssertionOptions::kKindPlatform, "example.com",
                                                                         Data(32, 1), std::nullopt, std::nullopt);
    // The hash is filled with 7 and the challenge with 1, so the later check of the request
    // parameters cannot mistake one for the other.
    options->clientDataHash = Data(32, 7);
    operation->assertionOptions = options;
    std::vector<std::string> selected;
    credentials->operationSelectAssertionResponse(
        operation,
        {std::make_shared<WebAuthenticationAssertionResponse>("alice", "Alice", Data{1}, true, "", Data{1, 1}, "com.zantic.fennic.webauthn")},
        outside::wev::kSourceLocalAuthenticator,
        [&](std::shared_ptr<WebAuthenticationAssertionResponse> chosen) { selected.push_back(chosen ? chosen->name() : "<none>"); });
    // Lets the work queued by the selection request finish before the service is asked about it.
    scheduler.runUntilIdle();
    // The credential manager goes in the first place, which the other tests leave null. The web
    // authentication manager is passed too but has no operation begun here, so the single offer
    // expected below must be the credential manager's.
    listener = std::make_shared<HZAgentAutoFillListener>(credentials, nullptr, manager, nullptr);
    listener->setPeerIdentityResolver([](const outside::ipc::Connection&) -> outside::Result<JWXAgentListener::PeerIdentity> {
        outside::Value::Dictionary grants{{std::string(JWXCredentialRequestContext::kProxiedRequestsEntitlement), Value(true)}};
        return JWXAgentListener::PeerIdentity{"/usr/bin/browser", outside::ipc::Entitlements(std::move(grants))};
    });
    ASSERT_TRUE(listener->start("com.zantic.Pinhallow.Keyminder.AutoFill.Test"));

    auto entitled = call(HZAgentAutoFillListener::kOffersSelector, {Value("com.example.panel"), Value()});
    ASSERT_TRUE(entitled);
    ASSERT_EQ(entitled->size(), 1u);
    const auto* offered = (*entitled)[0].asArray();
    ASSERT_TRUE(offered);
    ASSERT_EQ(offered->size(), 1u);
    EXPECT_EQ(*(*offered)[0].find("operationUUID")->asString(), operation->uuid().uuidString());
    EXPECT_EQ(*(*offered)[0].find("username")->asString(), "alice");

    KRTKeyminderProxy client("com.zantic.Pinhallow.Keyminder.AutoFill.Test");
    std::optional<std::vector<KRTAutoFillPasskey>> byFrame;
    // The application named here is not the operation's own, com.example.panel; the frame {7, 8}
    // is what finds it.
    client.getAutoFillPasskeysForApplicationIdentifier("com.example.browser", KRTGlobalFrameIdentifier{7, 8},
                                                       [&](std::vector<KRTAutoFillPasskey> p, std::optional<Value>) { byFrame = std::move(p); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return byFrame.has_value(); }, std::chrono::seconds(20)));
    ASSERT_EQ(byFrame->size(), 1u);
    EXPECT_EQ(byFrame->front().operationUUID, operation->uuid());
    EXPECT_TRUE(appOffers(client, "com.example.other")->empty());

    std::optional<bool> running;
    client.getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(std::nullopt, "com.example.panel", [&](bool r) { running = r; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return running.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*running);

    // A provider extension's request parameters, once an enabled extension supports passkeys.
    const auto providers = useProviderSwitches(*credentials);
    using Ask = std::function<void(KRTKeyminderProxy::RequestParametersCompletion)>;
    // Returns null both when the service answers with no parameters and when the reply cannot be
    // decoded, but the second case also fails an expectation.
    auto parameters = [&](const Ask& ask) -> std::shared_ptr<HZPasskeyCredentialRequestParameters> {
        std::optional<std::optional<Value>> answer;
        ask([&](std::optional<Value> archived) { answer = std::move(archived); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        if (!answer || !*answer) return nullptr;
        auto decoded = outside::ipc::unarchiveValue<HZPasskeyCredentialRequestParameters>(
            **answer, {std::string(HZPasskeyCredentialRequestParameters::kClassName), std::string(HZPasskeyAssertionCredentialExtensionInput::kClassName)});
        EXPECT_TRUE(decoded) << decoded.error().debugDescription();
        return decoded ? *decoded : nullptr;
    };
    // Two routes to the same operation, by its application and by its frame; both must give the
    // same parameters.
    const Ask forApp = [&](auto done) { client.getPasskeyAssertionRequestParametersForApplicationIdentifier("com.example.panel", done); };
    const Ask forFrame = [&](auto done) { client.getPasskeyAssertionRequestParametersForWebFrameIdentifier(KRTGlobalFrameIdentifier{7, 8}, done); };
    // Asked while the operation is already running but before the switch is turned on, so the
    // missing answer is due to the providers and not to a missing request.
    EXPECT_FALSE(parameters(forApp));
    providers.set(true);
    for (const auto& ask : {forApp, forFrame}) {
        auto given = parameters(ask);
        ASSERT_TRUE(given);
        EXPECT_EQ(given->relyingPartyIdentifier(), "example.com");
        EXPECT_EQ(given->clientDataHash(), Data(32, 7));
    }
    // With the provider switch now on, an application that has no request still gets nothing.
    EXPECT_FALSE(parameters([&](auto done) { client.getPasskeyAssertionRequestParametersForApplicationIdentifier("com.example.other", done); }));
    EXPECT_FALSE(parameters([&](auto done) { client.getPasskeyAssertionRequestParametersForCABLE(done); }));  // no hybrid-transport request runs

    std::optional<bool> handled;
    // The pick comes last because the questions above are about a request that is still waiting
    // for one.
    client.userSelectedAutoFillPasskey(byFrame->front(), Value(), "", [&](bool ok) { handled = ok; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return handled.has_value() && !selected.empty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*handled);
    // Comparing the whole vector requires exactly one call, made with the chosen response.
    EXPECT_EQ(selected, std::vector<std::string>{"alice"});
    EXPECT_TRUE(operation->hasSelectedAssertion());
}
