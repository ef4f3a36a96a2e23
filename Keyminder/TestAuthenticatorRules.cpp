#include "Keyminder/TestAuthenticatorRules.h"

#include "Keyminder/AuthenticatorDataEncoding.h"
#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

namespace outside::keyminder {

std::uint8_t testRegistrationFlags() {
    return AuthenticatorFlags::userPresent | AuthenticatorFlags::userVerified | AuthenticatorFlags::backupEligible |
           AuthenticatorFlags::backupState | AuthenticatorFlags::attestedCredentialData;
}

std::uint8_t testAssertionFlags(bool userVerified) {
    const std::uint8_t present = AuthenticatorFlags::userPresent | AuthenticatorFlags::backupEligible | AuthenticatorFlags::backupState;
    return userVerified ? present | AuthenticatorFlags::userVerified : present;
}

bool browserPasskeyMatchesRelyingParty(std::string_view passkeyRelyingParty, std::string_view requestedRelyingParty) {
    if (requestedRelyingParty.empty()) return true;
    return agent::hostIsWithinRelyingParty(passkeyRelyingParty, requestedRelyingParty);
}

}  // namespace outside::keyminder
