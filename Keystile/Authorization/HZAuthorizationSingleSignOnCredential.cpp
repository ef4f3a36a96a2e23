/*
 * Turns a single sign-on response into a credential by copying three named header fields out of
 * it, and handles describing, copying and unarchiving that credential. Both factories go through
 * initWithAuthenticatedResponse, where the fields are filled. As encodeWithCoder writes nothing,
 * the registered decoder ignores its input and returns an empty credential.
 */
#include "Keystile/Authorization/HZAuthorizationSingleSignOnCredential.h"

#include <cstdio>

std::shared_ptr<HZAuthorizationSingleSignOnCredential> HZAuthorizationSingleSignOnCredential::emptyCredential() {
    return initWithAuthenticatedResponse(std::nullopt);
}

std::shared_ptr<HZAuthorizationSingleSignOnCredential> HZAuthorizationSingleSignOnCredential::initWithAuthenticatedResponse(
    std::optional<outside::URLResponse> response, std::optional<std::vector<outside::Value>> privateKeys) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<HZAuthorizationSingleSignOnCredential> credential(new HZAuthorizationSingleSignOnCredential());
    // Absent keys become an empty list, so readers need no presence check.
    credential->privateKeys_ = std::move(privateKeys).value_or(std::vector<outside::Value>{});
    if (response) {
        for (const auto& [name, value] : response->allHeaderFields) {
            if (name == "state") credential->state_ = value;
            else if (name == "access_token") credential->accessToken_ = outside::Data(value.begin(), value.end());
            else if (name == "id_token") credential->identityToken_ = outside::Data(value.begin(), value.end());
        }
        // Moved only after the loop, which still reads names and values inside response.
        credential->response_ = std::move(response);
    }
    return credential;
}

std::string HZAuthorizationSingleSignOnCredential::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    const auto presence = [](bool present) { return std::string(present ? "present" : "not present"); };
    std::string scopes = "(";
    // The comma goes before each entry but the first: scopes a and b give (a, b), and none gives
    // ().
    for (std::size_t i = 0; i < authorizedScopes_.size(); ++i) scopes += (i ? ", " : "") + authorizedScopes_[i];
    scopes += ")";
    return "<HZAuthorizationSingleSignOnCredential: " + std::string(address) + ", state: " + state_.value_or("(null)") +
           ", accessToken: " + presence(accessToken_.has_value()) + ", identityToken: " + presence(identityToken_.has_value()) +
           ", authorizedScopes: " + scopes + ", authenticatedResponse: " + presence(response_.has_value()) +
           // The keys are counted, not printed: they are secrets, and descriptions end up in logs.
           ", privateKeys: " + std::to_string(privateKeys_.size()) + " keys>";
}

std::shared_ptr<HZAuthorizationCredential> HZAuthorizationSingleSignOnCredential::copy() const {
    // Sharing is enough because nothing changes after construction; the cast only fits the return
    // type. The lock yields null when no shared_ptr owns the object.
    if (auto self = weak_from_this().lock()) return std::const_pointer_cast<HZAuthorizationSingleSignOnCredential>(self);
    return std::make_shared<HZAuthorizationSingleSignOnCredential>(*this);  // not shared yet: a plain copy
}

namespace {

const bool authorizationSingleSignOnCredentialRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationSingleSignOnCredential::kClassName),
                                         [](outside::KeyedUnarchiver&) -> std::shared_ptr<outside::SecureCoding> {
                                             return HZAuthorizationSingleSignOnCredential::emptyCredential();
                                         });
    return true;
}();

}  // namespace
