#include "Keystile/RequestPanes/HZCredentialProviderExtensionContext.h"

#include <cstdlib>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/RequestPanes/HZCredentialProviderInterfaces.h"
#include "Keystile/RequestPanes/HZExtensionServiceViewController.h"
#include "Outside/Desktop/ExtensionContextVendor.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Message.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/Transaction.h"

using outside::Value;
using ExtensionContext = HZCredentialProviderExtensionContext;

namespace {

constexpr int kRequestDescriptor = 3;

template <typename T>
std::shared_ptr<const T> object(const outside::ipc::Invocation& invocation, std::size_t index) {
    if (index >= invocation.arguments.size()) return nullptr;
    auto decoded = outside::ipc::unarchiveValue<T>(invocation.arguments[index], invocation.allowedClasses(index));
    return decoded ? std::shared_ptr<const T>(std::move(*decoded)) : nullptr;
}

HZCredentialServiceIdentifierList services(const outside::ipc::Invocation& invocation) {
    HZCredentialServiceIdentifierList out;
    const Value::Array* array = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asArray();
    if (!array) return out;
    for (const auto& element : *array) {
        auto decoded = outside::ipc::unarchiveValue<HZCredentialServiceIdentifier>(element, invocation.allowedClasses(0));
        if (decoded) out.push_back(std::move(*decoded));
    }
    return out;
}

std::shared_ptr<const HZCredentialRequest> request(const outside::ipc::Invocation& invocation) {
    // The three request kinds share the contract; each is decoded as what it is.
    if (auto password = object<HZPasswordCredentialRequest>(invocation, 0)) return password;
    if (auto passkey = object<HZPasskeyCredentialRequest>(invocation, 0)) return passkey;
    return object<HZOneTimeCodeCredentialRequest>(invocation, 0);
}

std::string text(const outside::ipc::Invocation& invocation, std::size_t index) {
    const std::string* s = index < invocation.arguments.size() ? invocation.arguments[index].asString() : nullptr;
    return s ? *s : std::string();
}

outside::Data data(const outside::ipc::Invocation& invocation, std::size_t index) {
    const outside::Data* d = index < invocation.arguments.size() ? invocation.arguments[index].asData() : nullptr;
    return d ? *d : outside::Data();
}

ExtensionContext::Completion replying(const outside::ipc::Invocation& invocation) {
    return [reply = invocation.reply] {
        if (reply) reply({});
    };
}

}  // namespace

std::shared_ptr<ExtensionContext> ExtensionContext::make(std::shared_ptr<outside::ipc::Connection> connection,
                                       std::shared_ptr<HZExtensionPrincipalObject> principalObject) {
    auto context = std::shared_ptr<ExtensionContext>(new ExtensionContext(std::move(connection), std::move(principalObject)));
    if (auto controller = std::dynamic_pointer_cast<HZCredentialProviderViewController>(context->principalObject_)) {
        controller->setExtensionContext(context);
    }
    context->serve();
    return context;
}

outside::Result<std::shared_ptr<ExtensionContext>> ExtensionContext::makeForThisProcess(std::shared_ptr<HZExtensionPrincipalObject> principalObject) {
    auto connection = outside::ipc::Connection::adopt(outside::OwnedFd(::dup(kRequestDescriptor)));
    if (!connection) return connection.error();
    auto context = make(std::move(*connection), std::move(principalObject));
    // The view service finds the request's context by the identifier the host started us with.
    if (const char* identifier = std::getenv(outside::desktop::ExtensionRequestHost::kRequestIdentifierVariable))
        outside::desktop::ExtensionContextVendor::shared().vend(identifier, context);
    return context;
}

