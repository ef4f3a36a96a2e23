// The view service's controller: one host completion per authorization, the sheet dismissed
// when the outcome asks for it, the agent connection's failure ending the request, and the
// export flow relayed between the sheet, the agent's exchange service and the host.
#include "Keystile/RequestPanes/ViewService/HZAuthorizationServiceViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <typeinfo>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Keystile/RequestPanes/HZLockwellClassBinding.h"
#include "Keystile/RequestPanes/HybridTransport/HZCredentialRequestCABLEPanes.h"
#include "Keystile/RequestPanes/ViewService/HZAgentCredentialExchangeInterfaces.h"
#include "Keystile/RequestPanes/ViewService/HZPresenterHostCoding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProviderExtensionLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace authorization_service {

using outside::Error;

// The base JWXAgentProxy has to be given a transport. This one answers each call that carries a
// reply with the error test 1, so a call that reached it would not be left open.
struct NoTransport : JWXAgentTransport {
    void invoke(std::string_view, outside::Value::Array, Reply reply) override {
        if (reply) reply(Error("test", 1));
    }
};

// Stands for the agent: it records what the controller asks and keeps the failure callback, so a
// test can play a lost connection by calling failure().
struct FakeAgentProxy : JWXAgentProxy {
    FakeAgentProxy(JWXListenerEndpoint endpoint, std::function<void()> failure)
        : JWXAgentProxy(std::make_shared<NoTransport>()), endpoint(std::move(endpoint)), failure(std::move(failure)) {}
    JWXListenerEndpoint endpoint;
    std::function<void()> failure;
    std::vector<std::string> began;  // application identifiers, or "cable:<uuid>"
    std::vector<std::string> endpoints;  // where the agent was asked to connect back
    std::vector<std::pair<std::shared_ptr<const JWXCredentialProtocol>, std::optional<Error>>> completed;
    std::vector<JWXLoginChoicePtr> selected;
    // began and endpoints grow together, so one index names one start in both.
    void beginAuthorizationForApplicationIdentifier(const std::string& applicationIdentifier, const JWXListenerEndpoint& listener) override {
        began.push_back(applicationIdentifier);
        endpoints.push_back(listener.identifier);
    }
    void beginCABLEPresentationForOperationUUID(const outside::UUID& operation, const JWXListenerEndpoint& listener) override {
        began.push_back("cable:" + operation.uuidString());
        endpoints.push_back(listener.identifier);
    }
    // Answers at once, inside the call, so a test sees the credential without running the
    // scheduler.
    void userSelectedLoginChoice(const JWXLoginChoicePtr& choice, const std::shared_ptr<JWXLocalAuthenticationContext>&, CredentialCompletion completion) override {
        selected.push_back(choice);
        completion(std::make_shared<JWXPasswordCredential>("ann", "pw"), std::nullopt);
    }
    // Reached for a credential that is merely delivered as well as for the final one, so completed
    // can hold two entries for one request.
    void requestCompletedWithCredential(const std::shared_ptr<const JWXCredentialProtocol>& credential, const std::optional<Error>& error) override {
        completed.emplace_back(credential, error);
    }
};

// Writes each call as a short string into calls, so one comparison checks which calls came, with
// what and in which order.
struct FakePanel : HZAuthorizationPanel {
    std::vector<std::string> calls;
    JWXAuthorizationPresentationContext context;  // the one it was made with
    outside::ui::Element body(outside::ui::Context&) const override { return outside::ui::EmptyView(); }
    void updateInterfaceWithLoginChoices(const std::vector<JWXLoginChoicePtr>& choices) override {
        calls.push_back("choices:" + std::to_string(choices.size()));
    }
    void presentPINEntryInterface() override { calls.push_back("pin"); }
    void presentNewPINEntryInterface() override { calls.push_back("newPin"); }
    // Code 4 with the text Try again. gives error:4:Try again.; without a text the last part is a
    // dash.
    void pushOrUpdateBasicPaneViewControllerWithError(std::int64_t code, const std::optional<std::string>& message) override {
        calls.push_back("error:" + std::to_string(code) + ":" + message.value_or("-"));
    }
    void cableClientWillConnect() override { calls.push_back("connect"); }
    void cableClientWillAuthenticate() override { calls.push_back("authenticate"); }
};

// setDidLaunchDestinationApp is protected in the base; launch() opens it to the tests, which
// thereby put a sheet in the state after the importing app was started.
struct FakeSheet : HZExportViewController {
    using HZExportViewController::HZExportViewController;
    void launch() { setDidLaunchDestinationApp(true); }
};

// Made on a null connection: the operations below are overridden, and those with a reply answer
// inside the call.
struct FakeExchange : _HZAgentCredentialExchangeListenerProxy {
    FakeExchange() : _HZAgentCredentialExchangeListenerProxy(Mode::viewService, outside::ipc::Connection::Ptr()) {}
    // Version and error are handed over together. A test that sets error leaves the version at
    // 1.0, so the controller has to look at the error to avoid continuing.
    std::optional<std::string> version = "1.0";
    std::optional<Error> error;
    std::vector<std::string> calls;
    void didSelectImporterApplicationIdentifier(const std::string& identifier,
                                                std::function<void(std::optional<std::string>, std::optional<Error>)> completion) override {
        calls.push_back("select:" + identifier);
        completion(version, error);
    }
    void getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply) override { reply(outside::Data{1, 2}); }
    void setTokenForImport(const outside::UUID& token) override { calls.push_back("token:" + token.uuidString()); }
    void cancelCurrentOperation() override { calls.push_back("cancel"); }
};

// Just the two export calls that tests look for are recorded; the others do nothing and leave
// their handlers uncalled.
struct FakeHost : KeystileHelperProtocol {
    std::vector<std::string> calls;
    void beginAuthorizationOnEndpoint(const JWXListenerEndpoint&, AuthorizationCompletion) override {}
    void awaitSheetDismissalWithHandler(std::function<void()>) override {}
    void presentSheetForNearbyDevice(const KRTPasskeyAutoFillFromNearbyDeviceOptions&, std::function<void()>) override {}
    void beginExportFlowOnEndpoint(const std::string&, std::function<void(std::optional<Error>)>) override {}
    void cancelExportFlow() override { calls.push_back("cancelExportFlow"); }
    void continueExportWithNegotiatedFormatVersion(const std::string& version) override { calls.push_back("continue:" + version); }
};

// Replaces the two links to the host: who it is and the proxy to it. The default identifier is a
// team prefix, a dot and the bundle identifier com.example.exporter.
struct TestController : HZAuthorizationServiceViewController {
    std::string applicationIdentifier = "TEAM123456.com.example.exporter";
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::string hostApplicationIdentifier() const override { return applicationIdentifier; }
    // A test sets host to null to play a proxy that cannot be fetched; the reply then carries
    // proxy 4 and no object.
    void remoteViewControllerProxy(RemoteProxyReply reply) override {
        if (host) reply(std::nullopt, host);
        else reply(Error("proxy", 4), nullptr);
    }
};

