#include "Keystile/RequestPanes/HZExtensionRequestExtras.h"

#include <map>
#include <mutex>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/RequestPanes/HZCredentialProviderInterfaces.h"
#include "Keystile/RequestPanes/HZExtensionRemoteViewController.h"
#include "Keystile/RequestPanes/HZExtensionServiceViewController.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"

using outside::Value;
using outside::desktop::ExtensionPtr;

namespace {

struct Request {
    std::shared_ptr<_HZCredentialProviderExtensionHostContext> hostContext;
    std::shared_ptr<outside::ipc::Connection> connection;
};

// Never destroyed: connection threads may still close a request while the process exits.
std::mutex& requestsLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// The requests begun here whose connection is open, by request identifier.
std::map<std::string, Request>& requests() {
    static auto* table = new std::map<std::string, Request>;
    return *table;
}

std::optional<Request> requestFor(const std::string& identifier) {
    std::lock_guard lock(requestsLock());
    auto it = requests().find(identifier);
    if (it == requests().end()) return std::nullopt;
    return it->second;
}

outside::Value::Array archived(const HZCredentialServiceIdentifierList& identifiers) {
    Value::Array out;
    for (const auto& identifier : identifiers) {
        if (!identifier) continue;
        if (auto value = outside::ipc::archiveArgument(*identifier)) out.push_back(std::move(*value));
    }
    return out;
}

Value archivedOrNull(const outside::SecureCoding* object) {
    if (!object) return Value();
    auto value = outside::ipc::archiveArgument(*object);
    return value ? std::move(*value) : Value();
}

// The host's side of the extension's interface: each operation travels as an invocation; a
// completion runs when the extension answers (not at all when the connection is gone, which
// ends the request as interrupted).
class ExtensionContextProxy : public _HZCredentialProviderExtensionContextProtocol {
public:
    explicit ExtensionContextProxy(std::shared_ptr<outside::ipc::Connection> connection) : connection_(std::move(connection)) {}

    void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList services, Completion completion) override {
        call("prepareCredentialListForServiceIdentifiers:completionHandler:", {Value(archived(services))}, std::move(completion));
    }
    void prepareOneTimeCodeCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList services, Completion completion) override {
        call("prepareOneTimeCodeCredentialListForServiceIdentifiers:completionHandler:", {Value(archived(services))}, std::move(completion));
    }
    void prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList services,
                                                    std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters,
                                                    Completion completion) override {
        call("prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:",
             {Value(archived(services)), archivedOrNull(parameters.get())}, std::move(completion));
    }
    void provideCredentialWithoutUserInteractionForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity> identity) override {
        send("provideCredentialWithoutUserInteractionForIdentity:", {archivedOrNull(identity.get())});
    }
    void provideCredentialWithoutUserInteractionForRequest(std::shared_ptr<const HZCredentialRequest> request) override {
        send("provideCredentialWithoutUserInteractionForRequest:", {archivedOrNull(request.get())});
    }
    void prepareInterfaceToProvideCredentialForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity> identity,
                                                        Completion completion) override {
        call("prepareInterfaceToProvideCredentialForIdentity:completionHandler:", {archivedOrNull(identity.get())}, std::move(completion));
    }
    void prepareInterfaceToProvideCredentialForRequest(std::shared_ptr<const HZCredentialRequest> request, Completion completion) override {
        call("prepareInterfaceToProvideCredentialForRequest:completionHandler:", {archivedOrNull(request.get())}, std::move(completion));
    }
    void prepareInterfaceForPasskeyRegistration(std::shared_ptr<const HZCredentialRequest> request, Completion completion) override {
        call("prepareInterfaceForPasskeyRegistration:completionHandler:", {archivedOrNull(request.get())}, std::move(completion));
    }
    void prepareInterfaceForExtensionConfiguration() override { send("prepareInterfaceForExtensionConfiguration", {}); }
    void performPasskeyRegistrationWithoutUserInteractionIfPossible(std::shared_ptr<const HZPasskeyCredentialRequest> request) override {
        send("performPasskeyRegistrationWithoutUserInteractionIfPossible:", {archivedOrNull(request.get())});
    }
    void reportPublicKeyCredentialUpdateForRelyingParty(std::string relyingParty, outside::Data userHandle, std::string newName) override {
        send("reportPublicKeyCredentialUpdateForRelyingParty:userHandle:newName:",
             {Value(std::move(relyingParty)), Value(std::move(userHandle)), Value(std::move(newName))});
    }
    void reportUnknownPublicKeyCredentialForRelyingParty(std::string relyingParty, outside::Data credentialID) override {
        send("reportUnknownPublicKeyCredentialForRelyingParty:credentialID:", {Value(std::move(relyingParty)), Value(std::move(credentialID))});
    }
    void reportAllAcceptedPublicKeyCredentialsForRelyingParty(std::string relyingParty, outside::Data userHandle,
                                                              std::vector<outside::Data> accepted) override {
        Value::Array ids;
        for (auto& id : accepted) ids.emplace_back(std::move(id));
        send("reportAllAcceptedPublicKeyCredentialsForRelyingParty:userHandle:acceptedCredentialIDs:",
             {Value(std::move(relyingParty)), Value(std::move(userHandle)), Value(std::move(ids))});
    }
    void reportUnusedPasswordCredentialForDomain(std::string domain, std::string username) override {
        send("reportUnusedPasswordCredentialForDomain:username:", {Value(std::move(domain)), Value(std::move(username))});
    }

