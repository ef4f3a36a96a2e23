#include "Keystile/Authorization/_HZConditionalRegistrationRequester.h"

#include "Keystile/Authorization/ConditionalRegistrationExtensions.h"
#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Marrowin/Support/KRTEntitlements.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

namespace {

outside::Error requestFailed(std::string description) {
    return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, std::move(description));
}

}  // namespace

std::shared_ptr<const outside::ipc::Interface> _HZConditionalRegistrationRequester::requesterInterface() {
    static const auto interface = [] {
        auto made = outside::ipc::Interface::make("KRTConditionalRegistrationRequester");
        made->addMethod(std::string(requestSelector), 1, true);
        made->setClasses(requestSelector, 0, {std::string(JWXPlatformPublicKeyCredentialLoginChoice::kClassName)});
        return std::shared_ptr<const outside::ipc::Interface>(std::move(made));
    }();
    return interface;
}

std::shared_ptr<_HZConditionalRegistrationRequester> _HZConditionalRegistrationRequester::make(
    std::shared_ptr<HZConditionalRegistrationExtensionSource> extensions, HostFactory hostFactory) {
    return std::shared_ptr<_HZConditionalRegistrationRequester>(
        new _HZConditionalRegistrationRequester(std::move(extensions), std::move(hostFactory)));
}

std::shared_ptr<_HZConditionalRegistrationRequester> _HZConditionalRegistrationRequester::make() {
    return outside::keystile::conditionalRegistrationRequester();
}

_HZConditionalRegistrationRequester::~_HZConditionalRegistrationRequester() {
    if (registrationHandler_) registrationHandler_(nullptr, requestFailed("The passkey upgrade ended before the provider answered."));
}

bool _HZConditionalRegistrationRequester::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    // The token of a missing connection is all zeros: it pins no process and holds nothing.
    const auto token = connection ? connection->auditToken().value_or(outside::ipc::AuditToken{}) : outside::ipc::AuditToken{};
    if (!connection || !KRTAuditTokenHasEntitlement(token, KRTKeyminderEntitlement)) {
        HZAuthorizationLog().error("Connection attempted from process other than Keyminder");
        return false;
    }
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(requestSelector), [weak = weak_from_this()](outside::ipc::Invocation& invocation) {
        auto reply = invocation.reply;
        auto answer = [reply](std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration, std::optional<outside::Error> error) {
            if (!reply) return;
            if (registration && !error) {
                if (auto archived = outside::ipc::archiveArgument(*registration)) return reply({std::move(*archived)});
                return reply({outside::Value(requestFailed("The passkey registration could not be encoded."))});
            }
            reply({outside::Value(error ? *error : requestFailed("The provider did not create a passkey."))});
        };
        auto choice = outside::ipc::unarchiveArgument<JWXPlatformPublicKeyCredentialLoginChoice>(invocation, 0);
        auto self = weak.lock();
        if (!choice || !*choice || !self) return answer(nullptr, requestFailed("The passkey upgrade request is not valid."));
        self->requestAutomaticPasskeyUpgradeWithLoginChoice(**choice, answer);
    });
    connection->setExportedInterface(requesterInterface());
    connection->setExportedObject(table);
    connection->resume();
    return true;
}

void _HZConditionalRegistrationRequester::requestAutomaticPasskeyUpgradeWithLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice,
                                                                                       RegistrationHandler completionHandler) {
    outside::desktop::ExtensionPtr match;
    const auto wanted = loginChoice.externalCredentialProviderBundleID();
    if (extensions_ && wanted)
        for (auto& extension : extensions_->getEnabledExtensionsSynchronously())
            // The containing app as installed; an extension whose app is missing or only a
            // placeholder belongs to no app. The last one listed wins.
            if (extension && xj_bundleIdentifierForContainingApp(*extension) == *wanted) match = std::move(extension);

    if (!match || !extensions_->extensionSupportsPasskeys(*match) || !hostFactory_) {
        HZAuthorizationLog().fault("Tried to perform conditional registration with unsupported provider.");
        completionHandler(nullptr, outside::Error(std::string(JWXAuthorizationErrorDomain),
                                                  static_cast<std::int64_t>(JWXAuthorizationErrorCode::requestCannotBePerformed)));
        return;
    }
    // One upgrade at a time: a request still pending is answered rather than dropped.
    finish(nullptr, requestFailed("A newer passkey upgrade replaced this one."));
    registrationHandler_ = std::move(completionHandler);
    auto request = HZPasskeyCredentialRequest::initWithLoginChoice(loginChoice, std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput>());
    auto host = hostFactory_(match, std::move(request), true);
    if (!host) return finish(nullptr, requestFailed("The credential provider could not be started."));
    host_ = std::move(host);
    host_->setDelegate(weak_from_this());
}

void _HZConditionalRegistrationRequester::finish(std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration,
                                                 std::optional<outside::Error> error) {
    host_.reset();
    auto handler = std::move(registrationHandler_);
    registrationHandler_ = nullptr;
    if (handler) handler(std::move(registration), std::move(error));
}

void _HZConditionalRegistrationRequester::credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
    _HZCredentialAuthenticationViewController& host, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
    std::optional<outside::Error> error, std::function<void()> completion) {
    if (&host != host_.get()) {  // a host this requester no longer waits for
        if (completion) completion();
        return;
    }
    std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration;
    if (credential && !error) {
        // A provider's passkey is checked before it reaches the agent.
        if (auto valid = credential->validate(); !valid) {
            error = valid.error();
        } else {
            registration = HZPasskeyRegistrationCredential::externalRegistration(credential.get());
        }
    }
    if (!registration && !error) error = requestFailed("The provider did not create a passkey.");
    answerFromHost(host, std::move(registration), std::move(error), completion);
}

void _HZConditionalRegistrationRequester::answerFromHost(_HZCredentialAuthenticationViewController& host,
                                                         std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration,
                                                         std::optional<outside::Error> error, const std::function<void()>& completion) {
    auto keepAlive = host_;
    auto handler = std::move(registrationHandler_);
    registrationHandler_ = nullptr;
    if (handler) handler(std::move(registration), std::move(error));
    if (completion) completion();
    if (host_.get() == &host) host_.reset();
}

void _HZConditionalRegistrationRequester::credentialAuthenticationViewControllerDidFinishWithCredential(
    _HZCredentialAuthenticationViewController& host, std::shared_ptr<const HZPasswordCredential> credential, std::optional<outside::Error> error,
    std::function<void()> completion) {
    if (&host != host_.get()) {
        if (completion) completion();
        return;
    }
    // A password is no passkey: the agent hears the provider's error, or that none was made.
    answerFromHost(host, nullptr, credential || !error ? requestFailed("The provider did not create a passkey.") : *error, completion);
}
