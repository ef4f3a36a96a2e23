/*
 * Carries selector calls to the agent's service over one connection, opened in the constructor and
 * invalidated in the destructor. The interface built here fixes, for each selector, the argument
 * count, whether a reply is expected and which classes archived values may decode to. invoke()
 * sends a call through it and folds the two ways of failing, a broken connection and an error sent
 * as the answer, into one Result for the caller's reply. A change to a selector's arguments has to
 * be made both in the interface and where the call is put together.
 */
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"

using outside::Error;
using outside::Value;

namespace {

std::vector<std::string> names(const outside::AllowedClasses& classes) { return {classes.begin(), classes.end()}; }

}  // namespace

std::shared_ptr<const outside::ipc::Interface> JWXAgentConnection::agentInterface() {
    // Built on first use, once even when threads race for it, and shared from then on; it must not
    // change after that.
    static const std::shared_ptr<const outside::ipc::Interface> interface = [] {
        auto i = outside::ipc::Interface::make("JWXAgentProtocol");
        const auto contexts = names(JWXCredentialRequestContext::allowedClasses());
        const auto credentials = names(JWXCredentialProtocol::allowedClasses());
        i->addMethod(std::string(JWXAgentSelector::performAuthorizationRequests), 1, true)
            .setClasses(JWXAgentSelector::performAuthorizationRequests, 0, contexts);
        i->addMethod(std::string(JWXAgentSelector::present), 2, true).setClasses(JWXAgentSelector::present, 0, credentials, true);
        // Index 0 is set twice for these selectors: first for the argument, a request context,
        // then with the last parameter true for the reply, a credential. Without that flag both
        // calls would speak of the argument.
        for (auto selector : {JWXAgentSelector::performAutoFillAuthorizationRequests, JWXAgentSelector::performSilentAuthorizationRequests}) {
            i->addMethod(std::string(selector), 1, true);
            i->setClasses(selector, 0, contexts);
            i->setClasses(selector, 0, credentials, true);
        }
        // The one method without a reply; callers pass a null reply for it, which takes the first
        // branch of invoke().
        i->addMethod(std::string(JWXAgentSelector::cancelCurrentRequest), 0, false);
        i->addMethod(std::string(JWXAgentSelector::getPasskeysData), 1, true);
        i->addMethod(std::string(JWXAgentSelector::deletePasskey), 2, true);
        i->addMethod(std::string(JWXAgentSelector::deleteAllPasskeys), 1, true);
        i->addMethod(std::string(JWXAgentSelector::preflightCanCreatePasskey), 0, true);
        i->addMethod(std::string(JWXAgentSelector::browserPasskeys), 2, true)
            .setClasses(JWXAgentSelector::browserPasskeys, 1, {std::string(JWXCredentialRequestTestOptions::kClassName)});
        i->addMethod(std::string(JWXAgentSelector::isDeviceConfiguredForPasskeys), 1, true)
            .setClasses(JWXAgentSelector::isDeviceConfiguredForPasskeys, 0, {std::string(JWXCredentialRequestTestOptions::kClassName)});
        i->addMethod(std::string(JWXAgentSelector::beginAuthorizationForApplicationIdentifier), 2, true);
        i->addMethod(std::string(JWXAgentSelector::beginCABLEPresentation), 2, true);
        i->addMethod(std::string(JWXAgentSelector::userSelectedLoginChoice), 4, true).setClasses(JWXAgentSelector::userSelectedLoginChoice, 0, credentials, true);
        i->addMethod(std::string(JWXAgentSelector::requestCompleted), 2, true).setClasses(JWXAgentSelector::requestCompleted, 0, credentials);
        for (auto selector : {JWXAgentSelector::openCredentialProviderAppSettings, JWXAgentSelector::openVerificationCodeAppSettings,
                              JWXAgentSelector::requestToTurnOnCredentialProviderExtension})
            i->addMethod(std::string(selector), 0, true);
        return i;
    }();
    return interface;
}

JWXAgentConnection::JWXAgentConnection(std::string serviceName)
    : connection_(outside::ipc::Connection::makeForService(std::move(serviceName))) {
    // The interface has to be in place before resume() lets messages flow.
    connection_->setRemoteObjectInterface(agentInterface());
    connection_->resume();
}

JWXAgentConnection::~JWXAgentConnection() { connection_->invalidate(); }

void JWXAgentConnection::invoke(std::string_view selector, Value::Array arguments, Reply reply) {
    // Without a reply there is nobody to tell, so a failed send goes unreported.
    if (!reply) {
        connection_->remoteObjectProxy().call(std::string(selector), std::move(arguments));
        return;
    }
    // The connection guarantees one of the two handlers; the reply reaches the caller once.
    auto proxy = connection_->remoteObjectProxyWithErrorHandler([reply](const Error& error) {
        Error unavailable = JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed,
                                                      "The authentication agent is not available.");
        // The caller sees the same error whatever went wrong with the connection; the cause stays
        // readable as the underlying error.
        unavailable.setUnderlyingError(error);
        reply(std::move(unavailable));
    });
    proxy.call(std::string(selector), std::move(arguments), [reply](Value::Array answer) {
        // An agent that failed answers with one Error argument.
        if (answer.size() == 1 && answer[0].type() == Value::Type::Error) {
            if (auto error = answer[0].asError()) return reply(*error);
        }
        reply(std::move(answer));
    });
}