void ExtensionContext::serve() {
    std::weak_ptr<ExtensionContext> weak = shared_from_this();
    auto table = std::make_shared<outside::ipc::MethodTable>();
    auto on = [&](const char* selector, std::function<void(ExtensionContext&, outside::ipc::Invocation&)> call) {
        table->on(selector, [weak, call](outside::ipc::Invocation& invocation) {
            if (auto self = weak.lock()) call(*self, invocation);
        });
    };
    on("prepareCredentialListForServiceIdentifiers:completionHandler:",
       [](ExtensionContext& c, auto& i) { c.prepareCredentialListForServiceIdentifiers(services(i), replying(i)); });
    on("prepareOneTimeCodeCredentialListForServiceIdentifiers:completionHandler:",
       [](ExtensionContext& c, auto& i) { c.prepareOneTimeCodeCredentialListForServiceIdentifiers(services(i), replying(i)); });
    on("prepareCredentialListForServiceIdentifiers:requestParameters:completionHandler:", [](ExtensionContext& c, auto& i) {
        c.prepareCredentialListForServiceIdentifiers(services(i), object<HZPasskeyCredentialRequestParameters>(i, 1), replying(i));
    });
    on("provideCredentialWithoutUserInteractionForIdentity:",
       [](ExtensionContext& c, auto& i) { c.provideCredentialWithoutUserInteractionForIdentity(object<HZPasswordCredentialIdentity>(i, 0)); });
    on("provideCredentialWithoutUserInteractionForRequest:",
       [](ExtensionContext& c, auto& i) { c.provideCredentialWithoutUserInteractionForRequest(request(i)); });
    on("prepareInterfaceToProvideCredentialForIdentity:completionHandler:", [](ExtensionContext& c, auto& i) {
        c.prepareInterfaceToProvideCredentialForIdentity(object<HZPasswordCredentialIdentity>(i, 0), replying(i));
    });
    on("prepareInterfaceToProvideCredentialForRequest:completionHandler:",
       [](ExtensionContext& c, auto& i) { c.prepareInterfaceToProvideCredentialForRequest(request(i), replying(i)); });
    on("prepareInterfaceForPasskeyRegistration:completionHandler:",
       [](ExtensionContext& c, auto& i) { c.prepareInterfaceForPasskeyRegistration(object<HZPasskeyCredentialRequest>(i, 0), replying(i)); });
    on("prepareInterfaceForExtensionConfiguration", [](ExtensionContext& c, auto&) { c.prepareInterfaceForExtensionConfiguration(); });
    on("performPasskeyRegistrationWithoutUserInteractionIfPossible:", [](ExtensionContext& c, auto& i) {
        c.performPasskeyRegistrationWithoutUserInteractionIfPossible(std::const_pointer_cast<HZPasskeyCredentialRequest>(object<HZPasskeyCredentialRequest>(i, 0)));
    });
    on("reportPublicKeyCredentialUpdateForRelyingParty:userHandle:newName:",
       [](ExtensionContext& c, auto& i) { c.reportPublicKeyCredentialUpdateForRelyingParty(text(i, 0), data(i, 1), text(i, 2)); });
    on("reportUnknownPublicKeyCredentialForRelyingParty:credentialID:",
       [](ExtensionContext& c, auto& i) { c.reportUnknownPublicKeyCredentialForRelyingParty(text(i, 0), data(i, 1)); });
    on("reportAllAcceptedPublicKeyCredentialsForRelyingParty:userHandle:acceptedCredentialIDs:", [](ExtensionContext& c, auto& i) {
        std::vector<outside::Data> accepted;
        if (const Value::Array* ids = i.arguments.size() > 2 ? i.arguments[2].asArray() : nullptr) {
            for (const auto& id : *ids)
                if (const auto* d = id.asData()) accepted.push_back(*d);
        }
        c.reportAllAcceptedPublicKeyCredentialsForRelyingParty(text(i, 0), data(i, 1), std::move(accepted));
    });
    on("reportUnusedPasswordCredentialForDomain:username:",
       [](ExtensionContext& c, auto& i) { c.reportUnusedPasswordCredentialForDomain(text(i, 0), text(i, 1)); });
    connection_->setMessageHandler([weak](const outside::ipc::Message& message) {
        auto self = weak.lock();
        if (!self) return;
        const outside::Value* window = message.body().find(HZHostWindowMessageKey);
        const auto identifier = window ? window->asUInt64() : std::nullopt;
        if (identifier) return self->hostWindow_.set(*identifier);
        self->answerViewServiceMessage(message);
    });
    connection_->setExportedInterface(auxiliaryVendorInterface());
    connection_->setExportedObject(table);
    connection_->setRemoteObjectInterface(auxiliaryHostInterface());
    connection_->resume();
}

