/*
 * Serves AutoFill clients over IPC: it lists the passkeys that running requests offer, passes a
 * picked passkey to whoever runs the request, and answers questions about running requests and
 * recent fills. Each connection is checked for an entitlement once, when it arrives, and then gets
 * a method table whose handlers hold their own shared references to the managers and the sign-in
 * event collector. Offers are gathered from the managers in a chain of callbacks, and a pick is
 * routed by asking the managers in turn who knows the operation. Fill reports and event lookups
 * meet in the one collector shared by the connections.
 */
#include "Keyminder/PinhallowAgent/HZAgentAutoFillListener.h"

#include <charconv>

#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"

using outside::Value;
using outside::ipc::Invocation;

namespace {

const outside::log::Handle& autoFillLog() {
    static const outside::log::Handle log("com.zantic.Pinhallow", "autofill");
    return log;
}

// The dictionary form used for the replies to kOffersSelector; the client protocol's offers go out
// through encoded() instead. A missing custom title is sent as a null value, so the key is present
// either way.
Value offerValue(const KRTAutoFillPasskey& offer) {
    Value::Dictionary d;
    d["username"] = Value(offer.username);
    d["customTitle"] = offer.customTitle ? Value(*offer.customTitle) : Value();
    d["relyingPartyIdentifier"] = Value(offer.relyingPartyIdentifier);
    d["credentialID"] = Value(offer.identifier.credentialID);
    d["groupID"] = Value(offer.identifier.groupID);
    d["operationUUID"] = Value(offer.operationUUID.uuidString());
    d["shouldRequireUserVerification"] = Value(offer.shouldRequireUserVerification);
    d["requestUsedNonEmptyAllowList"] = Value(offer.requestUsedNonEmptyAllowList);
    return Value(std::move(d));
}

// "<page>.<frame>", both decimal; nothing for any other text.
std::optional<HZGlobalFrameIdentifier> frameFromText(const std::string& text) {
    const auto dot = text.find('.');
    // Rejects a missing dot and an empty half: "12.7" gives page 12 and frame 7, while "127", ".7"
    // and "12." give nothing.
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole half must be consumed, so "1.2.3" fails: its frame half "2.3" stops at the
        // dot. Signs, spaces and numbers beyond 64 bits fail too.
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    const std::string_view all(text);
    auto page = number(all.substr(0, dot));
    auto frame = number(all.substr(dot + 1));
    if (!page || !frame) return std::nullopt;
    return HZGlobalFrameIdentifier{*page, *frame};
}

// A frame as the client encodes it ({"webPageID", "frameID"}); nothing for anything else.
std::optional<HZGlobalFrameIdentifier> frameFromValue(const Value& value) {
    const Value* page = value.find("webPageID");
    const Value* frame = value.find("frameID");
    auto pageID = page != nullptr ? page->asUInt64() : std::nullopt;
    auto frameID = frame != nullptr ? frame->asUInt64() : std::nullopt;
    // Both numbers are needed; a value with a page but no frame counts as no frame at all.
    if (!pageID || !frameID) return std::nullopt;
    return HZGlobalFrameIdentifier{*pageID, *frameID};
}

using Manager = std::shared_ptr<HZWebAuthenticationManagerInterface>;
using CredentialManager = std::shared_ptr<HZPublicKeyCredentialManagerInterface>;
using Offers = HZWebAuthenticationManagerInterface::AutoFillOffers;

// The managers the listener serves.
struct Managers {
    // Must be set, as it is called without a check. The other two may be null and are then passed
    // over.
    Manager manager;
    Manager testManager;
    CredentialManager credentialManager;
};

// The offers of the manager's running operations, then the test manager's, then those of the
// credential manager's running assertion of the frame or (without one) the application; the
// nearby-device options are the first any of them gives.
void offersOfAll(const Managers& managers, std::string app, std::optional<HZGlobalFrameIdentifier> frame, std::optional<outside::URL> url,
                 std::function<void(Offers)> completion) {
    // Defined first but run last, once the web authentication managers have answered. It captures
    // copies because those answers come through callbacks that may outlast this call.
    auto addCredentialManagers = [credentialManager = managers.credentialManager, app, frame, url, completion](Offers offers) {
        if (credentialManager) {
            // A given frame decides alone: when no operation is found for it, the application is
            // not tried instead.
            const auto operation = frame ? credentialManager->autoFillOperationUUIDForWebFrameIdentifier(frame)
                                         : credentialManager->autoFillOperationUUIDForApplicationIdentifier(app);
            if (operation) {
                auto more = credentialManager->autoFillPasskeysForOperationUUID(*operation, url);
                offers.first.insert(offers.first.end(), std::make_move_iterator(more.first.begin()), std::make_move_iterator(more.first.end()));
                // Options from an earlier source are kept. If the manager brings 2 offers without
                // options, the test manager 1 with options and the credential manager 3 with
                // options, the result is 6 offers and the test manager's options.
                if (!offers.second) offers.second = std::move(more.second);
            }
        }
        completion(std::move(offers));
    };
    // The frame is not passed here: these managers are asked by application and page alone.
    managers.manager->autoFillPasskeysForRunningOperation(app, url, [testManager = managers.testManager, app, url, addCredentialManagers](Offers answer) {
        if (!testManager) return addCredentialManagers(std::move(answer));
        // The lambda is mutable so that the first answer, which it owns, can be extended and moved
        // onward.
        testManager->autoFillPasskeysForRunningOperation(app, url, [answer = std::move(answer), addCredentialManagers](Offers more) mutable {
            answer.first.insert(answer.first.end(), std::make_move_iterator(more.first.begin()), std::make_move_iterator(more.first.end()));
            if (!answer.second) answer.second = std::move(more.second);
            addCredentialManagers(std::move(answer));
        });
    });
}

// Hands a pick to whoever runs `operation`: the test manager or the manager when it knows it,
// else the credential manager when it runs it, else the manager (which answers an unknown
// operation by doing nothing).
void pickBy(const Managers& managers, const KRTPublicKeyCredentialIdentifier& identifier, const outside::UUID& operation,
            std::function<void()> done) {
    // The last two steps of the routing, shared by the path without a test manager and the one
    // where it does not know the operation.
    auto toCredentialManagerOrManager = [managers, identifier, operation, done] {
        if (managers.credentialManager && managers.credentialManager->hasOperationWithUUID(operation)) {
            managers.credentialManager->assertUsingAutoFillPasskeyWithIdentifier(identifier, nullptr, nullptr, operation);
            // The credential manager's call takes no completion, so done() follows at once and
            // says that the pick was handed over, not that the assertion has ended. The web
            // authentication managers are given done to call themselves.
            return done();
        }
        managers.manager->performAssertionUsingAutoFillPasskey(identifier, operation, nullptr, nullptr, done);
    };
    // Each step waits for the previous manager's answer, so exactly one manager receives the pick.
    // An operation known to both web authentication managers goes to the main one.
    managers.manager->hasOperation(operation, [managers, identifier, operation, done, toCredentialManagerOrManager](bool known) {
        if (known) return managers.manager->performAssertionUsingAutoFillPasskey(identifier, operation, nullptr, nullptr, done);
        if (!managers.testManager) return toCredentialManagerOrManager();
        managers.testManager->hasOperation(operation, [managers, identifier, operation, done, toCredentialManagerOrManager](bool test) {
            if (test) return managers.testManager->performAssertionUsingAutoFillPasskey(identifier, operation, nullptr, nullptr, done);
            toCredentialManagerOrManager();
        });
    });
}

}  // namespace

