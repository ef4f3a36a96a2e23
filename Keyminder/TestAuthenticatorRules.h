// The few rules of the software test authenticator that are policy rather than plumbing,
// kept apart from it so that release builds, which do not contain the test authenticator,
// still check them: the flags its authenticator data carries and which stored passkeys a
// browser listing for a relying party includes.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace outside::keyminder {

// The test authenticator stands for a platform authenticator whose passkeys are backed up:
// user present and verified, backup eligible and backed up, with attested credential data
// (0x5D). Relying parties under test see the flags of such a passkey.
std::uint8_t testRegistrationFlags();
// Backup eligible, backed up and user present (0x19); verified as well (0x1D) when the chosen
// response carries a local authentication context.
std::uint8_t testAssertionFlags(bool userVerified);

// A passkey is listed for a relying party when its identifier is that relying party or one of
// its subdomains, on a label boundary ("evilexample.com" is not "example.com"): a plain
// suffix of characters would hand a caller that speaks for one site the passkeys of another
// whose name merely ends the same way. An empty request lists every passkey.
bool browserPasskeyMatchesRelyingParty(std::string_view passkeyRelyingParty, std::string_view requestedRelyingParty);

}  // namespace outside::keyminder
