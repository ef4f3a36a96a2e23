#include "Keyminder/TestAuthenticatorRules.h"

#include "Keyminder/AuthenticatorDataEncoding.h"
#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

namespace outside::keyminder {

std::uint8_t testRegistrationFlags() {
    return AuthenticatorFlags::userPresent | AuthenticatorFlags::userVerified | AuthenticatorFlags::attestedCredentialData;
}

std::uint8_t testAssertionFlags(bool userVerified) {
    return userVerified ? AuthenticatorFlags::userPresent | AuthenticatorFlags::userVerified : AuthenticatorFlags::userPresent;
}

bool browserPasskeyMatchesRelyingParty(std::string_view passkeyRelyingParty, std::string_view requestedRelyingParty) {
    if (requestedRelyingParty.empty()) return true;
    return agent::hostIsWithinRelyingParty(passkeyRelyingParty, requestedRelyingParty);
}

}  // namespace outside::keyminder