// A missing collector is replaced by a fresh one, so the fill and event handlers can use it
// without a null check. The resolver set here names a caller by its executable path and its
// connection's entitlements.
HZAgentAutoFillListener::HZAgentAutoFillListener(std::shared_ptr<HZPublicKeyCredentialManagerInterface> publicKeyCredentialManager,
                                                 std::shared_ptr<SignInEventCollector> signInEventCollector,
                                                 std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager,
                                                 std::shared_ptr<HZWebAuthenticationManagerInterface> testWebAuthenticationManager)
    : publicKeyCredentialManager_(std::move(publicKeyCredentialManager)),
      manager_(std::move(webAuthenticationManager)),
      testManager_(std::move(testWebAuthenticationManager)),
      resolver_([](const outside::ipc::Connection& connection) -> outside::Result<JWXAgentListener::PeerIdentity> {
          auto token = connection.auditToken();
          if (!token) return outside::Error::withDescription("com.zantic.Pinhallow.AutoFill", 1, "The caller is unknown.");
          auto path = token->executablePath();
          // A caller whose executable cannot be read has no identity, and
          // shouldAcceptNewConnection() refuses it.
          if (!path) return path.error();
          return JWXAgentListener::PeerIdentity{path->string(), connection.entitlements()};
      }),
      signInEvents_(signInEventCollector ? std::move(signInEventCollector) : std::make_shared<SignInEventCollector>()) {
}

