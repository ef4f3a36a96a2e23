/*
 * Sorts a credential into one of the result kinds by its runtime class and wraps it together with
 * that kind. The casts run one after another until one succeeds, and the shared reference is then
 * moved into the result, so the object itself is not copied.
 */
#include "KeystileViews/HZAuthorizationResult.h"

#include "Keystile/Authorization/HZAuthorizationAccountCreationProvider.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialResults.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"

namespace {

template <class Credential>
bool is(const std::shared_ptr<HZAuthorizationCredential>& credential) {
    return dynamic_cast<const Credential*>(credential.get()) != nullptr;
}

}  // namespace

std::optional<HZAuthorizationResult> HZAuthorizationResult::fromCredential(std::shared_ptr<HZAuthorizationCredential> credential) {
    using K = Kind;
    std::optional<K> kind;
    if (is<HZPasswordCredential>(credential)) kind = K::password;
    else if (is<HZAuthorizationZanticIDCredential>(credential)) kind = K::zanticID;
    else if (is<HZAuthorizationPlatformPublicKeyCredentialAssertion>(credential)) kind = K::passkeyAssertion;
    else if (is<HZAuthorizationPlatformPublicKeyCredentialRegistration>(credential)) kind = K::passkeyRegistration;
    else if (is<HZAuthorizationAccountCreationPlatformPublicKeyCredential>(credential)) kind = K::passkeyAccountCreation;
    else if (is<HZAuthorizationSecurityKeyPublicKeyCredentialAssertion>(credential)) kind = K::securityKeyAssertion;
    else if (is<HZAuthorizationSecurityKeyPublicKeyCredentialRegistration>(credential)) kind = K::securityKeyRegistration;
    // A null credential ends here as well: a dynamic_cast of null gives null, so none of the tests
    // above holds. A result built below therefore carries a non-null credential.
    if (!kind) return std::nullopt;
    return HZAuthorizationResult{*kind, std::move(credential), {}};
}