// Builds a controller whose panel, agent and exchange are fakes, all reachable from the test. Work
// the controller queues runs when the test runs the scheduler, so a check on its effects comes
// after runUntilIdle().
class AuthorizationServiceTest : public ::testing::Test {
protected:
    // Some tests call this again for each case. It makes a new controller but does not clear the
    // recorded lists, which those tests empty themselves where they count them.
    void SetUp() override {
        // Static, because the binding keeps a pointer to it after this fixture is gone. For the
        // same reason the lambda captures nothing and hands its panel over through lastPanel().
        static const HZAuthorizationViewControllerClass panelClass{[](const JWXAuthorizationPresentationContext& context, const outside::log::Activity& activity) {
            EXPECT_EQ(activity.name(), HZAuthorizationServiceViewController::activityName);
            auto panel = std::make_shared<FakePanel>();
            panel->context = context;
            lastPanel() = panel;
            return std::static_pointer_cast<HZAuthorizationPanel>(panel);
        }};
        // The password manager library is not loaded here: its class is bound in place.
        HZAuthorizationViewControllerBinding().cachedClass = &panelClass;
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged.push_back(r.message); });
        controller = std::make_shared<TestController>();
        // Each proxy made is kept, so the size of proxies tells how many times the controller
        // opened a new link to the agent.
        controller->agentProxyFactory = [this](const JWXListenerEndpoint& endpoint, const outside::log::Activity&, std::function<void()> failure) {
            auto proxy = std::make_shared<FakeAgentProxy>(endpoint, std::move(failure));
            proxies.push_back(proxy);
            return std::static_pointer_cast<JWXAgentProxy>(proxy);
        };
        controller->exchangeProxyFactory = [this](const std::string&) {
            exchange = std::make_shared<FakeExchange>();
            return std::static_pointer_cast<_HZAgentCredentialExchangeListenerProxy>(exchange);
        };
    }
    void TearDown() override {
        // First, while the fixture and its sink still exist: the remaining work may write log
        // lines.
        scheduler.runUntilIdle();
        outside::log::setSinkForTesting(nullptr);
    }
    // Shared by the tests and not reset, so until a panel is made it still holds the one of an
    // earlier test.
    static std::shared_ptr<FakePanel>& lastPanel() {
        static std::shared_ptr<FakePanel> panel;
        return panel;
    }
    bool wasLogged(const std::string& message) const { return std::find(logged.begin(), logged.end(), message) != logged.end(); }

    // Begins an authorization and has the agent present the panel.
    void beginAndPresent() {
        // Each call of the completion adds an entry, so a second call would show in the size of
        // outcomes.
        controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [this](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<Error> error) {
            outcomes.emplace_back(std::move(credential), std::move(error));
        });
        controller->awaitSheetDismissalWithHandler([this] { ++dismissals; });
        controller->presentAuthorizationWithContext(JWXAuthorizationPresentationContext{});
        scheduler.runUntilIdle();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(controller->authorizationViewController());
    }

    // Declared first and so destroyed last, after the controller and the proxies.
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> logged;
    std::shared_ptr<TestController> controller;
    std::vector<std::shared_ptr<FakeAgentProxy>> proxies;
    std::shared_ptr<FakeExchange> exchange;
    std::vector<std::pair<std::shared_ptr<const JWXCredentialProtocol>, std::optional<Error>>> outcomes;
    int dismissals = 0;
};

// Ends the same request three ways, then a second time. A credential or an error closes the sheet,
// an end with neither leaves it open, and all three call the host's completion exactly once.
TEST_F(AuthorizationServiceTest, TheAgentsEndReachesTheHostOnceAndDismissesWhenItMust) {
    struct Case {
        const char* name;
        bool credential;
        bool error;
        bool dismissed;
    };
    for (const Case& c : {Case{"credential", true, false, true}, Case{"error", false, true, true}, Case{"nothing", false, false, false}}) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once; the call here gives each case, the first included, a
        // controller of its own.
        SetUp();
        beginAndPresent();
        ASSERT_EQ(proxies.size(), 1u);
        EXPECT_EQ(proxies[0]->endpoint.identifier, "agent");
        EXPECT_EQ(proxies[0]->began, std::vector<std::string>{"TEAM123456.com.example.exporter"});
        auto panel = controller->authorizationViewController();
        EXPECT_TRUE(controller->isPresenting(panel));

        std::shared_ptr<const JWXCredentialProtocol> credential = c.credential ? std::make_shared<JWXPasswordCredential>("ann", "pw") : nullptr;
        std::optional<Error> error = c.error ? std::optional<Error>(Error("agent", 7)) : std::nullopt;
        int agentReplies = 0;
        controller->authorizationRequestFinishedWithCredential(credential, error, [&] { ++agentReplies; });
        scheduler.runUntilIdle();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].first, credential);
        EXPECT_EQ(outcomes[0].second.has_value(), c.error);
        EXPECT_EQ(agentReplies, 1);
        // The end drops the proxy; a later start makes a new one.
        EXPECT_EQ(controller->agentProxy(), nullptr);
        EXPECT_EQ(controller->isPresenting(panel), !c.dismissed);
        EXPECT_EQ(dismissals, c.dismissed ? 1 : 0);
        EXPECT_TRUE(wasLogged("Calling authorization completion handler."));

        // A second end: no second host completion; the agent still gets its reply.
        controller->authorizationRequestFinishedWithCredential(credential, error, [&] { ++agentReplies; });
        // The counts now differ: one outcome for the host, two replies for the agent.
        scheduler.runUntilIdle();
        EXPECT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(agentReplies, 2);
        EXPECT_TRUE(wasLogged("Authorization completion handler already invoked."));
        // The second end asks for the dismissal again and finds the sheet already gone. In the
        // third case it is still open, so the line is not expected.
        if (c.dismissed) EXPECT_TRUE(wasLogged("Sheet is not currently presented. Not dismissing."));
        TearDown();
        // These members outlive the case and would spoil the counts of the next one.
        outcomes.clear();
        proxies.clear();
        logged.clear();
        dismissals = 0;
    }
}

// Follows one controller through four starts: two authorizations in a row, one after an end, and a
// nearby device on top of that.
TEST_F(AuthorizationServiceTest, ASecondBeginKeepsTheProxyAndANearbyDeviceReplacesIt) {
    int first = 0, second = 0, nearby = 0;
    controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [&](auto, auto) { ++first; });
    scheduler.runUntilIdle();
    const auto firstActivity = controller->authorizationActivity();
    // Begun while the first request is open. It reuses the proxy, although it names the endpoint
    // other, but gets an activity of its own.
    controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"other"}, [&](auto, auto) { ++second; });
    scheduler.runUntilIdle();
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0]->began.size(), 2u);
    EXPECT_FALSE(*controller->authorizationActivity() == *firstActivity);
    // Just the latest completion is called. The first was replaced by the second begin and its
    // count stays 0.
    controller->authorizationRequestFinishedWithCredential(nullptr, Error("agent", 1), [] {});
    scheduler.runUntilIdle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [](auto, auto) {});
    scheduler.runUntilIdle();
    // The end above dropped the first proxy, so this start had to make the second.
    ASSERT_EQ(proxies.size(), 2u);
    const auto operation = outside::UUID::random();
    // A nearby device does not reuse the open request's proxy; it makes the third, on its own
    // endpoint.
    controller->presentSheetForNearbyDevice(KRTPasskeyAutoFillFromNearbyDeviceOptions{"nearby-agent", operation}, [&] { ++nearby; });
    scheduler.runUntilIdle();
    ASSERT_EQ(proxies.size(), 3u);
    EXPECT_EQ(controller->agentProxy(), proxies[2]);
    EXPECT_EQ(proxies[2]->endpoint.identifier, "nearby-agent");
    EXPECT_EQ(proxies[2]->began, std::vector<std::string>{"cable:" + operation.uuidString()});
    // The host hears of the end, whatever the outcome.
    controller->authorizationRequestFinishedWithCredential(std::make_shared<JWXPasswordCredential>("a", "b"), std::nullopt, [] {});
    scheduler.runUntilIdle();
    // The nearby-device handler takes no arguments, so the host learns that the request ended but
    // not how.
    EXPECT_EQ(nearby, 1);
}

