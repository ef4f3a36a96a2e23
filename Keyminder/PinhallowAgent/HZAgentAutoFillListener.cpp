#include "Keyminder/PinhallowAgent/HZAgentAutoFillListener.h"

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

}  // namespace

HZAgentAutoFillListener::HZAgentAutoFillListener(std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager)
    : manager_(std::move(webAuthenticationManager)),
      resolver_([](const outside::ipc::Connection& connection) -> outside::Result<JWXAgentListener::PeerIdentity> {
          auto token = connection.auditToken();
          if (!token) return outside::Error::withDescription("com.zantic.Pinhallow.AutoFill", 1, "The caller is unknown.");
          auto path = token->executablePath();
          if (!path) return path.error();
          return JWXAgentListener::PeerIdentity{path->string(), connection.entitlements()};
      }) {}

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
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(kOffersSelector), [manager](Invocation& invocation) {
        const std::string* app = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        const std::string* page = invocation.arguments.size() > 1 ? invocation.arguments[1].asString() : nullptr;
        if (app == nullptr) return invocation.reply({Value(Value::Array{})});
        std::optional<outside::URL> url = page != nullptr ? outside::URL::parse(*page) : std::nullopt;
        // A page that does not parse matches no origin.
        if (page != nullptr && !url) return invocation.reply({Value(Value::Array{})});
        manager->autoFillPasskeysForRunningOperation(*app, url, [reply = invocation.reply](std::vector<KRTAutoFillPasskey> offers) {
            Value::Array values;
            for (const auto& offer : offers) values.push_back(offerValue(offer));
            reply({Value(std::move(values))});
        });
    });
    table->on(std::string(kPickSelector), [manager](Invocation& invocation) {
        const auto& a = invocation.arguments;
        const std::string* credentialID = a.size() == 3 ? a[0].asString() : nullptr;
        const std::string* group = a.size() == 3 ? a[1].asString() : nullptr;
        const std::string* uuidText = a.size() == 3 ? a[2].asString() : nullptr;
        auto uuid = uuidText != nullptr ? outside::UUID::fromString(*uuidText) : std::nullopt;
        if (credentialID == nullptr || group == nullptr || !uuid) return invocation.reply({});
        manager->performAssertionUsingAutoFillPasskey(KRTPublicKeyCredentialIdentifier{*credentialID, *group}, *uuid, nullptr,
                                                      [reply = invocation.reply] { reply({}); });
    });
    table->on(std::string(kClientOffersSelector), [manager](Invocation& invocation) {
        const std::string* app = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        if (app == nullptr) return invocation.reply({Value(Value::Array{}), Value()});
        manager->autoFillPasskeysForRunningOperation(*app, std::nullopt, [reply = invocation.reply](std::vector<KRTAutoFillPasskey> offers) {
            Value::Array values;
            for (const auto& offer : offers) values.push_back(offer.encoded());
            reply({Value(std::move(values)), Value()});
        });
    });
    table->on(std::string(kClientPickSelector), [manager](Invocation& invocation) {
        auto passkey = invocation.arguments.empty() ? std::nullopt : KRTAutoFillPasskey::decode(invocation.arguments[0]);
        if (!passkey) return invocation.reply({Value(false)});
        manager->performAssertionUsingAutoFillPasskey(passkey->identifier, passkey->operationUUID, nullptr,
                                                      [reply = invocation.reply] { reply({Value(true)}); });
    });
    // Nothing in the agent waits on a fill; the report is accepted so that the caller's
    // connection is not refused for it.
    table->on(std::string(kClientDidFillSelector), [](Invocation&) {});
    connection->setExportedInterface(autoFillInterface());
    connection->setExportedObject(table);
    connection->resume();
    return true;
}
