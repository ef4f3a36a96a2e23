/*
 * Turns login choices and the presentation context into dictionaries of outside::Value and back.
 * Encoding runs a field list such as contextFields with writer(), decoding runs the same list with
 * reader(), so both directions agree on the keys. Both work on a Fields object, which gathers the
 * entries when writing and remembers in ok_ whether a read met a wrong type. A context carries its
 * choices through the list functions, which call the single-choice ones, so one unreadable choice
 * makes the whole context unreadable. A missing entry is no wrong type: the field keeps the value
 * it had.
 */
#include "Keystile/RequestPanes/ViewService/HZPresenterHostCoding.h"

#include <string>
#include <string_view>

#include "Keystile/RequestPanes/HybridTransport/HZCredentialRequestCABLEPanes.h"
#include "Outside/Base/URL.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProviderExtensionLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"

using outside::Value;

namespace HZPresenterHostCoding {

namespace {

// The class of a choice on the wire; a choice of no listed class travels as its kind alone.
constexpr std::string_view kClass = "class";
// Written for every choice: decodeLoginChoice builds the object from the class and then compares
// the object's kind with this number.
constexpr std::string_view kKind = "kind";

// Writes and reads one dictionary. A read of a present entry of the wrong type fails the
// whole value.
class Fields {
public:
    Fields() = default;
    // The dictionary is borrowed and has to outlive this object. Null acts like an empty
    // dictionary: reads change nothing and ok() stays true, so a caller that must tell the two
    // apart has to test the value itself.
    explicit Fields(const Value::Dictionary* read) : read_(read) {}

    template <class T>
    void put(std::string_view key, T value) {
        written_.emplace(std::string(key), Value(std::move(value)));
    }
    // An empty optional leaves no entry at all, which a later read sees as absent and so keeps its
    // own default. The call inside goes to the template above, since *value is a plain string.
    void put(std::string_view key, const std::optional<std::string>& value) {
        if (value) put(key, *value);
    }
    void put(std::string_view key, const std::optional<outside::Data>& value) {
        if (value) put(key, *value);
    }
    void put(std::string_view key, const std::optional<double>& value) {
        if (value) put(key, *value);
    }
    // Moves the entries out, so it is called on an object that is being given up, as in
    // std::move(out).done().
    Value done() && { return Value(std::move(written_)); }

    bool ok() const { return ok_; }
    // A null value counts as absent, the same as a missing key. The pointer leads into the
    // borrowed dictionary.
    const Value* entry(std::string_view key) const {
        if (!read_) return nullptr;
        const auto it = read_->find(std::string(key));
        return it == read_->end() || it->second.isNull() ? nullptr : &it->second;
    }
    void read(std::string_view key, std::string& out) {
        if (const auto* v = entry(key)) check(v->asString(), out);
    }
    // Absent keeps out as it is; present with another type, such as a number under "groupName",
    // clears ok_ and leaves out untouched.
    void read(std::string_view key, std::optional<std::string>& out) {
        if (const auto* v = entry(key)) {
            if (const auto* s = v->asString()) out = *s;
            else ok_ = false;
        }
    }
    void read(std::string_view key, std::optional<outside::Data>& out) {
        if (const auto* v = entry(key)) {
            if (const auto* d = v->asData()) out = *d;
            else ok_ = false;
        }
    }
    void read(std::string_view key, std::optional<double>& out) {
        if (const auto* v = entry(key)) {
            if (auto d = v->asDouble()) out = *d;
            else ok_ = false;
        }
    }
    void read(std::string_view key, outside::Data& out) {
        if (const auto* v = entry(key)) check(v->asData(), out);
    }
    void read(std::string_view key, bool& out) {
        if (const auto* v = entry(key)) check(v->asBool(), out);
    }
    void read(std::string_view key, std::int64_t& out) {
        if (const auto* v = entry(key)) check(v->asInt64(), out);
    }
    void read(std::string_view key, std::uint64_t& out) {
        if (const auto* v = entry(key)) check(v->asUInt64(), out);
    }
    // One choice that cannot be decoded fails the list, and through ok_ the dictionary that holds
    // it.
    void read(std::string_view key, std::vector<JWXLoginChoicePtr>& out) {
        if (const auto* v = entry(key)) {
            if (auto choices = decodeLoginChoices(*v)) out = std::move(*choices);
            else ok_ = false;
        }
    }

private:
    // ok_ is not set back to true anywhere, so one test after the last read covers all the reads
    // before it.
    template <class P, class T>
    void check(const P& got, T& out) {
        if (got) out = *got;
        else ok_ = false;
    }

