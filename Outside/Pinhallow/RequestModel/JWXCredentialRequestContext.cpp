#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"

#include "Outside/Pinhallow/RequestModel/PinhallowArchiveSupport.h"

using outside::Value;
using namespace outside::pinhallow;

bool JWXCredentialRequestContext::ProxiedClaims::empty() const { return *this == ProxiedClaims{}; }

namespace {

Value claimsValue(const JWXCredentialRequestContext::ProxiedClaims& c) {
    Value::Dictionary d;
    putOptional(d, "appName", c.appName);
    putOptional(d, "appIdentifier", c.appIdentifier);
    putOptional(d, "bundleIdentifier", c.bundleIdentifier);
    putOptional(d, "teamIdentifier", c.teamIdentifier);
    if (c.associatedDomains) {
        Value::Array a;
        for (const auto& s : *c.associatedDomains) a.emplace_back(s);
        d.emplace("associatedDomains", Value(std::move(a)));
    }
    putOptional(d, "iconData", c.iconData);
    if (c.iconScale) d.emplace("iconScale", Value(*c.iconScale));
    putOptional(d, "originDeviceName", c.originDeviceName);
    return Value(std::move(d));
}

JWXCredentialRequestContext::ProxiedClaims claimsFrom(const Value& v) {
    JWXCredentialRequestContext::ProxiedClaims c;
    c.appName = optionalString(v, "appName");
    c.appIdentifier = optionalString(v, "appIdentifier");
    c.bundleIdentifier = optionalString(v, "bundleIdentifier");
    c.teamIdentifier = optionalString(v, "teamIdentifier");
    if (const Value* a = v.find("associatedDomains"); a != nullptr && a->asArray() != nullptr) {
        c.associatedDomains.emplace();
        for (const Value& s : *a->asArray())
            if (s.asString() != nullptr) c.associatedDomains->push_back(*s.asString());
    }
    c.iconData = optionalData(v, "iconData");
    if (const Value* s = v.find("iconScale")) c.iconScale = s->asDouble();
    c.originDeviceName = optionalString(v, "originDeviceName");
    return c;
}

void encodeOptionalString(outside::KeyedArchiver& coder, std::string_view key, const std::optional<std::string>& s) {
    if (s) coder.encodeString(key, *s);
}

}  // namespace

void JWXCredentialRequestContext::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeValue("requestTypes", Value(requestTypes));
    if (zanticIDAuthorizationRequest) {
        Value::Dictionary d;
        putOptional(d, "userIdentifier", zanticIDAuthorizationRequest->userIdentifier);
        putOptional(d, "state", zanticIDAuthorizationRequest->state);
        putOptional(d, "nonce", zanticIDAuthorizationRequest->nonce);
        coder.encodeValue("zanticIDAuthorizationRequest", Value(std::move(d)));
    }
    encodeOptionalString(coder, "relyingPartyIdentifier", relyingPartyIdentifier);
    coder.encodeObject("platformKeyCredentialCreationOptions", platformKeyCredentialCreationOptions);
    coder.encodeObject("platformKeyCredentialAssertionOptions", platformKeyCredentialAssertionOptions);
    coder.encodeObject("securityKeyCredentialCreationOptions", securityKeyCredentialCreationOptions);
    coder.encodeObject("securityKeyCredentialAssertionOptions", securityKeyCredentialAssertionOptions);
    coder.encodeObject("platformAccountRegistrationOptions", platformAccountRegistrationOptions);
    coder.encodeObject("testOptions", testOptions);
    coder.encodeObject("authenticatedContext", authenticatedContext);
    if (!proxiedClaims.empty()) coder.encodeValue("proxiedClaims", claimsValue(proxiedClaims));
    encodeOptionalString(coder, "proxySheetHeaderOverride", proxySheetHeaderOverride);
    encodeOptionalString(coder, "proxySheetTitleOverride", proxySheetTitleOverride);
    encodeOptionalString(coder, "proxySheetSubtitleOverride", proxySheetSubtitleOverride);
    encodeOptionalString(coder, "proxySheetNoCredentialsErrorTitleOverride", proxySheetNoCredentialsErrorTitleOverride);
    encodeOptionalString(coder, "proxySheetNoCredentialsErrorMessageOverride", proxySheetNoCredentialsErrorMessageOverride);
    coder.encodeBool("useAlternativeSecurityKeysIcon", useAlternativeSecurityKeysIcon);
    coder.encodeBool("proxyShouldIgnoreSilentRequestRequirements", proxyShouldIgnoreSilentRequestRequirements);
    coder.encodeInt64("requestStyle", requestStyle);
    coder.encodeValue("requestOptions", Value(requestOptions));
}