void ExtensionContext::answerViewServiceMessage(const outside::ipc::Message& message) {
    if (!message.expectsReply()) return;
    std::weak_ptr<ExtensionContext> weak = shared_from_this();
    auto answer = [message](outside::Value::Dictionary reply) { (void)message.reply(outside::Value(std::move(reply))); };
    if (const outside::Value* wanted = message.body().find(HZRequestServiceViewControllerMessageKey)) {
        const outside::Value* name = wanted->find("serviceViewControllerClassName");
        const std::string* className = name ? name->asString() : nullptr;
        // The one service view controller class this library has.
        if (!className || *className != "HZExtensionServiceViewController") {
            return answer({{"error", outside::Value(outside::Error::withDescription(std::string(HZExtensionErrorDomain), 0,
                                                                                    "No such service view controller"))}});
        }
        outside::dispatch::Queue::main()->async([weak, answer] {
            if (auto self = weak.lock(); self && !self->serviceViewController_) {
                self->serviceViewController_ = std::make_shared<HZExtensionServiceViewController>();
                self->serviceViewController_->loadView();
            }
            answer({});
        });
        return;
    }
    if (const outside::Value* named = message.body().find(HZConnectToExtensionContextMessageKey)) {
        const std::string* requestIdentifier = named->asString();
        outside::dispatch::Queue::main()->async([weak, answer, requestIdentifier = requestIdentifier ? *requestIdentifier : std::string()] {
            auto self = weak.lock();
            auto controller = self ? self->serviceViewController_ : nullptr;
            if (!controller || requestIdentifier.empty()) return answer({});
            controller->connectToExtensionContextWithRequestIdentifier(requestIdentifier, [answer] { answer({}); });
        });
    }
}

void ExtensionContext::onViewController(std::function<void(HZCredentialProviderViewController&)> call, Completion completion,
                               bool answersWithoutViewController) {
    auto controller = std::dynamic_pointer_cast<HZCredentialProviderViewController>(principalObject_);
    if (!controller && !answersWithoutViewController) return;
    outside::dispatch::Queue::main()->async([controller, call = std::move(call), completion = std::move(completion)] {
        if (controller) call(*controller);
        if (!completion) return;
        // Answered once what the view controller drew is on screen.
        if (controller) {
            outside::ui::Transaction::addPostCommitHandler(completion);
        } else {
            completion();
        }
    });
}

void ExtensionContext::prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList s, Completion completion) {
    onViewController([s](auto& vc) { vc.prepareCredentialListForServiceIdentifiers(s); }, std::move(completion), true);
}

void ExtensionContext::prepareOneTimeCodeCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList s, Completion completion) {
    onViewController([s](auto& vc) { vc.prepareOneTimeCodeCredentialListForServiceIdentifiers(s); }, std::move(completion), true);
}

void ExtensionContext::prepareCredentialListForServiceIdentifiers(HZCredentialServiceIdentifierList s,
                                                         std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters,
                                                         Completion completion) {
    onViewController([s, parameters](auto& vc) { vc.prepareCredentialListForServiceIdentifiers(s, parameters); }, std::move(completion), true);
}

void ExtensionContext::provideCredentialWithoutUserInteractionForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity> identity) {
    provideCredentialWithoutUserInteractionForRequest(std::make_shared<HZPasswordCredentialRequest>(std::move(identity)));
}

void ExtensionContext::provideCredentialWithoutUserInteractionForRequest(std::shared_ptr<const HZCredentialRequest> r) {
    onViewController([r](auto& vc) { vc.provideCredentialWithoutUserInteractionForRequest(r); });
}

void ExtensionContext::prepareInterfaceToProvideCredentialForIdentity(std::shared_ptr<const HZPasswordCredentialIdentity> identity,
                                                             Completion completion) {
    prepareInterfaceToProvideCredentialForRequest(std::make_shared<HZPasswordCredentialRequest>(std::move(identity)), std::move(completion));
}

void ExtensionContext::prepareInterfaceToProvideCredentialForRequest(std::shared_ptr<const HZCredentialRequest> r, Completion completion) {
    onViewController([r](auto& vc) { vc.prepareInterfaceToProvideCredentialForRequest(r); }, std::move(completion), true);
}

void ExtensionContext::prepareInterfaceForPasskeyRegistration(std::shared_ptr<const HZCredentialRequest> r, Completion completion) {
    onViewController([r](auto& vc) { vc.prepareInterfaceForPasskeyRegistration(r); }, std::move(completion), true);
}

void ExtensionContext::prepareInterfaceForExtensionConfiguration() {
    onViewController([](auto& vc) { vc.prepareInterfaceForExtensionConfiguration(); });
}