private:
    void send(const char* selector, Value::Array arguments) const {
        connection_->remoteObjectProxyWithErrorHandler([selector](const outside::Error& error) {
            KRTOSLogCredentialProviderExtension().error("Could not send {} to the extension: {}",
                                                       {outside::log::Pub(selector), outside::log::Pub(error.debugDescription())});
        }).call(selector, std::move(arguments));
    }
    void call(const char* selector, Value::Array arguments, Completion completion) const {
        connection_->remoteObjectProxyWithErrorHandler([](const outside::Error&) {})
            .call(selector, std::move(arguments), [completion = std::move(completion)](Value::Array) {
                if (completion) completion();
            });
    }

    std::shared_ptr<outside::ipc::Connection> connection_;
};

// Hands the decoded credential on; a credential that does not decode (or of a class the
// interface does not allow) is a failure of the request, so the host hears it as an error and
// never as a finish without credential.
template <typename T, typename Deliver>
void withCredential(_HZCredentialProviderExtensionHostContext& context, const outside::ipc::Invocation& invocation,
                    std::function<void()> completion, Deliver deliver) {
    auto object = outside::ipc::unarchiveArgument<T>(invocation, 0);
    if (!object) {
        KRTOSLogCredentialProviderExtension().error("Could not decode the credential the extension sent with {}: {}",
                                                   {outside::log::Pub(invocation.selector), outside::log::Pub(object.error().debugDescription())});
        context.prepareToCancelRequestWithError(object.error(), std::move(completion));
        return;
    }
    deliver(std::shared_ptr<const T>(std::move(*object)), std::move(completion));
}

// The extension's calls on the host, handed to the request's host context; the reply is the
// completion, so the extension finishes its request only once the host has answered.
std::shared_ptr<outside::ipc::ExportedObject> hostContextObject(std::weak_ptr<_HZCredentialProviderExtensionHostContext> weak) {
    auto table = std::make_shared<outside::ipc::MethodTable>();
    auto answer = [](const outside::ipc::Invocation& invocation) {
        return [reply = invocation.reply] {
            if (reply) reply({});
        };
    };
    auto on = [&](std::string selector, std::function<void(_HZCredentialProviderExtensionHostContext&, outside::ipc::Invocation&)> call) {
        table->on(std::move(selector), [weak, answer, call](outside::ipc::Invocation& invocation) {
            if (auto context = weak.lock()) {
                call(*context, invocation);
            } else {
                answer(invocation)();
            }
        });
    };
    on("prepareToCompleteRequestWithSelectedCredential:completion:", [answer](auto& context, auto& invocation) {
        withCredential<HZPasswordCredential>(context, invocation, answer(invocation), [&](auto credential, auto completion) {
            context.prepareToCompleteRequestWithSelectedCredential(std::move(credential), std::move(completion));
        });
    });
    on("prepareToCompleteAssertionRequestWithSelectedPasskeyCredential:completion:", [answer](auto& context, auto& invocation) {
        withCredential<HZPasskeyAssertionCredential>(context, invocation, answer(invocation), [&](auto credential, auto completion) {
            context.prepareToCompleteAssertionRequestWithSelectedPasskeyCredential(std::move(credential), std::move(completion));
        });
    });
    on("prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential:completion:", [answer](auto& context, auto& invocation) {
        withCredential<HZPasskeyRegistrationCredential>(context, invocation, answer(invocation), [&](auto credential, auto completion) {
            context.prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential(std::move(credential), std::move(completion));
        });
    });
    on("prepareToCompleteOneTimeCodeRequestWithSelectedCredential:completion:", [answer](auto& context, auto& invocation) {
        withCredential<HZOneTimeCodeCredential>(context, invocation, answer(invocation), [&](auto credential, auto completion) {
            context.prepareToCompleteOneTimeCodeRequestWithSelectedCredential(std::move(credential), std::move(completion));
        });
    });
    on("prepareToCompleteExtensionConfigurationRequestWithCompletion:", [answer](auto& context, auto& invocation) {
        context.prepareToCompleteExtensionConfigurationRequestWithCompletion(answer(invocation));
    });
    on("prepareToCancelRequestWithError:completion:", [answer](auto& context, auto& invocation) {
        auto error = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asError();
        context.prepareToCancelRequestWithError(error ? *error : outside::Error(std::string(HZExtensionErrorDomain), 0), answer(invocation));
    });
    // Declared by the protocol but not served by this host: answered at once.
    for (const char* selector : {"prepareToCompleteSavePasswordRequestWithCompletion:", "prepareToCompleteGenerateVorerodidRequestWithResults:completion:"}) {
        table->on(selector, [answer](outside::ipc::Invocation& invocation) { answer(invocation)(); });
    }
    return table;
}

}  // namespace