// The view-service hooks: KeystileHelperProtocol both ways, and the host's calls reach the
// controller through the object it exports; the agent's view-service calls reach the panel.
TEST_F(AuthorizationServiceTest, TheHostsCallsReachTheControllerThroughItsExportedObject) {
    namespace s = KeystileHelperSelector;
    using outside::Value;
    const auto exported = controller->exportedInterface();
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported, controller->remoteViewControllerInterface());
    EXPECT_EQ(exported->name(), "KeystileHelperProtocol");
    // Together with the six shapes below this shows that the interface has no method beyond them.
    EXPECT_EQ(exported->methodCount(), 6u);
    struct Shape {
        std::string_view selector;
        std::size_t arguments;
        bool reply;
    };
    for (const Shape& shape : {Shape{s::beginAuthorization, 1, true}, Shape{s::awaitSheetDismissal, 0, true}, Shape{s::presentSheetForNearbyDevice, 1, true},
                               Shape{s::beginExportFlow, 1, true}, Shape{s::cancelExportFlow, 0, false}, Shape{s::continueExport, 1, false}}) {
        const auto* method = exported->method(shape.selector);
        ASSERT_TRUE(method) << shape.selector;
        EXPECT_EQ(method->argumentCount, shape.arguments) << shape.selector;
        EXPECT_EQ(method->hasReply, shape.reply) << shape.selector;
    }

    auto object = controller->exportedObject();
    ASSERT_TRUE(object);
    // Fills an Invocation by hand and gives it to the exported object, so no connection is needed.
    const auto invoke = [&](std::string_view selector, Value::Array arguments) {
        outside::ipc::Invocation invocation;
        invocation.selector = std::string(selector);
        invocation.arguments = std::move(arguments);
        invocation.method = exported->method(selector);
        object->invoke(invocation);
    };
    invoke(s::beginAuthorization, {Value(std::string("agent"))});
    scheduler.runUntilIdle();
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0]->endpoint.identifier, "agent");
    EXPECT_EQ(proxies[0]->began, std::vector<std::string>{"TEAM123456.com.example.exporter"});

    const auto operation = outside::UUID::random();
    // The options travel as a dictionary with the endpoint's name and the UUID as text; a plain
    // string in their place, further down, starts nothing and the proxy count stays 2.
    invoke(s::presentSheetForNearbyDevice, {Value(Value::Dictionary{{"agentEndpoint", Value(std::string("nearby-agent"))},
                                                                     {"operationUUID", Value(operation.uuidString())}})});
    scheduler.runUntilIdle();
    ASSERT_EQ(proxies.size(), 2u);
    EXPECT_EQ(proxies[1]->endpoint.identifier, "nearby-agent");
    EXPECT_EQ(proxies[1]->began, std::vector<std::string>{"cable:" + operation.uuidString()});
    // Unreadable options start nothing.
    invoke(s::presentSheetForNearbyDevice, {Value(std::string("not options"))});
    scheduler.runUntilIdle();
    EXPECT_EQ(proxies.size(), 2u);

    // The agent's view-service calls, through that protocol, reach the panel.
    controller->presentAuthorizationWithContext(JWXAuthorizationPresentationContext{});
    scheduler.runUntilIdle();
    auto panel = std::dynamic_pointer_cast<FakePanel>(controller->authorizationViewController());
    ASSERT_TRUE(panel);
    JWXViewServiceProtocol& viewService = *controller;
    viewService.presentPINEntryInterface();
    viewService.cableClientWillConnect();
    scheduler.runUntilIdle();
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"pin", "connect"}));
}

// The request must not stay open when the agent goes away: the host gets the unknown error 1000
// and the sheet closes.
TEST_F(AuthorizationServiceTest, ALostAgentConnectionEndsTheRequestWithTheUnknownError) {
    beginAndPresent();
    ASSERT_EQ(proxies.size(), 1u);
    // The controller passed this callback to the proxy factory; calling it plays the broken
    // connection.
    proxies[0]->failure();
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].first, nullptr);
    ASSERT_TRUE(outcomes[0].second);
    EXPECT_EQ(outcomes[0].second->domain, HZAuthorizationErrorDomain);
    EXPECT_EQ(outcomes[0].second->code, 1000);
    EXPECT_EQ(outcomes[0].second->userInfo.at(std::string(outside::ErrorKey::localizedFailureReason)), outside::Value("An unexpected error occurred."));
    EXPECT_TRUE(wasLogged("Authorization failed due to a failed connection to the agent."));
    EXPECT_FALSE(controller->isPresenting(controller->authorizationViewController()));
    EXPECT_EQ(dismissals, 1);
    // After the end a late failure changes nothing.
    proxies[0]->failure();
    // The test still holds the old proxy, so its callback can be called after the request is over.
    scheduler.runUntilIdle();
    EXPECT_EQ(outcomes.size(), 1u);
}

// Without a panel nothing can be shown: the request ends with the failed error (carrying the
// reason when there is one), the process goes on, and the host is not left waiting.
TEST_F(AuthorizationServiceTest, APanelThatCannotBeMadeEndsTheRequestAndTheProcessGoesOn) {
    // A class that is found but returns no panel, unlike the missing library of the other case.
    static const HZAuthorizationViewControllerClass makesNothing{
        [](const JWXAuthorizationPresentationContext&, const outside::log::Activity&) { return std::shared_ptr<HZAuthorizationPanel>(); }};
    struct Case {
        const char* what;
        HZLockwellBindingSite site;
        // Whether the error carries the loading error that caused it. A missing library has one; a
        // class that returns null gives no reason.
        bool underlying;
    };
    const Case cases[] = {
        {"library missing", HZLockwellBindingSite{nullptr, nullptr, "/nowhere/libLockwell.so"}, true},
        {"class makes no panel", HZLockwellBindingSite{nullptr, &makesNothing, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One controller serves both cases, so the second also shows that a request can be begun
        // after such a failure.
        outcomes.clear();
        auto& binding = HZAuthorizationViewControllerBinding();
        // A copy, put back once the queued work has run and before the first ASSERT, so a failed
        // check cannot leave the broken binding to later tests.
        const auto kept = binding;
        binding = c.site;
        controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [this](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<Error> error) {
            outcomes.emplace_back(std::move(credential), std::move(error));
        });
        controller->presentAuthorizationWithContext(JWXAuthorizationPresentationContext{});
        // The panel is made in queued work, so the replaced binding has to stay in place until
        // this returns.
        scheduler.runUntilIdle();
        binding = kept;
        EXPECT_FALSE(controller->authorizationViewController());
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].first, nullptr);
        ASSERT_TRUE(outcomes[0].second);
        EXPECT_EQ(outcomes[0].second->domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(outcomes[0].second->code, 1004);
        auto underlying = outcomes[0].second->underlyingError();
        ASSERT_EQ(bool(underlying), c.underlying);
        if (!underlying) continue;
        EXPECT_EQ(underlying->domain, HZRuntimeLoadingErrorDomain);
        EXPECT_NE(underlying->localizedDescription().find("/nowhere/libLockwell.so"), std::string::npos);
    }
}

