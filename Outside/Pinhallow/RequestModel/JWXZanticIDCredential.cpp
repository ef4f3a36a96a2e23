#include "Outside/Pinhallow/RequestModel/JWXZanticIDCredential.h"

#include "Outside/Pinhallow/RequestModel/PinhallowArchiveSupport.h"

using outside::Value;
using outside::vendoraccounts::UserInformation;
using outside::vendoraccounts::VendorCredential;
using namespace outside::pinhallow;

namespace {

Value userInformationValue(const UserInformation& info) {
    Value::Dictionary d;
    putOptional(d, "selectedEmail", info.selectedEmail);
    putOptional(d, "familyName", info.familyName);
    putOptional(d, "givenName", info.givenName);
    if (info.ageRange) d.emplace("ageRange", Value(*info.ageRange));
    return Value(std::move(d));
}

// Nothing when the member is not a dictionary or one of its fields is of another kind: a
// damaged member refuses the whole credential, as a damaged top-level field does.
std::optional<UserInformation> userInformationFrom(const Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    UserInformation info;
    std::optional<std::string>* strings[] = {&info.selectedEmail, &info.familyName, &info.givenName};
    const char* keys[] = {"selectedEmail", "familyName", "givenName"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Value* field = v.find(keys[i]);
        if (field == nullptr) continue;
        if (field->asString() == nullptr) return std::nullopt;
        *strings[i] = *field->asString();
    }
    if (const Value* age = v.find("ageRange")) {
        if (!age->isInteger()) return std::nullopt;
        info.ageRange = age->asInt64();
    }
    return info;
}

}  // namespace

std::string JWXZanticIDCredential::description() const {
    // The user identifier names an account; the code and the token are secrets.
    std::string scopes;
    for (const auto& scope : authorization_.credential.authorizedScopes) scopes += (scopes.empty() ? "" : ",") + scope;
    return "<JWXZanticIDCredential user=<private> authorizedScopes=[" + scopes + "]>";
}

void JWXZanticIDCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    const VendorCredential& c = authorization_.credential;
    coder.encodeString("userIdentifier", c.userIdentifier);
    Value::Array scopes;
    for (const auto& scope : c.authorizedScopes) scopes.emplace_back(scope);
    coder.encodeValue("authorizedScopes", Value(std::move(scopes)));
    if (c.state) coder.encodeString("state", *c.state);
    if (c.authorizationCode) coder.encodeData("authorizationCode", *c.authorizationCode);
    if (c.identityToken) coder.encodeData("identityToken", *c.identityToken);
    if (c.userInformation) coder.encodeValue("userInformation", userInformationValue(*c.userInformation));
}

std::shared_ptr<JWXZanticIDCredential> JWXZanticIDCredential::decode(outside::KeyedUnarchiver& coder) {
    VendorCredential c;
    auto user = coder.decodeString("userIdentifier");
    if (!user) return nullptr;
    c.userIdentifier = std::move(*user);
    if (auto scopes = coder.decodeValue("authorizedScopes")) {
        const Value::Array* list = scopes->asArray();
        if (list == nullptr) return nullptr;
        for (const Value& scope : *list) {
            if (scope.asString() == nullptr) return nullptr;
            c.authorizedScopes.push_back(*scope.asString());
        }
    }
    c.state = coder.decodeString("state");
    c.authorizationCode = coder.decodeData("authorizationCode");
    c.identityToken = coder.decodeData("identityToken");
    if (auto info = coder.decodeValue("userInformation")) {
        c.userInformation = userInformationFrom(*info);
        if (!c.userInformation) return nullptr;
    }
    return std::make_shared<JWXZanticIDCredential>(outside::vendoraccounts::Authorization{std::move(c)});
}