namespace {

// What the desktop's view service adds to an extension's identifier to name the service of its
// views.
constexpr std::string_view kViewServiceSuffix = "viewservice";
constexpr const char* kServiceViewControllerClassName = "HZExtensionServiceViewController";

// Platforms of the application registry whose extensions are built for the vendor's handheld
// system (2) or are handheld apps rebuilt for the desktop (6).
bool isHandheldPlatform(std::int64_t platform) { return platform == 6 || platform == 2; }

}  // namespace

void _hz_instantiateViewControllerWithConnectionHandler(const ExtensionPtr& extension,
                                                        _HZExtensionViewController::InstantiationHandler handler) {
    std::weak_ptr<outside::desktop::Extension> weakExtension = extension;
    extension->setRequestInterruptionBlock([weakExtension](const std::string& requestIdentifier) {
        if (auto strong = weakExtension.lock()) strong->cancelExtensionRequest(requestIdentifier);
    });
    // A request for interface carries no input items: the desktop's request host begins it at
    // once, with the connection the extension's program is started with.
    auto host = outside::desktop::ExtensionRequestHost::shared();
    auto begun = host->beginExtensionRequest(extension);
    if (!begun) {
        handler(std::nullopt, nullptr, begun.error());
        return;
    }
    const std::string identifier = begun->identifier;
    auto connection = outside::ipc::Connection::adopt(std::move(begun->hostSocket));
    if (!connection) {
        handler(std::nullopt, nullptr, connection.error());
        extension->cancelExtensionRequest(identifier);
        return;
    }
    auto& c = *connection;
    c->setInvalidationHandler([identifier] {
        std::lock_guard lock(requestsLock());
        requests().erase(identifier);
    });
    std::weak_ptr<outside::desktop::ExtensionRequestHost> weakHost = host;
    auto hostContext = _hz_serveHostSideOfRequest(c, [weakHost, identifier](std::optional<outside::Error> cancelledWith) {
        auto requestHost = weakHost.lock();
        if (!requestHost) return;
        if (cancelledWith) {
            requestHost->requestCancelled(identifier, *cancelledWith);
        } else {
            requestHost->requestCompleted(identifier, {});
        }
    });
    {
        std::lock_guard lock(requestsLock());
        // A connection that closed already has nothing to serve.
        if (!c->isInvalidated()) requests()[identifier] = Request{hostContext, c};
    }

    const std::string serviceBundleIdentifier = extension->identifier() + "." + std::string(kViewServiceSuffix);
    // The extension's record as the application registry has it now (the registry finds
    // records by bundle identifier: plug-ins here carry no separate UUID); the extension's own
    // when the registry does not know it.
    auto registry = outside::desktop::ApplicationRegistry::shared();
    auto record = registry ? registry->recordForBundleIdentifier(extension->identifier()) : std::nullopt;
    const std::int64_t platform = record ? record->platform : extension->record().platform;
    if (isHandheldPlatform(platform)) {
        // This desktop has no generic remote view controller service, which alone shows the
        // views of such extensions: the request stays begun and the handler hears why no view
        // controller came.
        handler(identifier, nullptr,
                outside::Error::withDescription(std::string(HZExtensionErrorDomain), 0,
                                                "This desktop cannot show the interface of an extension built for a handheld system"));
        return;
    }
    HZExtensionRemoteViewController::Parameters parameters{serviceBundleIdentifier, kServiceViewControllerClassName};
    _HZExtensionRemoteViewController::requestViewControllerWithConnection(
        c, std::move(parameters),
        [weakExtension, identifier, handler](std::shared_ptr<HZExtensionRemoteViewController> viewController, std::optional<outside::Error> error) {
            if (weakExtension.expired()) return;
            if (!viewController) return handler(std::nullopt, nullptr, error);
            viewController->serviceProxy()->connectToExtensionContextWithRequestIdentifier(
                identifier, [identifier, handler, viewController, error] { handler(identifier, viewController, error); });
        });
}