// Three starts give three listeners, and the agent is told the name of the one that belongs to
// each start.
TEST_F(AuthorizationServiceTest, EveryStartHandsTheAgentTheNameOfANewListenerOfItsOwn) {
    // The listener is made in the process's runtime directory, whose path here is longer than a
    // session's: its name has to leave room for it.
    controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [](auto, auto) {});
    scheduler.runUntilIdle();
    // daemonListener() gives the listener of the latest start, so each one is kept here before the
    // next start replaces it.
    const auto first = controller->daemonListener();
    controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [](auto, auto) {});
    scheduler.runUntilIdle();
    const auto second = controller->daemonListener();
    controller->presentSheetForNearbyDevice(KRTPasskeyAutoFillFromNearbyDeviceOptions{"nearby-agent", outside::UUID::random()}, [] {});
    scheduler.runUntilIdle();
    const auto third = controller->daemonListener();
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first != second && second != third);
    // The two authorizations share a proxy and the nearby device has another, so the names are
    // split two and one.
    ASSERT_EQ(proxies.size(), 2u);
    EXPECT_EQ(proxies[0]->endpoints, (std::vector<std::string>{first->serviceName(), second->serviceName()}));
    EXPECT_EQ(proxies[1]->endpoints, std::vector<std::string>{third->serviceName()});
    EXPECT_NE(first->serviceName(), second->serviceName());
    // A listener that could not be made would have written such a line.
    EXPECT_TRUE(std::none_of(logged.begin(), logged.end(), [](const std::string& line) { return line.starts_with("Authorization failed"); }));
}

// Both kinds of start meet a listener that cannot be made. The host is answered once and the agent
// is not asked to begin.
TEST_F(AuthorizationServiceTest, AListenerThatCannotBeMadeEndsTheRequestWithItsErrorAndAsksTheAgentNothing) {
    for (const bool nearby : {false, true}) {
        SCOPED_TRACE(nearby ? "nearby device" : "authorization");
        SetUp();
        // Set after SetUp, because that is what made the controller. Each attempt fails with
        // listener 12.
        controller->listenerFactory = [] { return outside::Result<std::shared_ptr<outside::ipc::Listener>>(Error("listener", 12)); };
        std::vector<std::optional<Error>> ends;
        // The nearby handler has no error to pass on, so an empty one is recorded and the error is
        // checked for authorizations alone.
        if (nearby)
            controller->presentSheetForNearbyDevice(KRTPasskeyAutoFillFromNearbyDeviceOptions{"nearby-agent", outside::UUID::random()},
                                                    [&] { ends.emplace_back(std::nullopt); });
        else
            controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [&](auto, std::optional<Error> error) { ends.push_back(error); });
        scheduler.runUntilIdle();
        ASSERT_EQ(ends.size(), 1u);
        if (!nearby) {
            ASSERT_TRUE(ends[0]);
            EXPECT_EQ(ends[0]->domain, "listener");
            EXPECT_EQ(ends[0]->code, 12);
        }
        // A proxy was made, but it received no begin and the controller let go of it.
        ASSERT_EQ(proxies.size(), 1u);
        EXPECT_TRUE(proxies[0]->began.empty());
        EXPECT_EQ(controller->agentProxy(), nullptr);
        EXPECT_EQ(controller->daemonListener(), nullptr);
        // Just the start of the line is compared, as the text after the colon depends on the
        // error.
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            return line.starts_with("Authorization failed because no listener could be made for the agent: ");
        }));
        TearDown();
        proxies.clear();
        logged.clear();
    }
}

TEST_F(AuthorizationServiceTest, ThePanelAndTheAgentTalkThroughTheController) {
    // An error before the panel exists waits for it; only the latest is kept.
    controller->updateInterfaceForUserVisibleError(Error("x", 3));
    Error latest("x", 4);
    latest.set(HZAuthorizationErrorUserVisibleMessageKey, outside::Value("Try again."));
    controller->updateInterfaceForUserVisibleError(latest);
    // With no panel yet, the error is kept and not dropped.
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->queuedUserVisibleError());
    beginAndPresent();
    auto panel = lastPanel();
    // Error 4 replaced error 3 in the single place for a waiting error, and making the panel used
    // it up.
    EXPECT_EQ(panel->calls, std::vector<std::string>{"error:4:Try again."});
    EXPECT_FALSE(controller->queuedUserVisibleError());

    controller->updateInterfaceWithLoginChoices({std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::Password)});
    controller->presentPINEntryInterface();
    // The panel's call has no parameter for the length, so 8 does not show in the entry newPin.
    controller->presentNewPINEntryInterfaceWithMinLength(8);
    controller->cableClientWillConnect();
    controller->cableClientWillAuthenticate();
    scheduler.runUntilIdle();
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"error:4:Try again.", "choices:1", "pin", "newPin", "connect", "authenticate"}));

    // The user's choice goes to the agent and its credential back to the panel.
    std::shared_ptr<const JWXCredentialProtocol> chosen;
    auto choice = std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::Password);
    // The fake agent answers inside the call, so chosen is set by the next line without running
    // the scheduler.
    controller->authorizationViewControllerDidRequestCredentialForLoginChoice(*panel, choice, nullptr, [&](auto credential, auto) { chosen = credential; });
    ASSERT_EQ(proxies[0]->selected.size(), 1u);
    EXPECT_EQ(proxies[0]->selected[0], choice);
    EXPECT_TRUE(chosen);
    // Delivering keeps the sheet; completing dismisses it.
    controller->authorizationViewControllerDeliverCredentialToClient(*panel, chosen, std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->isPresenting(panel));
    controller->authorizationViewControllerDidCompleteWithCredential(*panel, chosen, std::nullopt);
    scheduler.runUntilIdle();
    // One entry for the delivery and one for the completion: both reach the agent, and the second
    // closes the sheet.
    EXPECT_EQ(proxies[0]->completed.size(), 2u);
    EXPECT_FALSE(controller->isPresenting(panel));
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(wasLogged("Dismissing sheet"));
}

// Runs a request over a pair of connected ends, with the test in the agent's place, from a PIN
// request to the final credential.
TEST_F(AuthorizationServiceTest, TheAgentDrivesTheSheetOverItsConnectionOnTheListener) {
    beginAndPresent();
    auto pair = outside::ipc::Connection::makePair();
    ASSERT_TRUE(pair);
    auto [agent, service] = *pair;
    // Needed just as the argument of shouldAcceptNewConnection; the pair is already connected and
    // does not go through it.
    auto listener = outside::ipc::Listener::makeForService("com.zantic.Keystile.Tests.presenter");
    ASSERT_TRUE(listener);
    ASSERT_TRUE(controller->shouldAcceptNewConnection(**listener, service));
    EXPECT_TRUE(controller->presenterProxy());
    agent->setRemoteObjectInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
    agent->resume();

    namespace s = JWXPresenterHostSelector;
    auto proxy = agent->remoteObjectProxy();
    // Sent without a reply. It goes ahead of the finishing call, whose reply then shows that both
    // have arrived.
    proxy.call(std::string(s::presentPINEntryInterface), {});
    // A credential crosses the connection as archived bytes; the second argument of the finishing
    // call is the error, null here.
    auto archived = outside::KeyedArchiver::archivedData(JWXPasswordCredential("ann", "pw"));
    ASSERT_TRUE(archived);
    bool replied = false;
    proxy.call(std::string(s::authorizationRequestFinished), {outside::Value(*archived), outside::Value()}, [&](outside::Value::Array) { replied = true; });
    // The reply comes over a connection and not from the test scheduler alone, so this keeps
    // running until it is there, for at most ten seconds.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return replied; }, std::chrono::seconds(10)));
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].first);
    // The credential was rebuilt from bytes, so the pointers differ and the descriptions are
    // compared.
    EXPECT_EQ(outcomes[0].first->description(), JWXPasswordCredential("ann", "pw").description());
    EXPECT_FALSE(outcomes[0].second);
    EXPECT_EQ(lastPanel()->calls, std::vector<std::string>{"pin"});
    EXPECT_EQ(dismissals, 1);
    agent->invalidate();
    service->invalidate();
}

