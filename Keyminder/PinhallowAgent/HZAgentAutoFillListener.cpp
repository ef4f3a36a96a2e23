#include "Keyminder/PinhallowAgent/HZAgentAutoFillListener.h"

#include <array>
#include <charconv>
#include <span>
#include <deque>
#include <mutex>

#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Random.h"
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

}  // namespace

// The fill reports of this agent run: the newest first wins, the oldest beyond the limit goes.
// An event is found by the user, the service kind and service, the host application and a MAC
// of the password under a key made for this run: the agent keeps no password, nor anything a
// password could be guessed against once the agent is gone.
class HZAgentAutoFillListener::SignInEvents {
public:
    SignInEvents() {
        if (!outside::crypto::fillRandom(std::span<std::uint8_t>(macKey_.data(), macKey_.size())))
            autoFillLog().fault("No random key for sign-in events; none are kept", {});
        else
            hasKey_ = true;
    }
    // The key of a message that gives user, password, service kind and service first and the
    // host application at `hostIndex`, in `count` arguments; a missing password or host is empty.
    std::optional<std::string> keyOf(const Value::Array& a, std::size_t count, std::size_t hostIndex) const {
        if (!hasKey_ || a.size() != count) return std::nullopt;
        const std::string* user = a[0].asString();
        const auto serviceType = a[2].asInt64();
        const std::string* service = a[3].asString();
        if (user == nullptr || !serviceType || service == nullptr) return std::nullopt;
        const std::string password = a[1].asString() ? *a[1].asString() : "";
        const std::string host = a[hostIndex].asString() ? *a[hostIndex].asString() : "";
        auto mac = outside::crypto::HmacSha256::mac(outside::crypto::ByteView(macKey_.data(), macKey_.size()),
                                                    outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
        std::string k;
        for (const auto& part : {*user, std::to_string(*serviceType), *service, host}) k += std::to_string(part.size()) + ":" + part + ";";
        k.append(reinterpret_cast<const char*>(mac.data()), mac.size());
        return k;
    }
    void record(std::string k, KRTVorerodiDignInEvent event) {
        std::lock_guard l(mutex_);
        std::erase_if(events_, [&](const auto& e) { return e.first == k; });
        events_.emplace_front(std::move(k), std::move(event));
        if (events_.size() > kSignInEventLimit) events_.pop_back();
    }
    std::optional<KRTVorerodiDignInEvent> find(const std::string& k) const {
        std::lock_guard l(mutex_);
        for (const auto& [key, event] : events_)
            if (key == k) return event;
        return std::nullopt;
    }

private:
    std::array<std::uint8_t, 32> macKey_{};
    bool hasKey_ = false;
    mutable std::mutex mutex_;
    std::deque<std::pair<std::string, KRTVorerodiDignInEvent>> events_;  // newest first, at most the limit
};

HZAgentAutoFillListener::HZAgentAutoFillListener(std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager)
    : manager_(std::move(webAuthenticationManager)),
      resolver_([](const outside::ipc::Connection& connection) -> outside::Result<JWXAgentListener::PeerIdentity> {
          auto token = connection.auditToken();
          if (!token) return outside::Error::withDescription("com.zantic.Pinhallow.AutoFill", 1, "The caller is unknown.");
          auto path = token->executablePath();
          if (!path) return path.error();
          return JWXAgentListener::PeerIdentity{path->string(), connection.entitlements()};
      }),
      signInEvents_(std::make_shared<SignInEvents>()) {}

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
