/*
 * Carries AutoFill requests to the agent's service over one connection, and converts arguments and
 * replies between C++ types and IPC values. Arguments travel by position, so an absent optional is
 * sent as a null value and not left out. Connection errors are not passed on: callers receive the
 * same empty list, none or false that an unusable reply gives. The three lookups of request
 * parameters share one helper, and the sign-in event's dictionary form is defined at the end.
 */
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"

using outside::Value;

const std::shared_ptr<const outside::ipc::Interface>& KRTKeyminderAutoFillProtocol() {
    // Made on first use and shared by later proxies. Each method is listed with its argument
    // count, completion excluded, and whether it is answered. The calls below must pass the same
    // selector and number of values: didFillCredentialForUsername sends seven and expects no
    // reply.
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make("KRTKeyminderAutoFillProtocol");
        p->addMethod("getAutoFillPasskeysForApplicationIdentifier:frameIdentifier:completionHandler:", 2, true)
            .addMethod("userSelectedAutoFillPasskey:authenticatedContext:savedAccountContext:completionHandler:", 3, true)
            .addMethod("didFillCredentialForUsername:password:serviceIdentifierType:serviceIdentifier:providerApplicationBundleIdentifier:"
                       "providerExtensionBundleIdentifier:hostApplicationBundleIdentifier:",
                       7, false)
            .addMethod("getIsPasskeyAssertionRequestRunningForWebFrameIdentifier:orApplicationIdentifier:completionHandler:", 2, true)
            .addMethod("signInEventForAutoFillOfUsername:password:serviceIdentifierType:serviceIdentifier:hostApplicationBundleIdentifier:"
                       "completionHandler:",
                       5, true)
            .addMethod("getPasskeyAssertionRequestParametersForWebFrameIdentifier:completionHandler:", 1, true)
            .addMethod("getPasskeyAssertionRequestParametersForApplicationIdentifier:completionHandler:", 1, true)
            .addMethod("getPasskeyAssertionRequestParametersForCABLEWithCompletionHandler:", 0, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

KRTKeyminderProxy::KRTKeyminderProxy() : KRTKeyminderProxy(std::string(KRTKeyminderAutoFillServiceName)) {}

KRTKeyminderProxy::KRTKeyminderProxy(std::string serviceName) : connection_(outside::ipc::Connection::makeForService(std::move(serviceName))) {
    // The interface must be in place before resume() lets the connection start working.
    connection_->setRemoteObjectInterface(KRTKeyminderAutoFillProtocol());
    connection_->resume();
}

// Ends the connection with the proxy. The callbacks capture the completion and not this object, so
// they do not depend on its lifetime.
KRTKeyminderProxy::~KRTKeyminderProxy() { connection_->invalidate(); }

void KRTKeyminderProxy::getAutoFillPasskeysForApplicationIdentifier(const std::optional<std::string>& applicationIdentifier,
                                                                     const std::optional<KRTGlobalFrameIdentifier>& frame,
                                                                     PasskeysCompletion completion) {
    // Both the error handler and the reply handler need the completion, so they share ownership of
    // it.
    auto shared = std::make_shared<PasskeysCompletion>(std::move(completion));
    // An unreachable service looks like one without passkeys: the list is empty and the second
    // result is none.
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error&) { (*shared)({}, std::nullopt); })
        .call("getAutoFillPasskeysForApplicationIdentifier:frameIdentifier:completionHandler:",
              {applicationIdentifier ? Value(*applicationIdentifier) : Value(), frame ? frame->encoded() : Value()},
              [shared](Value::Array reply) {
                  std::vector<KRTAutoFillPasskey> passkeys;
                  if (!reply.empty() && reply[0].asArray()) {
                      for (const auto& v : *reply[0].asArray()) {
                          // An entry that does not decode is skipped without failing the rest, so
                          // three entries with one unreadable give two passkeys, in their original
                          // order.
                          if (auto p = KRTAutoFillPasskey::decode(v)) passkeys.push_back(std::move(*p));
                      }
                  }
                  std::optional<Value> nearby;
                  // A null second value counts as none, so a caller that finds a value set knows
                  // it is not null.
                  if (reply.size() > 1 && !reply[1].isNull()) nearby = reply[1];
                  (*shared)(std::move(passkeys), std::move(nearby));
              });
}

void KRTKeyminderProxy::userSelectedAutoFillPasskey(const KRTAutoFillPasskey& passkey, const Value& authenticatedContext,
                                                    const std::string& savedAccountContextName, std::function<void(bool)> completion) {
    // An empty completion is allowed here. The wrapper is tested before each call, because calling
    // an empty std::function throws.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error&) {
        if (*shared) (*shared)(false);
    }).call("userSelectedAutoFillPasskey:authenticatedContext:savedAccountContext:completionHandler:",
            {passkey.encoded(), authenticatedContext, Value(savedAccountContextName)}, [shared](Value::Array reply) {
                // Success needs a true boolean in first position; an empty reply, another type and
                // a false all answer false.
                if (*shared) (*shared)(!reply.empty() && reply[0].asBool().value_or(false));
            });
}