TEST_F(AuthorizationServiceTest, PINRequestsThatFollowThePresentationReachThePanelItMakes) {
    // The agent asks for the panel and then at once for a PIN, before the main queue has made
    // the panel: the PIN requests wait for it instead of being lost.
    controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [](auto, auto) {});
    // Nothing has run on the scheduler yet, so no panel exists when the two PIN requests arrive.
    controller->presentAuthorizationWithContext(JWXAuthorizationPresentationContext{});
    controller->presentPINEntryInterface();
    controller->presentNewPINEntryInterfaceWithMinLength(6);
    scheduler.runUntilIdle();
    ASSERT_TRUE(controller->authorizationViewController());
    EXPECT_EQ(lastPanel()->calls, (std::vector<std::string>{"pin", "newPin"}));
}

// The agent's side of the presenter connection, accepted on the controller's listener.
struct ConnectedAgent {
    outside::ipc::Connection::Ptr agent;
    outside::ipc::Connection::Ptr service;
    outside::ipc::RemoteProxy proxy;
    // Closes both ends even if a test stops at a failed ASSERT. As a local of the test it goes
    // before the fixture's TearDown runs.
    ~ConnectedAgent() {
        if (agent) agent->invalidate();
        if (service) service->invalidate();
    }
};

// Joins a fresh pair to the controller as its accepted presenter connection and returns the
// agent's end ready to call, or null at the first step that fails, so a caller has to test the
// result.
std::unique_ptr<ConnectedAgent> connectAgent(HZAuthorizationServiceViewController& controller) {
    auto pair = outside::ipc::Connection::makePair();
    if (!pair) return nullptr;
    auto connected = std::make_unique<ConnectedAgent>();
    std::tie(connected->agent, connected->service) = *pair;
    auto listener = outside::ipc::Listener::makeForService("com.zantic.Keystile.Tests.presenter");
    if (!listener || !controller.shouldAcceptNewConnection(**listener, connected->service)) return nullptr;
    connected->agent->setRemoteObjectInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
    connected->agent->resume();
    connected->proxy = connected->agent->remoteObjectProxy();
    return connected;
}

// A credential that cannot be read must not end in success or silence: the host gets error 1002,
// unless the agent sent an error of its own, which goes through unchanged.
TEST_F(AuthorizationServiceTest, AnEndWhoseCredentialCannotBeReadReachesTheHostAsAFailure) {
    struct Case {
        const char* name;
        outside::Value credential;
        std::optional<Error> agentError;
        std::string domain;
        std::int64_t code;
    };
    const Case cases[] = {
        {"bytes that are no archive", outside::Value(outside::Data{1, 2, 3}), std::nullopt, std::string(HZAuthorizationErrorDomain), 1002},
        {"not bytes at all", outside::Value(std::string("ann:pw")), std::nullopt, std::string(HZAuthorizationErrorDomain), 1002},
        {"the agent's own error is kept", outside::Value(outside::Data{1, 2, 3}), Error("agent", 7), "agent", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        beginAndPresent();
        auto agent = connectAgent(*controller);
        ASSERT_TRUE(agent);
        bool replied = false;
        // A missing agent error is sent as a null value, so the message has two arguments in each
        // case.
        agent->proxy.call(std::string(JWXPresenterHostSelector::authorizationRequestFinished),
                          {c.credential, c.agentError ? outside::Value(*c.agentError) : outside::Value()},
                          [&](outside::Value::Array) { replied = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return replied; }, std::chrono::seconds(10)));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].first, nullptr);
        ASSERT_TRUE(outcomes[0].second);
        EXPECT_EQ(outcomes[0].second->domain, c.domain);
        EXPECT_EQ(outcomes[0].second->code, c.code);
        // A failure closes the sheet.
        EXPECT_EQ(dismissals, 1);
        // Closed before TearDown, so work that the closing may queue still runs there.
        agent.reset();
        TearDown();
        outcomes.clear();
        proxies.clear();
        logged.clear();
        dismissals = 0;
    }
}

// Plays a whole session from the agent's side: the panel with its choices, an update of the
// choices, then a choice run to its credential.
TEST_F(AuthorizationServiceTest, AnAgentOnTheListenerPresentsThePanelAndRunsTheUsersChoice) {
    controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [this](auto credential, auto error) { outcomes.emplace_back(credential, error); });
    scheduler.runUntilIdle();
    auto agent = connectAgent(*controller);
    ASSERT_TRUE(agent);
    namespace s = JWXPresenterHostSelector;
    // Waits for the answer of a call with a reply; the calls sent before it have arrived then.
    auto callAndWait = [&](std::string_view selector, outside::Value::Array arguments) {
        std::optional<outside::Value::Array> answer;
        agent->proxy.call(std::string(selector), std::move(arguments), [&](outside::Value::Array reply) { answer = std::move(reply); });
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda has one to
        // return.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(10)));
        scheduler.runUntilIdle();
        // After a timeout the caller gets an empty array, which a check of its size then reports.
        return answer.value_or(outside::Value::Array{});
    };

    JWXAuthorizationPresentationContext context;
    // Three classes that need more than the kind: a password with a custom title and no provider,
    // a nearby device with its link, and a security key with its name and credential ID.
    context.loginChoices = {std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", "ann", std::nullopt, "Work"}),
                            std::make_shared<HZCABLELoginChoice>(*outside::URL::parse("fido:/0123456789")),
                            std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(2, "Blue key", JWXLoginChoiceIdentifier{"AAAA"})};
    context.requestTypes = 96;
    context.serviceName = "example.com";
    context.shouldAllowSecurityKeysFromCABLEView = true;
    context.overrideHeader = "Choose";
    agent->proxy.call(std::string(s::presentAuthorizationWithContext), {HZPresenterHostCoding::encodePresentationContext(context)});
    agent->proxy.call(std::string(s::presentPINEntryInterface), {});
    // Used as a barrier: it has a reply and adds nothing to the panel's calls, so once it is
    // answered the two messages before it have been handled.
    callAndWait(s::presentError, {outside::Value(Error("agent", 3)), outside::Value("example.com")});
    ASSERT_TRUE(controller->authorizationViewController());
    EXPECT_TRUE(controller->isPresenting(controller->authorizationViewController()));
    auto panel = lastPanel();
    const auto& shown = panel->context;
    EXPECT_EQ(shown.requestTypes, 96u);
    EXPECT_EQ(shown.serviceName, "example.com");
    EXPECT_TRUE(shown.shouldAllowSecurityKeysFromCABLEView);
    EXPECT_EQ(shown.overrideHeader, "Choose");
    ASSERT_EQ(shown.loginChoices.size(), 3u);
    // The casts show that each choice came back as its own class and in its place in the list.
    const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(shown.loginChoices[0].get());
    ASSERT_TRUE(password);
    EXPECT_EQ(password->username(), "ann");
    EXPECT_EQ(password->customTitle(), "Work");
    const auto* nearby = dynamic_cast<const HZCABLELoginChoice*>(shown.loginChoices[1].get());
    ASSERT_TRUE(nearby);
    EXPECT_EQ(nearby->qrCodeURL().absoluteString(), "fido:/0123456789");
    const auto* key = dynamic_cast<const JWXSecurityKeyPublicKeyCredentialLoginChoice*>(shown.loginChoices[2].get());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->credentialKind(), 2);
    EXPECT_EQ(key->name(), "Blue key");
    EXPECT_EQ(key->identifier().credentialID, "AAAA");
    EXPECT_EQ(panel->calls, std::vector<std::string>{"pin"});

    agent->proxy.call(std::string(s::updateInterfaceWithLoginChoices), {HZPresenterHostCoding::encodeLoginChoices({context.loginChoices[0], context.loginChoices[2]})});
    callAndWait(s::presentError, {outside::Value(Error("agent", 3)), outside::Value("example.com")});
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"pin", "choices:2"}));

    // The agent starts a choice; the credential the agent proxy answers comes back to it.
    const auto answer = callAndWait(s::authorizationRequestInitiated,
                                    {HZPresenterHostCoding::encodeLoginChoice(*context.loginChoices[0]), outside::Value(outside::Data{7, 7})});
    ASSERT_EQ(proxies.size(), 1u);
    ASSERT_EQ(proxies[0]->selected.size(), 1u);
    // The agent proxy gets a decoded object, not the one in context, so the kind is compared and
    // not the pointer.
    EXPECT_EQ(proxies[0]->selected[0]->loginChoiceKind(), JWXLoginChoiceKind::Password);
    // The reply holds two places, the archived credential and the error, which is null on success.
    ASSERT_EQ(answer.size(), 2u);
    ASSERT_TRUE(answer[0].asData());
    auto credential = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(*answer[0].asData(), JWXCredentialProtocol::allowedClasses());
    ASSERT_TRUE(credential);
    EXPECT_EQ((*credential)->description(), JWXPasswordCredential("ann", "pw").description());
    EXPECT_TRUE(answer[1].isNull());
}