HZAgentAutoFillListener::~HZAgentAutoFillListener() { stop(); }

std::shared_ptr<const outside::ipc::Interface> HZAgentAutoFillListener::autoFillInterface() {
    // Built on first use and shared by all connections. The counts 2 and 3 match the arguments
    // that the offers and pick handlers read; the client protocol's own methods are adopted into
    // the same interface, so one connection serves both sets.
    static const std::shared_ptr<const outside::ipc::Interface> interface = [] {
        auto i = outside::ipc::Interface::make("HZAgentAutoFillProtocol");
        i->addMethod(std::string(kOffersSelector), 2, true);
        i->addMethod(std::string(kPickSelector), 3, true);
        i->adopt(*KRTKeyminderAutoFillProtocol());
        return i;
    }();
    return interface;
}

outside::Status HZAgentAutoFillListener::start(std::string serviceName) {
    // The IPC listener gets a weak reference, so it does not keep this object alive. The object
    // must already be owned by a shared_ptr, otherwise the reference is empty.
    auto made = outside::ipc::Listener::startForService(std::move(serviceName), weak_from_this());
    if (!made) return made.error();
    // Stored only on success; a failed start leaves listener_ as it was.
    listener_ = *made;
    return {};
}

void HZAgentAutoFillListener::stop() {
    // The reset below makes a second stop() do nothing, so an explicit stop may be followed by the
    // destructor's.
    if (listener_) listener_->invalidate();
    listener_.reset();
}