const outside::AllowedClasses& JWXCredentialRequestContext::allowedClasses() {
    static const outside::AllowedClasses classes = {
        kClassName,
        JWXPublicKeyCredentialCreationOptions::kClassName,
        JWXPublicKeyCredentialAssertionOptions::kClassName,
        JWXPublicKeyAccountRegistrationOptions::kClassName,
        JWXCredentialRequestTestOptions::kClassName,
        JWXLocalAuthenticationContext::kClassName,
    };
    return classes;
}

namespace {

template <typename T>
std::shared_ptr<T> objectOf(outside::KeyedUnarchiver& coder, std::string_view key) {
    return coder.decodeObjectOfClass<T>(key, {T::kClassName});
}

const bool credentialRequestContextRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(JWXLocalAuthenticationContext::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto token = coder.decodeData("externalizedContext");
            if (!token) return nullptr;
            return std::make_shared<JWXLocalAuthenticationContext>(std::move(*token));
        });
    outside::KeyedArchive::registerClass(
        std::string(JWXCredentialRequestContext::kClassName),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            const auto types = coder.decodeValue("requestTypes");
            auto c = std::make_shared<JWXCredentialRequestContext>(types ? types->asUInt64().value_or(0) : 0);
            if (auto v = coder.decodeValue("zanticIDAuthorizationRequest"); v && v->isDictionary())
                c->zanticIDAuthorizationRequest = JWXCredentialRequestContext::ZanticIDAuthorizationRequest{
                    optionalString(*v, "userIdentifier"), optionalString(*v, "state"), optionalString(*v, "nonce")};
            c->relyingPartyIdentifier = coder.decodeString("relyingPartyIdentifier");
            c->platformKeyCredentialCreationOptions =
                objectOf<JWXPublicKeyCredentialCreationOptions>(coder, "platformKeyCredentialCreationOptions");
            c->platformKeyCredentialAssertionOptions =
                objectOf<JWXPublicKeyCredentialAssertionOptions>(coder, "platformKeyCredentialAssertionOptions");
            c->securityKeyCredentialCreationOptions =
                objectOf<JWXPublicKeyCredentialCreationOptions>(coder, "securityKeyCredentialCreationOptions");
            c->securityKeyCredentialAssertionOptions =
                objectOf<JWXPublicKeyCredentialAssertionOptions>(coder, "securityKeyCredentialAssertionOptions");
            c->platformAccountRegistrationOptions =
                objectOf<JWXPublicKeyAccountRegistrationOptions>(coder, "platformAccountRegistrationOptions");
            c->testOptions = objectOf<JWXCredentialRequestTestOptions>(coder, "testOptions");
            c->authenticatedContext = objectOf<JWXLocalAuthenticationContext>(coder, "authenticatedContext");
            if (auto v = coder.decodeValue("proxiedClaims"); v && v->isDictionary()) c->proxiedClaims = claimsFrom(*v);
            c->proxySheetHeaderOverride = coder.decodeString("proxySheetHeaderOverride");
            c->proxySheetTitleOverride = coder.decodeString("proxySheetTitleOverride");
            c->proxySheetSubtitleOverride = coder.decodeString("proxySheetSubtitleOverride");
            c->proxySheetNoCredentialsErrorTitleOverride = coder.decodeString("proxySheetNoCredentialsErrorTitleOverride");
            c->proxySheetNoCredentialsErrorMessageOverride = coder.decodeString("proxySheetNoCredentialsErrorMessageOverride");
            c->useAlternativeSecurityKeysIcon = coder.decodeBool("useAlternativeSecurityKeysIcon");
            c->proxyShouldIgnoreSilentRequestRequirements = coder.decodeBool("proxyShouldIgnoreSilentRequestRequirements");
            c->requestStyle = coder.decodeInt64("requestStyle");
            const auto options = coder.decodeValue("requestOptions");
            c->requestOptions = options ? options->asUInt64().value_or(0) : 0;
            return c;
        });
    return true;
}();

}  // namespace