// Sends messages that cannot be read over a connection and checks what becomes of them: ignored,
// answered with an error, or ending the request.
TEST_F(AuthorizationServiceTest, WhatTheAgentSendsThatCannotBeReadIsRefused) {
    beginAndPresent();
    auto agent = connectAgent(*controller);
    ASSERT_TRUE(agent);
    namespace s = JWXPresenterHostSelector;
    // Pairs the class securityKey with the kind of something else; decodeLoginChoice refuses a
    // choice whose class and kind disagree.
    outside::Value::Dictionary claimsAnotherKind{{"kind", outside::Value(std::int64_t{1})}, {"class", outside::Value("securityKey")}};
    // Beyond the last kind, so it is refused by the range test before a class is looked at.
    outside::Value::Dictionary unknownKind{{"kind", outside::Value(std::int64_t{99})}};
    // New login choices that cannot be read leave the panel as it is.
    for (const auto& bad : {outside::Value("junk"), outside::Value(outside::Value::Array{outside::Value(claimsAnotherKind)}),
                            outside::Value(outside::Value::Array{outside::Value(unknownKind)})})
        agent->proxy.call(std::string(s::updateInterfaceWithLoginChoices), {bad});
    // A choice that cannot be read is answered with an error and never reaches the agent proxy.
    std::optional<outside::Value::Array> answer;
    agent->proxy.call(std::string(s::authorizationRequestInitiated), {outside::Value(unknownKind), outside::Value()},
                      [&](outside::Value::Array reply) { answer = std::move(reply); });
    // This call came last of the four, so with its answer the three updates have been handled as
    // well.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(10)));
    ASSERT_EQ(answer->size(), 2u);
    EXPECT_TRUE((*answer)[0].isNull());
    ASSERT_TRUE((*answer)[1].asError());
    EXPECT_EQ((*answer)[1].asError()->code, 1002);
    EXPECT_TRUE(proxies[0]->selected.empty());
    scheduler.runUntilIdle();
    EXPECT_TRUE(lastPanel()->calls.empty());
    // Four lines: one for each of the three updates and one for the choice.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const std::string& m) { return m.starts_with("Refusing a message of the agent whose "); }), 4);

    // A presentation that cannot be read ends the request instead of leaving the host waiting.
    agent->proxy.call(std::string(s::presentAuthorizationWithContext), {outside::Value("junk")});
    // The call has no reply, so the test waits for the host's outcome itself.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !outcomes.empty(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(outcomes[0].second);
    EXPECT_EQ(outcomes[0].second->code, 1002);
}

// Sends each choice through the encoder and straight back through the decoder, with no connection
// between.
TEST(PresenterHostCoding, EveryChoiceTheSheetTellsApartComesBackAsItsClassWithItsFields) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        // What must come back: the fields that decide how the sheet shows and runs it.
        std::function<bool(const JWXLoginChoice&)> same;
    };
    // An optional left unset, like the password's title, has to come back unset and not as an
    // empty text.
    const Case cases[] = {
        {"password from a provider",
         std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", "ann", "com.example.vault", std::nullopt, true, "Family", "Vault"}),
         [](const JWXLoginChoice& c) {
             const auto* p = dynamic_cast<const JWXPasswordLoginChoice*>(&c);
             return p && p->site() == "example.com" && p->username() == "ann" && p->externalCredentialProviderBundleID() == "com.example.vault" &&
                    !p->customTitle() && p->isSharedCredential() && p->groupName() == "Family" && p->externalCredentialProviderDisplayName() == "Vault";
         }},
        {"external passkey",
         std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(
             JWXPlatformPublicKeyCredentialLoginChoice::Fields{"example.com", "ann", "Vault", "Vault", "com.example.vault", true},
             [] {
                 // Just the credential ID is set, the one part of the provider request that is
                 // encoded.
                 JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest request;
                 request.credentialID = "Q1JFRA==";
                 return request;
             }()),
         [](const JWXLoginChoice& c) {
             const auto* p = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(&c);
             return p && p->relyingPartyIdentifier() == "example.com" && p->userVisibleName() == "ann" && p->isExternal() &&
                    p->externalCredentialProviderBundleID() == "com.example.vault" && p->providerRequest().credentialID == "Q1JFRA==";
         }},
        {"provider extension",
         std::make_shared<JWXCredentialProviderExtensionLoginChoice>(JWXCredentialProviderExtensionLoginChoice::Fields{"Vault", "com.example.vault.ext", "com.example.vault"}),
         [](const JWXLoginChoice& c) {
             const auto* p = dynamic_cast<const JWXCredentialProviderExtensionLoginChoice*>(&c);
             return p && p->providerName() == "Vault" && p->providerExtensionBundleID() == "com.example.vault.ext" &&
                    p->providerExtensionContainingAppBundleID() == "com.example.vault";
         }},
        {"vendor account", std::make_shared<JWXZanticIDLoginChoice>("pending"),
         [](const JWXLoginChoice& c) {
             const auto* p = dynamic_cast<const JWXZanticIDLoginChoice*>(&c);
             return p && p->underlyingZanticIDLoginChoice() == "pending";
         }},
        {"account registration of a user with a sign-in account",
         std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(JWXPasskeyAccountRegistrationLoginChoice::Fields{"shop.example", "ann", true, nullptr, nullptr, false}),
         [](const JWXLoginChoice& c) {
             // The two null members of Fields are not encoded. The flags are given as true and
             // false, so a swap of the two would show.
             const auto* p = dynamic_cast<const JWXPasskeyAccountRegistrationLoginChoice*>(&c);
             return p && p->relyingPartyIdentifier() == "shop.example" && p->userName() == "ann" && p->userHasSignInWithZanticAccountForService() &&
                    !p->isLoginChoiceButtonEnabled();
         }},
        {"more accounts, by kind alone", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::PlatformOtherAccounts),
         [](const JWXLoginChoice& c) { return typeid(c) == typeid(JWXLoginChoice); }},
    };
    // The last case compares typeid, since a dynamic_cast to the base would also accept a
    // subclass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = HZPresenterHostCoding::decodeLoginChoice(HZPresenterHostCoding::encodeLoginChoice(*c.choice));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->loginChoiceKind(), c.choice->loginChoiceKind());
        EXPECT_TRUE(c.same(*back));
    }
}