void ExtensionContext::performPasskeyRegistrationWithoutUserInteractionIfPossible(std::shared_ptr<const HZPasskeyCredentialRequest> r) {
    if (!std::dynamic_pointer_cast<HZCredentialProviderViewController>(principalObject_)) {
        const auto& log = KRTOSLogAuthorization();
        if (outside::log::isEnabled(log, outside::log::Level::Error))
            log.error("Found principal object of unexpected class {}",
                      {outside::log::Pub(principalObject_ ? principalObject_->className() : std::string("(null)"))});
        return;
    }
    onViewController([r](auto& vc) { vc.performPasskeyRegistrationWithoutUserInteractionIfPossible(r); });
}

void ExtensionContext::reportPublicKeyCredentialUpdateForRelyingParty(std::string rp, outside::Data handle, std::string name) {
    onViewController([=](auto& vc) { vc.reportPublicKeyCredentialUpdateForRelyingParty(rp, handle, name); });
}

void ExtensionContext::reportUnknownPublicKeyCredentialForRelyingParty(std::string rp, outside::Data id) {
    onViewController([=](auto& vc) { vc.reportUnknownPublicKeyCredentialForRelyingParty(rp, id); });
}

void ExtensionContext::reportAllAcceptedPublicKeyCredentialsForRelyingParty(std::string rp, outside::Data handle, std::vector<outside::Data> accepted) {
    onViewController([=](auto& vc) { vc.reportAllAcceptedPublicKeyCredentialsForRelyingParty(rp, handle, accepted); });
}

void ExtensionContext::reportUnusedPasswordCredentialForDomain(std::string domain, std::string username) {
    onViewController([=](auto& vc) { vc.reportUnusedPasswordCredentialForDomain(domain, username); });
}

void ExtensionContext::endRequest(std::optional<outside::Error> cancelledWith) {
    Value::Dictionary message{{"extensionRequest", Value(cancelledWith ? "cancelled" : "completed")}};
    if (cancelledWith) message.emplace("error", Value(*cancelledWith));
    [[maybe_unused]] auto sent = connection_->sendMessage(Value(std::move(message)));
}

void ExtensionContext::complete(const char* selector, Value argument, CompletionHandler completionHandler) {
    auto self = shared_from_this();
    auto handler = std::make_shared<CompletionHandler>(std::move(completionHandler));
    connection_
        ->remoteObjectProxyWithErrorHandler([self, handler](const outside::Error& error) {
            self->endRequest(error);
            if (*handler) (*handler)(true);
        })
        .call(selector, {std::move(argument)}, [self, handler](Value::Array) {
            self->endRequest(std::nullopt);
            if (*handler) (*handler)(false);
        });
}

namespace {

Value archived(const outside::SecureCoding* credential) {
    if (!credential) return Value();
    auto value = outside::ipc::archiveArgument(*credential);
    return value ? std::move(*value) : Value();
}

}  // namespace

void ExtensionContext::completeRequestWithSelectedCredential(std::shared_ptr<const HZPasswordCredential> credential, CompletionHandler handler) {
    complete("prepareToCompleteRequestWithSelectedCredential:completion:", archived(credential.get()), std::move(handler));
}

void ExtensionContext::completeAssertionRequestWithSelectedPasskeyCredential(std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                    CompletionHandler handler) {
    complete("prepareToCompleteAssertionRequestWithSelectedPasskeyCredential:completion:", archived(credential.get()), std::move(handler));
}

void ExtensionContext::completeRegistrationRequestWithSelectedPasskeyCredential(std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
                                                                       CompletionHandler handler) {
    complete("prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential:completion:", archived(credential.get()), std::move(handler));
}

void ExtensionContext::completeOneTimeCodeRequestWithSelectedCredential(std::shared_ptr<const HZOneTimeCodeCredential> credential,
                                                               CompletionHandler handler) {
    complete("prepareToCompleteOneTimeCodeRequestWithSelectedCredential:completion:", archived(credential.get()), std::move(handler));
}

void ExtensionContext::cancelRequestWithError(outside::Error error) {
    auto self = shared_from_this();
    connection_->remoteObjectProxyWithErrorHandler([self](const outside::Error& connectionError) { self->endRequest(connectionError); })
        .call("prepareToCancelRequestWithError:completion:", {Value(error)}, [self, error](Value::Array) { self->endRequest(error); });
}

void ExtensionContext::completeExtensionConfigurationRequest() {
    auto self = shared_from_this();
    connection_->remoteObjectProxyWithErrorHandler([self](const outside::Error& connectionError) { self->endRequest(connectionError); })
        .call("prepareToCompleteExtensionConfigurationRequestWithCompletion:", {}, [self](Value::Array) { self->endRequest(std::nullopt); });
}