// Decides on the caller first and builds the handlers only for an accepted one. No handler
// captures this object: each copies the shared pointers it needs, so a connection can go on being
// served after the listener is gone.
bool HZAgentAutoFillListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    auto identity = resolver_(*connection);
    // An unresolved identity and a missing entitlement end the same way: a log entry and a
    // refusal.
    if (!identity || !identity->entitlements.boolValue(JWXCredentialRequestContext::kProxiedRequestsEntitlement)) {
        autoFillLog().fault("Refusing an AutoFill connection from a caller without the entitlement", {});
        return false;
    }
    const Managers managers{manager_, testManager_, publicKeyCredentialManager_};
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(kOffersSelector), [managers](Invocation& invocation) {
        const std::string* app = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        const std::string* page = invocation.arguments.size() > 1 ? invocation.arguments[1].asString() : nullptr;
        // Each early return in this handler still replies, here with an empty list, so the caller
        // is not left waiting.
        if (app == nullptr) return invocation.reply({Value(Value::Array{})});
        // An absent page and an unreadable one both leave url empty, and the next test tells them
        // apart. Without a page the offers are asked for by application alone, while text that
        // does not parse gets an empty list.
        std::optional<outside::URL> url = page != nullptr ? outside::URL::parse(*page) : std::nullopt;
        // A page that does not parse matches no origin.
        if (page != nullptr && !url) return invocation.reply({Value(Value::Array{})});
        // No frame is known in this call, so the credential manager is searched by application.
        // The reply carries the offers but not the nearby-device options.
        offersOfAll(managers, *app, std::nullopt, url, [reply = invocation.reply](Offers offers) {
            Value::Array values;
            for (const auto& offer : offers.first) values.push_back(offerValue(offer));
            reply({Value(std::move(values))});
        });
    });
    table->on(std::string(kPickSelector), [managers](Invocation& invocation) {
        const auto& a = invocation.arguments;
        // Exactly three arguments are required before any is read: credential ID, group and
        // operation UUID.
        const std::string* credentialID = a.size() == 3 ? a[0].asString() : nullptr;
        const std::string* group = a.size() == 3 ? a[1].asString() : nullptr;
        const std::string* uuidText = a.size() == 3 ? a[2].asString() : nullptr;
        auto uuid = uuidText != nullptr ? outside::UUID::fromString(*uuidText) : std::nullopt;
        // A malformed pick gets the same empty reply as one that was handed on, so the caller
        // cannot tell them apart.
        if (credentialID == nullptr || group == nullptr || !uuid) return invocation.reply({});
        KRTPublicKeyCredentialIdentifier identifier{*credentialID, *group};
        pickBy(managers, identifier, *uuid, [reply = invocation.reply] { reply({}); });
    });
    // The client protocol's form of the offers request. Its reply has two values, of which the
    // second is null on both paths here.
    table->on(std::string(kClientOffersSelector), [managers](Invocation& invocation) {
        const auto& a = invocation.arguments;
        const std::string* app = a.empty() ? nullptr : a[0].asString();
        if (app == nullptr) return invocation.reply({Value(Value::Array{}), Value()});
        // The frame, when given, finds the credential manager's request of that frame.
        const auto frame = a.size() > 1 ? frameFromValue(a[1]) : std::nullopt;
        offersOfAll(managers, *app, frame, std::nullopt, [reply = invocation.reply](Offers offers) {
            Value::Array values;
            for (const auto& offer : offers.first) values.push_back(offer.encoded());
            reply({Value(std::move(values)), Value()});
        });
    });
    table->on(std::string(kClientPickSelector), [managers](Invocation& invocation) {
        // The passkey comes back in the form the client was offered, carrying both its identifier
        // and the operation it belongs to, so no other argument is needed.
        auto passkey = invocation.arguments.empty() ? std::nullopt : KRTAutoFillPasskey::decode(invocation.arguments[0]);
        if (!passkey) return invocation.reply({Value(false)});
        // True means the pick was passed to a manager and done was called, not that the operation
        // was known or the sign-in succeeded. False means the argument did not decode.
        pickBy(managers, passkey->identifier, passkey->operationUUID, [reply = invocation.reply] { reply({Value(true)}); });
    });
    table->on(std::string(kClientDidFillSelector), [events = signInEvents_](Invocation& invocation) {
        const auto& a = invocation.arguments;
        // The key must be accepted before the arguments at 4 and 5 are read by index; without it,
        // app stays null and the report is dropped. This handler sends no reply on either path.
        auto key = events->keyOf(a, 7, 6);
        const std::string* app = key ? a[4].asString() : nullptr;
        if (app == nullptr || app->empty()) {
            autoFillLog().error("Ignoring a fill report that names no provider", {});
            return;
        }
        std::optional<std::string> extension;
        // An empty extension name counts as none, so the event does not record an empty string as
        // an extension.
        if (const auto* e = a[5].asString(); e != nullptr && !e->empty()) extension = *e;
        // The collector takes the event under the key made from the report's own arguments, which
        // is how the lookup handler below finds it again.
        events->record(std::move(*key), KRTVorerodiDignInEvent{*app, std::move(extension)});
    });
    table->on(std::string(kClientSignInEventSelector), [events = signInEvents_](Invocation& invocation) {
        auto key = events->keyOf(invocation.arguments, 5, 4);
        // Finds what a fill report recorded, even one from another connection, since they share
        // the collector. A key that cannot be made and a key without an event both give a null
        // reply.
        auto event = key ? events->find(*key) : std::nullopt;
        invocation.reply({event ? event->encoded() : Value()});
    });
    // The probe is copied when the connection is accepted, so setting another one later does not
    // change the connections already open.
    table->on(std::string(kClientPasskeyRequestRunningSelector), [probe = probe_, credentialManager = publicKeyCredentialManager_](Invocation& invocation) {
        const auto& a = invocation.arguments;
        const std::string* frameText = !a.empty() ? a[0].asString() : nullptr;
        const std::string* app = a.size() > 1 ? a[1].asString() : nullptr;
        std::optional<HZGlobalFrameIdentifier> frame;
        // With no frame text the question concerns the application alone. Text that is present but
        // unreadable is answered with false instead of being widened to the application.
        if (frameText != nullptr) {
            frame = frameFromText(*frameText);
            // A frame the agent cannot read runs no request of its.
            if (!frame) return invocation.reply({Value(false)});
        }
        const std::optional<std::string> application = app != nullptr ? std::optional<std::string>(*app) : std::nullopt;
        // A probe, when set, answers in place of the credential manager, so that one may then be
        // null. With neither, no request is reported as running.
        if (probe) return invocation.reply({Value(probe(frame, application))});
        if (!credentialManager) return invocation.reply({Value(false)});
        credentialManager->getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(
            frame, application, [reply = invocation.reply](bool running) { reply({Value(running)}); });
    });
    // The request parameters for a provider extension: the credential manager's answer as it
    // archived it, or null.
    auto answerParameters = [](outside::ipc::ReplyBlock reply) {
        // Turns a reply block into the completion that the three parameter handlers below pass on.
        // The block is moved into the returned closure, so it remains usable after the handler has
        // returned.
        return [reply = std::move(reply)](std::optional<Value> archived) { reply({archived ? std::move(*archived) : Value()}); };
    };
    table->on(std::string(kClientFrameRequestParametersSelector), [credentialManager = publicKeyCredentialManager_, answerParameters](Invocation& invocation) {
        const auto frame = invocation.arguments.empty() ? std::nullopt : frameFromValue(invocation.arguments[0]);
        // A readable frame is required: unlike the offers request, this one does not fall back to
        // the application.
        if (!credentialManager || !frame) return invocation.reply({Value()});
        // The same two numbers are repacked into the identifier type this call takes, page first
        // and then frame.
        credentialManager->getArchivedPasskeyAssertionRequestParametersForWebFrameIdentifier(KRTGlobalFrameIdentifier{frame->webPageID, frame->frameID},
                                                                                            answerParameters(invocation.reply));
    });
    table->on(std::string(kClientApplicationRequestParametersSelector), [credentialManager = publicKeyCredentialManager_, answerParameters](Invocation& invocation) {
        const std::string* app = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        // Without a credential manager or an application name the reply is null, the same as when
        // the manager has no parameters to give.
        if (!credentialManager || app == nullptr) return invocation.reply({Value()});
        credentialManager->getArchivedPasskeyAssertionRequestParametersForApplicationIdentifier(*app, answerParameters(invocation.reply));
    });
    table->on(std::string(kClientCABLERequestParametersSelector), [credentialManager = publicKeyCredentialManager_, answerParameters](Invocation& invocation) {
        // Takes no arguments, so a missing credential manager is the one case answered here
        // directly.
        if (!credentialManager) return invocation.reply({Value()});
        credentialManager->getArchivedPasskeyAssertionRequestParametersForCABLE(answerParameters(invocation.reply));
    });
    // The interface and the method table are set before resume(), so the connection has its
    // handlers in place when it starts.
    connection->setExportedInterface(autoFillInterface());
    connection->setExportedObject(table);
    connection->resume();
    return true;
}
