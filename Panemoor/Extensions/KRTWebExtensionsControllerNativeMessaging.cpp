// Native messages of web extensions, to the application extensions that contain them.
#include <map>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;
namespace extlog = outside::log;

namespace {

// The deadlines of every extension's recent native messages, by composed identifier: shared by
// every controller of the process, changed on the main queue only.
std::map<std::string, std::vector<outside::Date>>& nativeMessagingActiveContextTracker() {
    static auto* tracker = new std::map<std::string, std::vector<outside::Date>>();
    return *tracker;
}

outside::Error nativeMessagingError() {
    return outside::Error(std::string(KRTWebExtensionNativeMessagingRateLimitErrorDomain), KRTWebExtensionNativeMessagingRateLimitErrorCode);
}

outside::Error unknownExtensionContextError() {
    return outside::Error(outside::desktop::kGeneralErrorDomain, KRTWebExtensionUnknownExtensionContextErrorCode);
}

// The "message" of the first returned item's user information; none without one.
std::optional<Value> replyOfItems(const Value::Array& items) {
    if (items.empty()) return std::nullopt;
    const Value* userInfo = items.front().find("userInfo");
    const Value* message = userInfo ? userInfo->find("message") : nullptr;
    return message ? std::optional(*message) : std::nullopt;
}

}  // namespace

void KRTWebExtensionsController::sendMessageToApplicationWithID(const Value& message, const std::string& /*applicationIdentifier*/,
                                                                const outside::UUID& extensionIdentifier, NativeReplyHandler completion) {
    auto data = webExtensionForExtensionIdentifier(extensionIdentifier);
    if (!data) return completion(std::nullopt, std::nullopt);
    const std::string composed = data->composedIdentifier();
    auto& deadlines = nativeMessagingActiveContextTracker()[composed];
    const auto now = outside::dispatch::wallNow();
    std::erase_if(deadlines, [&](const outside::Date& deadline) { return deadline < now; });
    if (deadlines.size() >= KRTWebExtensionNativeMessagingActiveMessageLimit) {
        lumora_webExtensionsLog().info("Dropping native message from {} due to too many active native messages", {extlog::Priv(composed)});
        return completion(std::nullopt, nativeMessagingError());
    }
    deadlines.push_back(now.addingSeconds(KRTWebExtensionNativeMessagingWindowSeconds));

    KRTExtensionPtr appExtension = data->extension();
    // Data is found through its application extension, so it has one; nothing goes nowhere.
    if (!appExtension) return completion(std::nullopt, std::nullopt);
    if (!nativeRequestIdentifiersToCompletionHandlers_) nativeRequestIdentifiersToCompletionHandlers_.emplace();
    if (!nativeRequestExtensions_) nativeRequestExtensions_.emplace();
    nativeRequestExtensions_->insert(appExtension);

    // The handlers hold the controller and the application extension weakly; each hops to the
    // main queue before it touches the controller.
    const auto weakSelf = std::weak_ptr<KRTWebExtensionsController>(std::static_pointer_cast<KRTWebExtensionsController>(shared_from_this()));
    const std::weak_ptr<outside::desktop::Extension> weakExtension = appExtension;
    auto finish = [weakSelf, weakExtension](const std::string& identifier, std::optional<Value> reply, std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([weakSelf, weakExtension, identifier, reply = std::move(reply), error = std::move(error)] {
            if (auto self = weakSelf.lock()) self->_finishNativeRequest(weakExtension, identifier, reply, error);
        });
    };
    outside::desktop::Extension::RequestCallbacks callbacks;
    callbacks.cancelled = [finish](const std::string& identifier, const outside::Error& error) { finish(identifier, std::nullopt, error); };
    callbacks.interrupted = [finish, weakExtension](const std::string& identifier) {
        finish(identifier, std::nullopt, nativeMessagingError());
        if (auto extension = weakExtension.lock()) extension->cancelExtensionRequest(identifier);
    };
    callbacks.completed = [finish](const std::string& identifier, const Value::Array& items) { finish(identifier, replyOfItems(items), std::nullopt); };
    appExtension->setRequestCallbacks(std::move(callbacks));

    Value::Dictionary userInfo{{"message", message}};
    if (const auto& profile = data->privacyPreservingProfileIdentifier()) userInfo.emplace("profile", Value(profile->uuidString()));
    Value::Array items{Value(Value::Dictionary{{"userInfo", Value(std::move(userInfo))}})};
    _beginExtensionRequest(appExtension, std::move(items),
                           [weakSelf, weakExtension, completion = std::move(completion)](std::optional<std::string> identifier,
                                                                                        std::optional<outside::Error> error) mutable {
                               outside::dispatch::Queue::main()->async([weakSelf, weakExtension, completion = std::move(completion),
                                                                        identifier = std::move(identifier), error = std::move(error)] {
                                   auto self = weakSelf.lock();
                                   auto extension = weakExtension.lock();
                                   if (!self || !extension) return;
                                   if (!identifier) return completion(std::nullopt, error);
                                   (*self->nativeRequestIdentifiersToCompletionHandlers_)[*identifier] = completion;
                                   if (!error) return;
                                   self->_finishNativeRequest(weakExtension, *identifier, std::nullopt, error);
                                   extension->cancelExtensionRequest(*identifier);
                               });
                           });
}