std::shared_ptr<_HZCredentialProviderExtensionHostContext> _hz_serveHostSideOfRequest(
    const std::shared_ptr<outside::ipc::Connection>& connection, std::function<void(std::optional<outside::Error> cancelledWith)> ended) {
    auto hostContext = std::make_shared<_HZCredentialProviderExtensionHostContext>();
    connection->setExportedInterface(_HZCredentialProviderExtensionHostContext::auxiliaryHostInterface());
    connection->setExportedObject(hostContextObject(hostContext));
    connection->setRemoteObjectInterface(_HZCredentialProviderExtensionHostContext::auxiliaryVendorInterface());
    connection->setMessageHandler([ended = std::move(ended)](const outside::ipc::Message& message) {
        const Value* end = message.body().find("extensionRequest");
        const std::string* kind = end ? end->asString() : nullptr;
        if (!kind) return;
        if (*kind == "completed") {
            ended(std::nullopt);
        } else if (*kind == "cancelled") {
            const Value* error = message.body().find("error");
            auto cancelled = error ? error->asError() : nullptr;
            ended(cancelled ? *cancelled : outside::Error(std::string(HZExtensionErrorDomain), 0));
        }
    });
    connection->resume();
    return hostContext;
}

std::shared_ptr<HZExtensionRemoteViewController> _hz_remoteViewControllerOnConnection(const std::shared_ptr<outside::ipc::Connection>& connection) {
    auto remote = std::make_shared<HZExtensionRemoteViewController>();
    std::weak_ptr<outside::ipc::Connection> weak = connection;
    remote->windowSlot()->windowIdentifier.observe(weak, [](outside::ipc::Connection& c, const std::uint64_t&, const std::uint64_t& identifier) {
        // A connection that went has no extension left to tell: its request ends as interrupted.
        (void)c.sendMessage(Value(Value::Dictionary{{std::string(HZHostWindowMessageKey), Value(identifier)}}));
    });
    return remote;
}

std::shared_ptr<_HZCredentialProviderExtensionContextProtocol> _hz_extensionProxyOnConnection(std::shared_ptr<outside::ipc::Connection> connection) {
    return std::make_shared<ExtensionContextProxy>(std::move(connection));
}

std::shared_ptr<_HZCredentialProviderExtensionHostContext> _hz_hostContextForRequestIdentifier(const ExtensionPtr&,
                                                                                               const std::string& requestIdentifier) {
    auto request = requestFor(requestIdentifier);
    return request ? request->hostContext : nullptr;
}

std::shared_ptr<_HZCredentialProviderExtensionContextProtocol> _hz_auxiliaryRemoteObjectWithRequestID(const ExtensionPtr& extension,
                                                                                                      const std::string& requestIdentifier) {
    const auto& point = extension ? extension->record().extensionPointIdentifier : std::nullopt;
    if (!point || *point != XJCredentialProviderExtensionPointIdentifier) return nullptr;
    auto request = requestFor(requestIdentifier);
    // The request's context must be a credential provider host context, and its connection's
    // remote object must follow the credential provider extension context protocol.
    if (!request || !request->hostContext || !request->connection) return nullptr;
    const auto protocol = request->connection->remoteObjectInterface();
    if (!protocol || protocol->name() != _HZCredentialProviderExtensionHostContext::auxiliaryVendorInterface()->name()) return nullptr;
    return _hz_extensionProxyOnConnection(request->connection);
}

std::shared_ptr<outside::ipc::Connection> _hz_connectionForRequestIdentifier(const ExtensionPtr&, const std::string& requestIdentifier) {
    auto request = requestFor(requestIdentifier);
    return request ? request->connection : nullptr;
}

void _hz_endProcessForRequestIdentifier(const ExtensionPtr&, const std::string& requestIdentifier) {
    // Killed at once (signal 9): an extension that is ended gets no time to go on working.
    outside::desktop::ExtensionRequestHost::shared()->endProcessForRequest(requestIdentifier, std::chrono::milliseconds::zero());
}

_HZExtensionViewController::Machinery _HZExtensionViewController::Machinery::platform() {
    Machinery machinery;
    machinery.instantiateViewController = _hz_instantiateViewControllerWithConnectionHandler;
    machinery.hostContextForRequest = _hz_hostContextForRequestIdentifier;
    machinery.remoteObjectForRequest = _hz_auxiliaryRemoteObjectWithRequestID;
    machinery.endExtensionProcess = _hz_endProcessForRequestIdentifier;
    return machinery;
}
