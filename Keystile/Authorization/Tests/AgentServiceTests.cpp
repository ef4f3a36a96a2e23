// The whole road over a real socket: the controller's request context goes through
// JWXAgentConnection to a listener of this test serving the agent's named service, where a
// software authenticator answers; the credential comes back as a keyed archive and reaches the
// delegate.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/Authorization/Tests/SoftwareAuthenticatorAgent.h"
#include "Keystile/RequestPanes/ViewService/HZAuthorizationServiceHost.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Data;

namespace {

// Serves the agent's interface with the software authenticator.
class AgentListener : public outside::ipc::ListenerDelegate {
public:
    std::shared_ptr<test::SoftwareAuthenticatorAgent> agent = std::make_shared<test::SoftwareAuthenticatorAgent>();
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        for (auto selector : {JWXAgentSelector::performAuthorizationRequests, JWXAgentSelector::present,
                              JWXAgentSelector::performSilentAuthorizationRequests, JWXAgentSelector::performAutoFillAuthorizationRequests,
                              JWXAgentSelector::cancelCurrentRequest}) {
            table->on(std::string(selector), [agent = agent](outside::ipc::Invocation& invocation) {
                auto reply = invocation.reply;
                agent->invoke(invocation.selector, invocation.arguments, [reply](outside::Result<outside::Value::Array> answer) {
                    if (!reply) return;
                    // A failure travels as one error argument.
                    if (answer) reply(std::move(*answer));
                    else reply({outside::Value(answer.error())});
                });
            });
        }
        connection->setExportedInterface(JWXAgentConnection::agentInterface());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

struct Recorder : HZAuthorizationControllerDelegate {
    std::shared_ptr<HZAuthorization> authorization;
    std::optional<outside::Error> error;
    void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&, const std::shared_ptr<HZAuthorization>& a) override {
        authorization = a;
    }
    void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& e) override { error = e; }
};

struct Anchor : HZAuthorizationControllerPresentationContextProviding {
    JWXPresentationAnchorRef presentationAnchorForAuthorizationController(HZAuthorizationController&) override {
        return std::make_shared<JWXPresentationAnchor>(JWXPresentationAnchor{"0x1", "Example"});
    }
};

class AgentServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMORA_IPC_DIR", (dir / "sockets").c_str(), 1);
        ::setenv("LUMORA_IPC_REGISTRY", (dir / "registry").c_str(), 1);
        previous = JWXAgentTransport::setDefaultFactory(nullptr);
        auto made = outside::ipc::Listener::makeForService(std::string(JWXAgentServiceName));
        ASSERT_TRUE(made.ok()) << made.error().debugDescription();
        listener = *made;
        listener->setDelegate(delegate);
        listener->resume();
    }
    void TearDown() override {
        if (listener) listener->invalidate();
        JWXAgentTransport::setDefaultFactory(previous);
        ::unsetenv("LUMORA_IPC_DIR");
        ::unsetenv("LUMORA_IPC_REGISTRY");
    }

    std::shared_ptr<Recorder> perform(HZAuthorizationController::Requests requests) {
        auto controller = HZAuthorizationController::make(std::move(requests));
        auto recorder = std::make_shared<Recorder>();
        controller->setDelegate(recorder);
        controller->setPresentationContextProvider(anchor);
        controller->performRequests();
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return recorder->authorization || recorder->error; }, std::chrono::seconds(20)));
        return recorder;
    }

    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<AgentListener> delegate = std::make_shared<AgentListener>();
    std::shared_ptr<Anchor> anchor = std::make_shared<Anchor>();
    outside::ipc::Listener::Ptr listener;
    JWXAgentTransport::Factory previous;
};

}  // namespace

TEST_F(AgentServiceTest, RegistrationAndAssertionTravelOverTheAgentsService) {
    auto provider = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>("example.com");
    auto registered = perform({provider->createCredentialRegistrationRequestWithChallenge(Data(32, 1), "alice", Data{7})});
    ASSERT_TRUE(registered->authorization) << (registered->error ? registered->error->debugDescription() : "");
    auto registration = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialRegistration>(registered->authorization->credential());
    ASSERT_TRUE(registration && registration->rawAttestationObject());
    EXPECT_EQ(delegate->agent->presentedWindows, std::vector<std::string>{"0x1"});
    ASSERT_TRUE(delegate->agent->lastContext);
    EXPECT_EQ(delegate->agent->lastContext->requestTypes, 4u);

    auto asserted = perform({provider->createCredentialAssertionRequestWithChallenge(Data(32, 2))});
    ASSERT_TRUE(asserted->authorization);
    auto assertion = std::dynamic_pointer_cast<HZAuthorizationPlatformPublicKeyCredentialAssertion>(asserted->authorization->credential());
    ASSERT_TRUE(assertion);
    EXPECT_EQ(assertion->credentialID(), registration->credentialID());
    EXPECT_EQ(assertion->userID(), Data{7});
}

TEST_F(AgentServiceTest, TheAgentsErrorReachesTheDelegateConverted) {
    delegate->agent->failWith = JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled.");
    auto provider = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>("example.com");
    auto outcome = perform({provider->createCredentialAssertionRequestWithChallenge(Data(32, 2))});
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(outcome->error->is(HZAuthorizationErrorDomain, 1001)) << outcome->error->debugDescription();
}

// With the view service installed as the app's authorization host, a modal request's sheet is
// the service's: the agent is not asked to show its own, the service goes to the endpoint the
// agent handed out, and when that endpoint cannot be reached the request ends with the unknown
// error of the service's lost agent connection.
TEST_F(AgentServiceTest, WithTheViewServiceTheSheetIsTheServicesAndALostAgentEndsTheRequest) {
    HZAuthorizationServiceHost::install();
    auto provider = std::make_shared<HZAuthorizationPlatformPublicKeyCredentialProvider>("example.com");
    auto outcome = perform({provider->createCredentialAssertionRequestWithChallenge(Data(32, 2))});
    HZAuthorizationServiceHost::remove();
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(outcome->error->is(HZAuthorizationErrorDomain, 1000)) << outcome->error->debugDescription();
    EXPECT_TRUE(delegate->agent->presentedWindows.empty());
    EXPECT_FALSE(HZAuthorizationServiceHost::current().get());
}