void KRTWebExtensionsController::_finishNativeRequest(const std::weak_ptr<outside::desktop::Extension>& appExtension,
                                                      const std::string& requestIdentifier, std::optional<Value> reply,
                                                      std::optional<outside::Error> error) {
    auto extension = appExtension.lock();
    if (!extension) return;
    if (nativeRequestExtensions_) nativeRequestExtensions_->erase(extension);
    if (!nativeRequestIdentifiersToCompletionHandlers_) return;
    auto stored = nativeRequestIdentifiersToCompletionHandlers_->find(requestIdentifier);
    if (stored == nativeRequestIdentifiersToCompletionHandlers_->end()) return;
    auto completion = std::move(stored->second);
    nativeRequestIdentifiersToCompletionHandlers_->erase(stored);
    completion(std::move(reply), std::move(error));
}

void KRTWebExtensionsController::_beginExtensionRequest(const KRTExtensionPtr& appExtension, Value::Array inputItems, NativeRequestBeginHandler begun) {
    outside::desktop::ExtensionRequestHost::shared()->beginExtensionRequestWithInputItems(appExtension, std::move(inputItems), std::move(begun));
}

void KRTWebExtensionsController::webExtensionControllerSendMessage(outside::webengine::WebExtensionController&, const Value& message,
                                                                   const std::string& applicationIdentifier,
                                                                   const outside::webengine::WebExtensionContextPtr& context, ReplyHandler reply) {
    auto data = KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context);
    if (!data) return reply(std::nullopt, unknownExtensionContextError());
    sendMessageToApplicationWithID(message, applicationIdentifier, data->uniqueIdentifier(), std::move(reply));
}

void KRTWebExtensionsController::webExtensionControllerConnectUsingMessagePort(outside::webengine::WebExtensionController&,
                                                                               const outside::webengine::WebExtensionMessagePortPtr& port,
                                                                               const outside::webengine::WebExtensionContextPtr& context,
                                                                               std::function<void(std::optional<outside::Error>)> completion) {
    auto data = KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context);
    if (!data) return completion(unknownExtensionContextError());
    data->connectUsingMessagePort(port);
    completion(std::nullopt);
}

// MARK: The data's side

void KRTWebExtensionData::messageReceivedFromContainingAppWithName(const std::string& name, const std::optional<Value::Dictionary>& userInfo) {
    auto controller = extensionsController();
    if (!controller || !extension() || !controller->extensionIsEnabled(extension())) return;
    Value::Dictionary message{{"name", Value(name)}};
    if (userInfo) message.emplace("userInfo", Value(*userInfo));
    if (hasFirstNativeMessagePort_ && wevcoreMessagePorts_) {
        for (const auto& port : *wevcoreMessagePorts_) port->sendMessage(Value(message));
        return;
    }
    if (!queuedNativeMessages_) queuedNativeMessages_.emplace();
    queuedNativeMessages_->emplace_back(std::move(message));
}

void KRTWebExtensionData::connectUsingMessagePort(const outside::webengine::WebExtensionMessagePortPtr& port) {
    if (!port) return;
    if (!wevcoreMessagePorts_) wevcoreMessagePorts_.emplace();
    if (queuedNativeMessages_) {
        for (const auto& message : *queuedNativeMessages_) port->sendMessage(message);
        queuedNativeMessages_.reset();
    }
    hasFirstNativeMessagePort_ = true;
    wevcoreMessagePorts_->push_back(port);
    const std::weak_ptr<KRTWebExtensionData> weakSelf = weak_from_this();
    const std::weak_ptr<outside::webengine::WebExtensionMessagePort> weakPort = port;
    port->setMessageHandler([weakSelf, weakPort](const Value& message, std::optional<outside::Error> error) {
        auto self = weakSelf.lock();
        auto connected = weakPort.lock();
        if (!self || !connected || error) return;
        auto controller = self->extensionsController();
        if (!controller) return;
        controller->sendMessageToApplicationWithID(message, connected->applicationIdentifier(), self->uniqueIdentifier(),
                                                   [weakPort](std::optional<Value> reply, std::optional<outside::Error> replyError) {
                                                       auto answered = weakPort.lock();
                                                       // A reply that comes with an error is dropped.
                                                       if (!answered || replyError) return;
                                                       answered->sendMessage(reply.value_or(Value()));
                                                   });
    });
    port->setDisconnectHandler([weakSelf, weakPort](std::optional<outside::Error>) {
        auto self = weakSelf.lock();
        auto gone = weakPort.lock();
        if (!self || !gone || !self->wevcoreMessagePorts_) return;
        std::erase(*self->wevcoreMessagePorts_, gone);
        self->hasFirstNativeMessagePort_ = !self->wevcoreMessagePorts_->empty();
    });
}