    Value::Dictionary written_;
    const Value::Dictionary* read_ = nullptr;
    bool ok_ = true;
};

// Every field of a choice's class, in one place for both directions.
template <class F>
void passwordFields(F&& field, JWXPasswordLoginChoice::Fields& f) {
    // The keys are the contract between the two sides: a key renamed on one side reads as absent
    // on the other, and the field keeps its default without an error.
    field("site", f.site);
    field("username", f.username);
    field("externalCredentialProviderBundleID", f.externalCredentialProviderBundleID);
    field("customTitle", f.customTitle);
    field("isSharedCredential", f.isSharedCredential);
    field("groupName", f.groupName);
    field("externalCredentialProviderDisplayName", f.externalCredentialProviderDisplayName);
}

// The credential ID is not in this list, because it belongs to the provider request; the encoder
// and the decoder each handle it beside the call.
template <class F>
void passkeyFields(F&& field, JWXPlatformPublicKeyCredentialLoginChoice::Fields& f) {
    field("relyingPartyIdentifier", f.relyingPartyIdentifier);
    field("userVisibleName", f.userVisibleName);
    field("localizedCredentialProviderName", f.localizedCredentialProviderName);
    field("externalCredentialProviderName", f.externalCredentialProviderName);
    field("externalCredentialProviderBundleID", f.externalCredentialProviderBundleID);
    field("isExternal", f.isExternal);
    field("isRegistrationRequest", f.isRegistrationRequest);
    field("groupName", f.groupName);
    field("isSharedCredential", f.isSharedCredential);
}

template <class F>
void extensionFields(F&& field, JWXCredentialProviderExtensionLoginChoice::Fields& f) {
    field("providerName", f.providerName);
    field("providerExtensionBundleID", f.providerExtensionBundleID);
    field("providerExtensionContainingAppBundleID", f.providerExtensionContainingAppBundleID);
}

// The type of each member picks the read overload, so a member of a new type needs an overload in
// Fields. The two choice lists go through encodeLoginChoices and decodeLoginChoices.
template <class F>
void contextFields(F&& field, JWXAuthorizationPresentationContext& c) {
    field("loginChoices", c.loginChoices);
    field("isRegistrationRequest", c.isRegistrationRequest);
    field("isPasskeyRequest", c.isPasskeyRequest);
    field("platformUserVerificationPreference", c.platformUserVerificationPreference);
    field("appIdentifier", c.appIdentifier);
    field("localAccountLoginChoices", c.localAccountLoginChoices);
    field("requestTypes", c.requestTypes);
    field("serviceType", c.serviceType);
    field("serviceName", c.serviceName);
    field("shouldUseFallbackPasskeyUI", c.shouldUseFallbackPasskeyUI);
    field("isProxiedRequest", c.isProxiedRequest);
    field("isCABLEAuthenticatorRequest", c.isCABLEAuthenticatorRequest);
    field("destinationSiteForCrossSiteAssertion", c.destinationSiteForCrossSiteAssertion);
    field("shouldAllowSecurityKeysFromCABLEView", c.shouldAllowSecurityKeysFromCABLEView);
    field("cableAuthenticatorRequirement", c.cableAuthenticatorRequirement);
    field("cableAuthenticatorURL", c.cableAuthenticatorURL);
    field("proxiedOriginDeviceName", c.proxiedOriginDeviceName);
    field("proxiedIconData", c.proxiedIconData);
    field("proxiedIconScale", c.proxiedIconScale);
    field("useAlternativeSecurityKeysIcon", c.useAlternativeSecurityKeysIcon);
    field("overrideTitle", c.overrideTitle);
    field("overrideSubtitle", c.overrideSubtitle);
    field("overrideNoCredentialsErrorTitle", c.overrideNoCredentialsErrorTitle);
    field("overrideNoCredentialsErrorMessage", c.overrideNoCredentialsErrorMessage);
    field("teamIdentifier", c.teamIdentifier);
    field("bundleIdentifier", c.bundleIdentifier);
    field("frameIdentifier", c.frameIdentifier);
    field("auditTokenData", c.auditTokenData);
    field("zanticIDAuthorizationRequest", c.zanticIDAuthorizationRequest);
    field("isCombinedPublicKeyCredentialRegistrationRequest", c.isCombinedPublicKeyCredentialRegistrationRequest);
    field("overrideHeader", c.overrideHeader);
    field("isConditionalRegistrationRequest", c.isConditionalRegistrationRequest);
}

auto writer(Fields& out) {
    return [&out](std::string_view key, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // decay_t strips the const and the reference from decltype(value); without it the
        // comparison would be false for the choice lists and they would go to put() unencoded.
        if constexpr (std::is_same_v<T, std::vector<JWXLoginChoicePtr>>) out.put(key, encodeLoginChoices(value));
        else out.put(key, value);
    };
}
auto reader(Fields& in) {
    return [&in](std::string_view key, auto& value) { in.read(key, value); };
}

}  // namespace

// The dynamic_cast chain finds the class, and a choice that matches none of them ends with the
// kind entry alone, which decodes to a plain JWXLoginChoice. A class added here needs its branch
// in decodeLoginChoice under the same name, or the receiver refuses the choice.
Value encodeLoginChoice(const JWXLoginChoice& choice) {
    Fields out;
    out.put(kKind, static_cast<std::int64_t>(choice.loginChoiceKind()));
    if (const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(&choice)) {
        // Built by position, so the getters have to follow the order of the struct's members. The
        // bundle identifier and the title are both optional strings, so swapping them would still
        // compile.
        JWXPasswordLoginChoice::Fields f{password->site(), password->username(), password->externalCredentialProviderBundleID(), password->customTitle(),
                                         password->isSharedCredential(), password->groupName(), password->externalCredentialProviderDisplayName()};
        out.put(kClass, "password");
        passwordFields(writer(out), f);
    } else if (const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(&choice)) {
        auto f = passkey->fields();
        out.put(kClass, "passkey");
        passkeyFields(writer(out), f);
        out.put("credentialID", passkey->providerRequest().credentialID);
    } else if (const auto* key = dynamic_cast<const JWXSecurityKeyPublicKeyCredentialLoginChoice*>(&choice)) {
        out.put(kClass, "securityKey");
        out.put("credentialKind", key->credentialKind());
        out.put("name", key->name());
        out.put("credentialID", key->identifier().credentialID);
    } else if (const auto* nearby = dynamic_cast<const HZCABLELoginChoice*>(&choice)) {
        out.put(kClass, "nearbyDevice");
        out.put("qrCodeURL", nearby->qrCodeURL().absoluteString());
    } else if (const auto* extension = dynamic_cast<const JWXCredentialProviderExtensionLoginChoice*>(&choice)) {
        JWXCredentialProviderExtensionLoginChoice::Fields f{extension->providerName(), extension->providerExtensionBundleID(),
                                                            extension->providerExtensionContainingAppBundleID()};
        out.put(kClass, "providerExtension");
        extensionFields(writer(out), f);
    } else if (const auto* vendor = dynamic_cast<const JWXZanticIDLoginChoice*>(&choice)) {
        out.put(kClass, "vendorAccount");
        out.put("underlying", vendor->underlyingZanticIDLoginChoice());
    } else if (const auto* registration = dynamic_cast<const JWXPasskeyAccountRegistrationLoginChoice*>(&choice)) {
        // Just these four members are sent; on the other side the rest of Fields keeps its
        // defaults.
        out.put(kClass, "accountRegistration");
        out.put("relyingPartyIdentifier", registration->relyingPartyIdentifier());
        out.put("userName", registration->userName());
        out.put("userHasSignInWithZanticAccountForService", registration->userHasSignInWithZanticAccountForService());
        out.put("isLoginChoiceButtonEnabled", registration->isLoginChoiceButtonEnabled());
    }
    return std::move(out).done();
}

// Refuses a choice as a whole by returning null; no partly read object is handed out. The steps
// are kind, class, object, then one last test of the reads and of the object's kind.
JWXLoginChoicePtr decodeLoginChoice(const Value& value) {
    Fields in(value.asDictionary());
    // A missing kind, or a value that is no dictionary, leaves -1 here, which then goes through
    // the same range test as a received number.
    std::int64_t kind = -1;
    in.read(kKind, kind);
    // Tested before the casts to JWXLoginChoiceKind below. A kind added after
    // PasskeyAccountRegistration would be refused until the upper bound moves.
    if (!in.ok() || kind < static_cast<std::int64_t>(JWXLoginChoiceKind::ZanticID) || kind > static_cast<std::int64_t>(JWXLoginChoiceKind::PasskeyAccountRegistration))
        return nullptr;
    std::string type;
    in.read(kClass, type);
    const auto made = [&]() -> JWXLoginChoicePtr {
        // Also reached when the class entry has a wrong type, since type then stays empty; the
        // choice made here is dropped below because ok() is false.
        if (type.empty()) return std::make_shared<JWXLoginChoice>(static_cast<JWXLoginChoiceKind>(kind));
        if (type == "password") {
            JWXPasswordLoginChoice::Fields f;
            passwordFields(reader(in), f);
            return std::make_shared<JWXPasswordLoginChoice>(std::move(f));
        }
        if (type == "passkey") {
            JWXPlatformPublicKeyCredentialLoginChoice::Fields f;
            passkeyFields(reader(in), f);
            JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest request;
            in.read("credentialID", request.credentialID);
            return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(std::move(f), std::move(request));
        }
        if (type == "securityKey") {
            std::int64_t credentialKind = 0;
            std::optional<std::string> name;
            JWXLoginChoiceIdentifier identifier;
            in.read("credentialKind", credentialKind);
            in.read("name", name);
            in.read("credentialID", identifier.credentialID);
            return std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(credentialKind, std::move(name), std::move(identifier));
        }
        if (type == "nearbyDevice") {
            std::string link;
            in.read("qrCodeURL", link);
            auto url = outside::URL::parse(link);
            if (!url) return nullptr;
            return std::make_shared<HZCABLELoginChoice>(std::move(*url));
        }
        if (type == "providerExtension") {
            JWXCredentialProviderExtensionLoginChoice::Fields f;
            extensionFields(reader(in), f);
            return std::make_shared<JWXCredentialProviderExtensionLoginChoice>(std::move(f));
        }
        if (type == "vendorAccount") {
            std::optional<std::string> underlying;
            in.read("underlying", underlying);
            return std::make_shared<JWXZanticIDLoginChoice>(std::move(underlying));
        }
        if (type == "accountRegistration") {
            JWXPasskeyAccountRegistrationLoginChoice::Fields f;
            in.read("relyingPartyIdentifier", f.relyingPartyIdentifier);
            in.read("userName", f.userName);
            in.read("userHasSignInWithZanticAccountForService", f.userHasSignInWithZanticAccountForService);
            in.read("isLoginChoiceButtonEnabled", f.isLoginChoiceButtonEnabled);
            return std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(std::move(f));
        }
        // A class name that is not in the list is refused even if its kind is in range.
        return nullptr;
    }();
    // A class that claims another kind than its own is no choice of ours.
    if (!in.ok() || !made || made->loginChoiceKind() != static_cast<JWXLoginChoiceKind>(kind)) return nullptr;
    return made;
}

// Null pointers are left out, so {a, null, b} becomes an array of two and the positions after the
// null shift.
Value encodeLoginChoices(const std::vector<JWXLoginChoicePtr>& choices) {
    Value::Array out;
    for (const auto& choice : choices)
        if (choice) out.push_back(encodeLoginChoice(*choice));
    return Value(std::move(out));
}

// An empty array is a valid, empty list; nothing is returned for a value that is no array or that
// holds one unreadable entry. Of three entries with a bad second one, the first is dropped as
// well.
std::optional<std::vector<JWXLoginChoicePtr>> decodeLoginChoices(const Value& value) {
    const auto* array = value.asArray();
    if (!array) return std::nullopt;
    std::vector<JWXLoginChoicePtr> choices;
    for (const auto& entry : *array) {
        auto choice = decodeLoginChoice(entry);
        if (!choice) return std::nullopt;
        choices.push_back(std::move(choice));
    }
    return choices;
}

Value encodePresentationContext(const JWXAuthorizationPresentationContext& context) {
    Fields out;
    // contextFields wants a mutable context because decoding shares it. The copy points to the
    // same choice objects, which are just read here.
    auto copy = context;
    contextFields(writer(out), copy);
    return std::move(out).done();
}

std::optional<JWXAuthorizationPresentationContext> decodePresentationContext(const Value& value) {
    // Needed because Fields treats a null dictionary as an empty one: without this test a string
    // would decode to a default context. An empty dictionary does decode to one.
    if (!value.asDictionary()) return std::nullopt;
    Fields in(value.asDictionary());
    JWXAuthorizationPresentationContext context;
    contextFields(reader(in), context);
    if (!in.ok()) return std::nullopt;
    return context;
}

}  // namespace HZPresenterHostCoding
