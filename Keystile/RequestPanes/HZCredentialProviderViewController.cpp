/*
 * Lets a subclass override either the identity form or the request form of an operation and still
 * be reached through the other. The silent pair forwards both ways under the shared `forwarding_`
 * flag; the interface pair goes only from request to identity, whose default is empty, so it needs
 * no guard.
 */
#include "Keystile/RequestPanes/HZCredentialProviderViewController.h"

#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"

namespace {

// Runs `forward` unless this object is already forwarding: a view controller that overrides
// neither form would otherwise send the call round for ever.
template <typename Forward>
void once(bool& forwarding, Forward forward) {
    if (forwarding) return;
    forwarding = true;
    // The other form's default comes back to `once` inside this call, finds the flag set and
    // returns, which ends the round.
    forward();
    forwarding = false;
}

std::shared_ptr<const HZPasswordCredentialIdentity> passwordIdentityOf(const std::shared_ptr<const HZCredentialRequest>& request) {
    // Null for no request and for one whose identity is not a password identity; the request
    // defaults then do nothing.
    const auto* identity = request ? dynamic_cast<const HZPasswordCredentialIdentity*>(request->credentialIdentity()) : nullptr;
    return identity ? identity->copy() : nullptr;
}

}  // namespace

void HZCredentialProviderViewController::provideCredentialWithoutUserInteractionForIdentity(
    const std::shared_ptr<const HZPasswordCredentialIdentity>& identity) {
    once(forwarding_, [&] { provideCredentialWithoutUserInteractionForRequest(std::make_shared<HZPasswordCredentialRequest>(identity)); });
}

void HZCredentialProviderViewController::provideCredentialWithoutUserInteractionForRequest(const std::shared_ptr<const HZCredentialRequest>& request) {
    if (auto identity = passwordIdentityOf(request)) once(forwarding_, [&] { provideCredentialWithoutUserInteractionForIdentity(identity); });
}

void HZCredentialProviderViewController::prepareInterfaceToProvideCredentialForRequest(const std::shared_ptr<const HZCredentialRequest>& request) {
    if (auto identity = passwordIdentityOf(request)) prepareInterfaceToProvideCredentialForIdentity(identity);
}