void KRTKeyminderProxy::didFillCredentialForUsername(const std::string& username, const std::optional<std::string>& password,
                                                     std::int64_t serviceIdentifierType, const std::string& serviceIdentifier,
                                                     const std::string& providerApplicationBundleIdentifier,
                                                     const std::string& providerExtensionBundleIdentifier,
                                                     const std::optional<std::string>& hostApplicationBundleIdentifier) {
    // A notification only: the error handler does nothing, so a failed delivery goes unnoticed by
    // the caller. The optional password and host application still fill their places with null,
    // which keeps the seven arguments aligned with the selector.
    connection_->remoteObjectProxyWithErrorHandler([](const outside::Error&) {})
        .call("didFillCredentialForUsername:password:serviceIdentifierType:serviceIdentifier:providerApplicationBundleIdentifier:"
              "providerExtensionBundleIdentifier:hostApplicationBundleIdentifier:",
              {Value(username), password ? Value(*password) : Value(), Value(serviceIdentifierType), Value(serviceIdentifier),
               Value(providerApplicationBundleIdentifier), Value(providerExtensionBundleIdentifier),
               hostApplicationBundleIdentifier ? Value(*hostApplicationBundleIdentifier) : Value()});
}

void KRTKeyminderProxy::getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(const std::optional<std::string>& webFrameIdentifier,
                                                                                 const std::optional<std::string>& applicationIdentifier,
                                                                                 std::function<void(bool)> completion) {
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
    // False covers both "not running" and "could not ask", so a caller must not read it as proof
    // that the service is reachable.
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error&) { (*shared)(false); })
        .call("getIsPasskeyAssertionRequestRunningForWebFrameIdentifier:orApplicationIdentifier:completionHandler:",
              {webFrameIdentifier ? Value(*webFrameIdentifier) : Value(), applicationIdentifier ? Value(*applicationIdentifier) : Value()},
              [shared](Value::Array reply) { (*shared)(!reply.empty() && reply[0].asBool().value_or(false)); });
}

void KRTKeyminderProxy::signInEventForAutoFillOfUsername(const std::string& username, const std::string& password,
                                                         std::int64_t serviceIdentifierType, const std::string& serviceIdentifier,
                                                         const std::string& hostApplicationBundleIdentifier,
                                                         std::function<void(std::optional<KRTVorerodiDignInEvent>)> completion) {
    auto shared = std::make_shared<std::function<void(std::optional<KRTVorerodiDignInEvent>)>>(std::move(completion));
    // None stands for a failed connection, an empty reply and a first value that decode() refuses
    // alike.
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error&) { (*shared)(std::nullopt); })
        .call("signInEventForAutoFillOfUsername:password:serviceIdentifierType:serviceIdentifier:hostApplicationBundleIdentifier:"
              "completionHandler:",
              {Value(username), Value(password), Value(serviceIdentifierType), Value(serviceIdentifier), Value(hostApplicationBundleIdentifier)},
              [shared](Value::Array reply) { (*shared)(reply.empty() ? std::nullopt : KRTVorerodiDignInEvent::decode(reply[0])); });
}

// Common path of the three parameter lookups, which differ only in selector and arguments. The
// selector must be registered in the interface with as many arguments as the array holds. The
// object is passed on still encoded, so decoding it is left to the caller.
void KRTKeyminderProxy::requestParameters(const char* selector, Value::Array arguments, RequestParametersCompletion completion) {
    auto shared = std::make_shared<RequestParametersCompletion>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error&) { (*shared)(std::nullopt); })
        .call(selector, std::move(arguments), [shared](Value::Array reply) {
            // Only an archive is a parameters object; anything else is none.
            if (reply.empty() || !reply[0].asData()) return (*shared)(std::nullopt);
            (*shared)(std::move(reply[0]));
        });
}

void KRTKeyminderProxy::getPasskeyAssertionRequestParametersForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame,
                                                                                  RequestParametersCompletion completion) {
    // The frame is sent in its encoded form, as in the passkey lookup above.
    requestParameters("getPasskeyAssertionRequestParametersForWebFrameIdentifier:completionHandler:", {frame.encoded()}, std::move(completion));
}

void KRTKeyminderProxy::getPasskeyAssertionRequestParametersForApplicationIdentifier(const std::string& applicationIdentifier,
                                                                                     RequestParametersCompletion completion) {
    requestParameters("getPasskeyAssertionRequestParametersForApplicationIdentifier:completionHandler:", {Value(applicationIdentifier)},
                      std::move(completion));
}

// Takes no arguments, matching the count of 0 registered for this selector.
void KRTKeyminderProxy::getPasskeyAssertionRequestParametersForCABLE(RequestParametersCompletion completion) {
    requestParameters("getPasskeyAssertionRequestParametersForCABLEWithCompletionHandler:", {}, std::move(completion));
}

// Writes the dictionary that decode() reads, so the key strings of the two must change together.
Value KRTVorerodiDignInEvent::encoded() const {
    Value::Dictionary d{{"providerApplicationBundleIdentifier", Value(providerApplicationBundleIdentifier)}};
    // Without an extension the key is left out altogether, which decode() reads back as none.
    if (providerExtensionBundleIdentifier) d["providerExtensionBundleIdentifier"] = Value(*providerExtensionBundleIdentifier);
    return Value(std::move(d));
}

std::optional<KRTVorerodiDignInEvent> KRTVorerodiDignInEvent::decode(const Value& value) {
    const Value* app = value.find("providerApplicationBundleIdentifier");
    // The application identifier is required: when it is missing, not a string or empty, there is
    // no event at all.
    if (!app || !app->asString() || app->asString()->empty()) return std::nullopt;
    KRTVorerodiDignInEvent event{*app->asString(), std::nullopt};
    // The extension is optional, so a missing or non-string value leaves it unset and the event is
    // still returned. An empty string is kept as it is, unlike for the application.
    if (const Value* extension = value.find("providerExtensionBundleIdentifier"); extension && extension->asString())
        event.providerExtensionBundleIdentifier = *extension->asString();
    return event;
}