// Adds to the fixture the sheet's class, registered under the name by which the controller looks
// it up, and a way to begin a flow and collect its ends.
class ExportFlowTest : public AuthorizationServiceTest {
protected:
    void SetUp() override {
        AuthorizationServiceTest::SetUp();
        // Static for the registrar, which gets a pointer to it; the sheet made is the fake, which
        // the tests can mark as launched.
        static const HZExportViewControllerClass sheetClass{[](std::optional<outside::Data> data, std::string exporter) {
            return std::static_pointer_cast<HZExportViewController>(std::make_shared<FakeSheet>(std::move(data), std::move(exporter)));
        }};
        // When a test runs SetUp again, emplace destroys the earlier registrar before it makes the
        // new one, so two registrars do not exist at a time.
        registrar.emplace("VXCredentialExchangeViewController", &sheetClass);
    }
    void TearDown() override {
        AuthorizationServiceTest::TearDown();
        // After the base has run the remaining work, which may still look the class up.
        registrar.reset();
    }
    void begin() {
        // An entry is added for each call of the completion; an empty one means an end without an
        // error.
        controller->beginExportFlowOnEndpoint("exchange", [this](std::optional<Error> error) { exportOutcomes.push_back(std::move(error)); });
        scheduler.runUntilIdle();
    }
    // Optional, so that a test can reset it and go on as if the password manager library were not
    // loaded.
    std::optional<outside::runtime::ClassRegistrar> registrar;
    std::vector<std::optional<Error>> exportOutcomes;
};

// Each flow's activity is a stretch of the caller's work: made under the activity current
// where the flow was started (its work runs later on the internal queue), top-level without one.
TEST_F(ExportFlowTest, EveryFlowsActivityIsMadeUnderTheCallersActivity) {
    // The three ways to start a flow, each as a function that can be run inside and outside an
    // activity.
    const std::vector<std::pair<std::string, std::function<void()>>> starts = {
        {"authorization", [this] { controller->beginAuthorizationOnEndpoint(JWXListenerEndpoint{"agent"}, [](auto, auto) {}); }},
        {"nearby device", [this] { controller->presentSheetForNearbyDevice(KRTPasskeyAutoFillFromNearbyDeviceOptions{"nearby-agent", outside::UUID::random()}, [] {}); }},
        {"export", [this] { controller->beginExportFlowOnEndpoint("exchange", [](std::optional<Error>) {}); }},
    };
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        const outside::log::Activity caller("caller of " + name);
        // The caller's activity is current just during this call. The queued work runs after it,
        // in the next line, so the parent has to be taken at the start of the flow.
        caller.run(start);
        scheduler.runUntilIdle();
        auto made = controller->authorizationActivity();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->name(), HZAuthorizationServiceViewController::activityName);
        EXPECT_EQ(made->parentIdentifier(), caller.identifier());
        EXPECT_FALSE(*made == caller);

        // The same start with no activity around it: the parent identifier is 0.
        start();
        scheduler.runUntilIdle();
        auto topLevel = controller->authorizationActivity();
        ASSERT_TRUE(topLevel);
        EXPECT_FALSE(*topLevel == *made);
        EXPECT_EQ(topLevel->parentIdentifier(), 0u);
    }
}

// The flow stops before the exchange proxy and the sheet are made, and the host gets the
// identifier error.
TEST_F(ExportFlowTest, AnExporterWithoutABundleIdentifierIsRefusedAndNothingShows) {
    controller->applicationIdentifier = "";
    begin();
    ASSERT_EQ(exportOutcomes.size(), 1u);
    ASSERT_TRUE(exportOutcomes[0]);
    EXPECT_EQ(exportOutcomes[0]->domain, KRTApplicationIdentifierErrorDomain);
    EXPECT_FALSE(controller->exportViewController());
    EXPECT_FALSE(exchange);
    EXPECT_NE(std::find_if(logged.begin(), logged.end(), [](const std::string& m) { return m.starts_with("Failed to get application bundle identifier with error: "); }),
              logged.end());
}

// The registrar is gone before the flow begins, so the lookup by name finds no class. The exchange
// proxy is made all the same, and no log line is written.
TEST_F(ExportFlowTest, WithoutTheExchangeSheetsClassNothingShowsAndNothingIsLogged) {
    registrar.reset();
    begin();
    EXPECT_FALSE(controller->exportViewController());
    EXPECT_TRUE(exchange);
    EXPECT_TRUE(logged.empty()) << ::testing::PrintToString(logged);
}

// Checks under which activity the messages are written, which needs a sink that keeps the
// activity's name.
TEST_F(ExportFlowTest, TheImportersFailureReportsAreWrittenInsideTheFlowsActivity) {
    begin();
    auto sheet = controller->exportViewController();
    ASSERT_TRUE(sheet);
    std::vector<std::pair<std::string, std::string>> lines;  // message, activity
    // Captures a local, so the fixture's own sink is set again at the end, before TearDown runs
    // work that may log.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { lines.emplace_back(r.message, r.activityName); });
    struct Case {
        bool withHost;
        const char* message;
    };
    // The order counts, as the host stays null once it is removed. In the second case the exchange
    // still has its error, yet one line is expected: without the host's proxy the exchange failure
    // is not reported.
    for (const Case& c : {Case{true, "Error getting format version: exchange 2"}, Case{false, "Could not fetch remote view proxy: proxy 4"}}) {
        SCOPED_TRACE(c.message);
        lines.clear();
        if (!c.withHost) controller->host = nullptr;
        exchange->error = Error("exchange", 2);
        // Both fakes answer inside the call, so the lines are there without running the scheduler.
        controller->userDidSelectImportingDestinationWithApplicationIdentifier("TEAM.com.example.importer", *sheet);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, c.message);
        EXPECT_EQ(lines[0].second, "Authorization view service");
    }
    outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged.push_back(r.message); });
}

// One sheet picks an importer three times: with success, with an exchange error and without a
// host. Then the export data and the token are relayed.
TEST_F(ExportFlowTest, TheSheetChoosesTheImporterAndTheHostIsToldToContinueOrCancel) {
    begin();
    auto sheet = controller->exportViewController();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->exporterBundleID(), "com.example.exporter");
    // The sheet is made without the data; getExportedCredentialData fetches it later.
    EXPECT_FALSE(sheet->exportedCredentialData());
    EXPECT_TRUE(controller->isPresenting(sheet));
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->mode(), _HZAgentCredentialExchangeListenerProxy::Mode::viewService);

    controller->userDidSelectImportingDestinationWithApplicationIdentifier("TEAM.com.example.importer", *sheet);
    EXPECT_EQ(controller->host->calls, std::vector<std::string>{"continue:1.0"});
    // The version is still 1.0 beside the error, so this shows that the error decides: the host is
    // told to cancel.
    exchange->error = Error("exchange", 2);
    controller->userDidSelectImportingDestinationWithApplicationIdentifier("TEAM.com.example.importer", *sheet);
    EXPECT_EQ(controller->host->calls, (std::vector<std::string>{"continue:1.0", "cancelExportFlow"}));
    EXPECT_NE(std::find_if(logged.begin(), logged.end(), [](const std::string& m) { return m.starts_with("Error getting format version: "); }), logged.end());
    // Without the proxy the host cannot be told anything; the failure is logged.
    controller->host = nullptr;
    controller->userDidSelectImportingDestinationWithApplicationIdentifier("TEAM.com.example.importer", *sheet);
    EXPECT_NE(std::find_if(logged.begin(), logged.end(), [](const std::string& m) { return m.starts_with("Could not fetch remote view proxy: "); }), logged.end());

    std::optional<outside::Data> data;
    // The bytes come from the fake exchange, so the controller passed the question on and the
    // answer back.
    controller->getExportedCredentialData([&](std::optional<outside::Data> d) { data = std::move(d); });
    EXPECT_EQ(data, (outside::Data{1, 2}));
    const auto token = outside::UUID::random();
    controller->setTokenForImport(token);
    EXPECT_EQ(exchange->calls.back(), "token:" + token.uuidString());
}

