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
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    const std::string_view all(text);
    auto page = number(all.substr(0, dot));
    auto frame = number(all.substr(dot + 1));
    if (!page || !frame) return std::nullopt;
    return HZGlobalFrameIdentifier{*page, *frame};
}

using Manager = std::shared_ptr<HZWebAuthenticationManagerInterface>;

// The offers of the manager's running operations, then the test manager's.
void offersOfBoth(const Manager& manager, const Manager& testManager, std::string app, std::optional<outside::URL> url,
                  std::function<void(std::vector<KRTAutoFillPasskey>)> completion) {
    using Offers = HZWebAuthenticationManagerInterface::AutoFillOffers;
    manager->autoFillPasskeysForRunningOperation(app, url, [testManager, app, url, completion](Offers answer) {
        auto offers = std::move(answer.first);
        if (!testManager) return completion(std::move(offers));
        testManager->autoFillPasskeysForRunningOperation(app, url, [offers = std::move(offers), completion](Offers more) mutable {
            offers.insert(offers.end(), std::make_move_iterator(more.first.begin()), std::make_move_iterator(more.first.end()));
            completion(std::move(offers));
        });
    });
}

// The manager that runs `operation`: the test manager when it knows it, else the manager.
void managerRunning(const Manager& manager, const Manager& testManager, const outside::UUID& operation,
                    std::function<void(const Manager&)> then) {
    if (!testManager) return then(manager);
    testManager->hasOperation(operation, [manager, testManager, then](bool known) { then(known ? testManager : manager); });
}

}  // namespace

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
          if (!path) return path.error();
          return JWXAgentListener::PeerIdentity{path->string(), connection.entitlements()};
      }),
      signInEvents_(signInEventCollector ? std::move(signInEventCollector) : std::make_shared<SignInEventCollector>()) {
    if (publicKeyCredentialManager_) {
        probe_ = [manager = std::weak_ptr<HZPublicKeyCredentialManagerInterface>(publicKeyCredentialManager_)](const auto& frame,
                                                                                                            const auto& app) {
            auto strong = manager.lock();
            return strong && strong->isPasskeyAssertionRequestRunning(frame, app);
        };
    }
}

HZAgentAutoFillListener::~HZAgentAutoFillListener() { stop(); }

std::shared_ptr<const outside::ipc::Interface> HZAgentAutoFillListener::autoFillInterface() {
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
    auto made = outside::ipc::Listener::startForService(std::move(serviceName), weak_from_this());
    if (!made) return made.error();
    listener_ = *made;
    return {};
}

void HZAgentAutoFillListener::stop() {
    if (listener_) listener_->invalidate();
    listener_.reset();
}

bool HZAgentAutoFillListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    auto identity = resolver_(*connection);
    if (!identity || !identity->entitlements.boolValue(JWXCredentialRequestContext::kProxiedRequestsEntitlement)) {
        autoFillLog().fault("Refusing an AutoFill connection from a caller without the entitlement", {});
        return false;
    }
    auto manager = manager_;
    auto testManager = testManager_;
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(kOffersSelector), [manager, testManager](Invocation& invocation) {
        const std::string* app = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        const std::string* page = invocation.arguments.size() > 1 ? invocation.arguments[1].asString() : nullptr;
        if (app == nullptr) return invocation.reply({Value(Value::Array{})});
        std::optional<outside::URL> url = page != nullptr ? outside::URL::parse(*page) : std::nullopt;
        // A page that does not parse matches no origin.
        if (page != nullptr && !url) return invocation.reply({Value(Value::Array{})});
        offersOfBoth(manager, testManager, *app, url, [reply = invocation.reply](std::vector<KRTAutoFillPasskey> offers) {
            Value::Array values;
            for (const auto& offer : offers) values.push_back(offerValue(offer));
            reply({Value(std::move(values))});
        });
    });
    table->on(std::string(kPickSelector), [manager, testManager](Invocation& invocation) {
        const auto& a = invocation.arguments;
        const std::string* credentialID = a.size() == 3 ? a[0].asString() : nullptr;
        const std::string* group = a.size() == 3 ? a[1].asString() : nullptr;
        const std::string* uuidText = a.size() == 3 ? a[2].asString() : nullptr;
        auto uuid = uuidText != nullptr ? outside::UUID::fromString(*uuidText) : std::nullopt;
        if (credentialID == nullptr || group == nullptr || !uuid) return invocation.reply({});
        KRTPublicKeyCredentialIdentifier identifier{*credentialID, *group};
        managerRunning(manager, testManager, *uuid, [identifier, uuid = *uuid, reply = invocation.reply](const Manager& running) {
            running->performAssertionUsingAutoFillPasskey(identifier, uuid, nullptr, nullptr, [reply] { reply({}); });
        });
    });
    table->on(std::string(kClientOffersSelector), [manager, testManager](Invocation& invocation) {
        const std::string* app = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        if (app == nullptr) return invocation.reply({Value(Value::Array{}), Value()});
        offersOfBoth(manager, testManager, *app, std::nullopt, [reply = invocation.reply](std::vector<KRTAutoFillPasskey> offers) {
            Value::Array values;
            for (const auto& offer : offers) values.push_back(offer.encoded());
            reply({Value(std::move(values)), Value()});
        });
    });
    table->on(std::string(kClientPickSelector), [manager, testManager](Invocation& invocation) {
        auto passkey = invocation.arguments.empty() ? std::nullopt : KRTAutoFillPasskey::decode(invocation.arguments[0]);
        if (!passkey) return invocation.reply({Value(false)});
        managerRunning(manager, testManager, passkey->operationUUID, [passkey = *passkey, reply = invocation.reply](const Manager& running) {
            running->performAssertionUsingAutoFillPasskey(passkey.identifier, passkey.operationUUID, nullptr, nullptr,
                                                          [reply] { reply({Value(true)}); });
        });
    });
    table->on(std::string(kClientDidFillSelector), [events = signInEvents_](Invocation& invocation) {
        const auto& a = invocation.arguments;
        auto key = events->keyOf(a, 7, 6);
        const std::string* app = key ? a[4].asString() : nullptr;
        if (app == nullptr || app->empty()) {
            autoFillLog().error("Ignoring a fill report that names no provider", {});
            return;
        }
        std::optional<std::string> extension;
        if (const auto* e = a[5].asString(); e != nullptr && !e->empty()) extension = *e;
        events->record(std::move(*key), KRTVorerodiDignInEvent{*app, std::move(extension)});
    });
    table->on(std::string(kClientSignInEventSelector), [events = signInEvents_](Invocation& invocation) {
        auto key = events->keyOf(invocation.arguments, 5, 4);
        auto event = key ? events->find(*key) : std::nullopt;
        invocation.reply({event ? event->encoded() : Value()});
    });
    table->on(std::string(kClientPasskeyRequestRunningSelector), [probe = probe_](Invocation& invocation) {
        const auto& a = invocation.arguments;
        const std::string* frameText = !a.empty() ? a[0].asString() : nullptr;
        const std::string* app = a.size() > 1 ? a[1].asString() : nullptr;
        std::optional<HZGlobalFrameIdentifier> frame;
        if (frameText != nullptr) {
            frame = frameFromText(*frameText);
            // A frame the agent cannot read runs no request of its.
            if (!frame) return invocation.reply({Value(false)});
        }
        const std::optional<std::string> application = app != nullptr ? std::optional<std::string>(*app) : std::nullopt;
        invocation.reply({Value(probe && probe(frame, application))});
    });
    connection->setExportedInterface(autoFillInterface());
    connection->setExportedObject(table);
    connection->resume();
    return true;
}
