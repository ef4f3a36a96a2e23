#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"

#include <cstdio>

using outside::Value;

std::string HZAuthorizationZanticIDCredential::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string scopes;
    for (const auto& s : authorizedScopes()) scopes += (scopes.empty() ? "" : ", ") + s;
    return "<HZAuthorizationZanticIDCredential: " + std::string(address) + " { userIdentifier: " + user() +
           ", authorizedScopes: (" + scopes + ") }>";
}

std::shared_ptr<HZAuthorizationCredential> HZAuthorizationZanticIDCredential::copy() const {
    auto c = std::make_shared<HZAuthorizationZanticIDCredential>(user(), authorizedScopes());
    c->setState(state());
    c->setAuthorizationCode(authorizationCode());
    c->setIdentityToken(identityToken());
    c->setEmail(email());
    c->setFullName(fullName());
    c->setRealUserStatus(realUserStatus());
    c->setUserAgeRange(userAgeRange());
    return c;
}

void HZAuthorizationZanticIDCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    if (auto v = state()) coder.encodeString("_state", *v);
    if (auto v = authorizationCode()) coder.encodeData("_authorizationCode", *v);
    if (auto v = identityToken()) coder.encodeData("_identityToken", *v);
    if (auto v = email()) coder.encodeString("_email", *v);
    if (auto v = fullName()) coder.encodeValue("_fullName", *v);
    coder.encodeInt64("_realUserStatus", realUserStatus());
    coder.encodeInt64("_userAgeRange", userAgeRange());
    coder.encodeString("_user", user());
    Value::Array scopes;
    for (const auto& s : authorizedScopes()) scopes.emplace_back(s);
    coder.encodeValue("_authorizedScopes", Value(std::move(scopes)));
}

namespace {

const bool authorizationZanticIDCredentialRegistered = [] {
    outside::KeyedArchive::registerClass(
        std::string(HZAuthorizationZanticIDCredential::kClassName),
        [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            std::vector<std::string> scopes;
            if (auto v = c.decodeValue("_authorizedScopes"); v && v->asArray() != nullptr)
                for (const Value& s : *v->asArray())
                    if (s.asString() != nullptr) scopes.push_back(*s.asString());
            auto credential = std::make_shared<HZAuthorizationZanticIDCredential>(c.decodeString("_user").value_or(""), std::move(scopes));
            credential->setState(c.decodeString("_state"));
            credential->setAuthorizationCode(c.decodeData("_authorizationCode"));
            credential->setIdentityToken(c.decodeData("_identityToken"));
            credential->setEmail(c.decodeString("_email"));
            if (auto v = c.decodeValue("_fullName"); v && v->isDictionary()) credential->setFullName(*v);
            credential->setRealUserStatus(c.decodeInt64("_realUserStatus"));
            credential->setUserAgeRange(c.decodeInt64("_userAgeRange"));
            return credential;
        });
    return true;
}();

}  // namespace