TEST_F(ExportFlowTest, TheSheetNamesAnInstalledExporterByItsWholeBundleIdentifier) {
    // An unsigned app's application identifier is its bundle identifier alone; the password
    // manager is one.
    outside::testing::TemporaryDirectory apps;
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // before the registry is made.
    std::ofstream(apps / "manager.json") << R"({"bundleIdentifier": "com.zantic.Tallykeep", "localizedName": "Tallykeep"})";
    std::ofstream(apps / "signed.json") << R"({"bundleIdentifier": "com.example.signed", "teamIdentifier": "TEAM1", "localizedName": "Signed"})";
    // The shared registry is not part of the fixture, so the last line of the test takes it away
    // again.
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps.path()}, apps / "elections.json"));
    // The first identifier is a registered app without a team and is kept whole, where cutting at
    // the first dot would lose com. The second loses its team, and the third, which no file
    // describes, loses the part before the first dot.
    const std::pair<const char*, const char*> cases[] = {
        {"com.zantic.Tallykeep", "com.zantic.Tallykeep"},
        {"TEAM1.com.example.signed", "com.example.signed"},
        {"TEAM9.com.example.unknown", "com.example.unknown"},
    };
    for (const auto& [applicationIdentifier, bundleIdentifier] : cases) {
        SCOPED_TRACE(applicationIdentifier);
        SetUp();
        controller->applicationIdentifier = applicationIdentifier;
        begin();
        ASSERT_TRUE(controller->exportViewController());
        EXPECT_EQ(controller->exportViewController()->exporterBundleID(), bundleIdentifier);
    }
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// The sheet is ended once without and once with the importing app launched. Both times the flow
// completes without an error; the difference is whether the agent's operation is cancelled.
TEST_F(ExportFlowTest, EndingTheSheetCancelsTheAgentsOperationUnlessTheImporterWasLaunched) {
    for (bool launched : {false, true}) {
        SCOPED_TRACE(launched);
        SetUp();
        begin();
        auto sheet = std::static_pointer_cast<FakeSheet>(controller->exportViewController());
        ASSERT_TRUE(sheet);
        if (launched) sheet->launch();
        // Kept because the controller drops its proxy at the end and the calls are read after
        // that.
        auto seen = exchange;
        controller->viewControllerDidCancel(*sheet);
        scheduler.runUntilIdle();
        // Exactly one cancel when nothing was launched, none when the importer was.
        EXPECT_EQ(std::count(seen->calls.begin(), seen->calls.end(), "cancel"), launched ? 0 : 1);
        EXPECT_FALSE(controller->credentialExchangeListenerProxy());
        EXPECT_FALSE(controller->isPresenting(sheet));
        ASSERT_EQ(exportOutcomes.size(), 1u);
        EXPECT_FALSE(exportOutcomes[0]);
        EXPECT_TRUE(wasLogged("Calling export completion handler."));
        // The host's cancel after the end calls nothing twice.
        controller->cancelExportFlow();
        scheduler.runUntilIdle();
        EXPECT_EQ(exportOutcomes.size(), 1u);
        EXPECT_TRUE(wasLogged("Export completion handler already invoked."));
        TearDown();
        exportOutcomes.clear();
        logged.clear();
    }
}

// The exchange proxy exists even though no sheet is shown, so the host's cancel has to reach it
// without a sheet to end.
TEST_F(ExportFlowTest, TheHostsCancelWithoutASheetCancelsTheOperationAndCompletes) {
    registrar.reset();  // the sheet's class is not loaded: no sheet is shown
    begin();
    EXPECT_FALSE(controller->exportViewController());
    auto seen = exchange;
    ASSERT_TRUE(seen);
    controller->cancelExportFlow();
    scheduler.runUntilIdle();
    EXPECT_EQ(seen->calls, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(controller->credentialExchangeListenerProxy());
    EXPECT_TRUE(wasLogged("Sheet is not currently presented. Not dismissing."));
    ASSERT_EQ(exportOutcomes.size(), 1u);
    // As with a cancel in the sheet, the host gets one end without an error.
    EXPECT_FALSE(exportOutcomes[0]);
}

// Checks each interface against its list of selectors and that repeated calls return one object.
TEST(CredentialExchangeInterfaces, EachIsMadeOnceWithItsProtocolsOperations) {
    struct Case {
        const std::shared_ptr<const outside::ipc::Interface>& (*make)();
        const char* name;
        std::vector<std::pair<std::string_view, bool>> methods;  // selector, has a reply
    };
    namespace s = HZAgentCredentialExchangeSelector;
    const std::vector<Case> cases = {
        {_HZAgentCredentialExchangeExporterInterface, "HZAgentCredentialExchangeExporterInterface",
         {{s::requestExportForCredentialProvider, true}, {s::continueExportWithCredentials, true}}},
        {_HZAgentCredentialExchangeImporterInterface, "HZAgentCredentialExchangeImporterInterface", {{s::importCredentialsWithToken, true}}},
        {_HZAgentCredentialExchangeViewServiceInterface, "HZAgentCredentialExchangeViewServiceInterface",
         {{s::didSelectImporterApplicationIdentifier, true}, {s::getExportedCredentialData, true}, {s::setTokenForImport, false}, {s::cancelCurrentOperation, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& interface = c.make();
        EXPECT_EQ(interface.get(), c.make().get());
        EXPECT_EQ(interface->name(), c.name);
        // Equal counts mean that the interface has no method outside the list; the loop below
        // shows that each listed one is there.
        EXPECT_EQ(interface->methodCount(), c.methods.size());
        for (const auto& [selector, hasReply] : c.methods) {
            const auto* method = interface->method(selector);
            ASSERT_NE(method, nullptr) << selector;
            EXPECT_EQ(method->hasReply, hasReply) << selector;
        }
    }
}

TEST(ExportViewController, ANewSheetHasNoDataUntilItIsSetAndHasLaunchedNothing) {
    HZExportViewController sheet(std::nullopt, "com.example.exporter");
    EXPECT_FALSE(sheet.exportedCredentialData());
    EXPECT_FALSE(sheet.didLaunchDestinationApp());
    EXPECT_EQ(sheet.exporterBundleID(), "com.example.exporter");
    sheet.setExportedCredentialData(outside::Data{9});
    EXPECT_EQ(sheet.exportedCredentialData(), outside::Data{9});
}

// The part up to the first dot is the team, and both sides of the dot have to be there.
TEST(ApplicationIdentifiers, TheBundleIdentifierFollowsTheTeamPrefix) {
    EXPECT_EQ(*lumora_bundleIdentifierFromApplicationIdentifier("ABCDE12345.com.example.app"), "com.example.app");
    // noteam has no dot, .com.example nothing before it and TEAM. nothing after it; each is an
    // error and not an empty result.
    for (const char* bad : {"", "noteam", ".com.example", "TEAM."}) {
        auto result = lumora_bundleIdentifierFromApplicationIdentifier(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().domain, KRTApplicationIdentifierErrorDomain);
    }
}

}  // namespace authorization_service
