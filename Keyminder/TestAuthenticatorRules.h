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

// The test store keeps its keys on this device only and never synchronises them, so neither
// backup flag is set: user present and verified, with attested credential data.
std::uint8_t testRegistrationFlags();
// User present, and verified when the chosen response carries a local authentication context.
std::uint8_t testAssertionFlags(bool userVerified);

// A passkey is listed for a relying party when its identifier is that relying party or one of
// its subdomains, on a label boundary ("evilexample.com" is not "example.com"). An empty
// request lists every passkey.
bool browserPasskeyMatchesRelyingParty(std::string_view passkeyRelyingParty, std::string_view requestedRelyingParty);

}  // namespace outside::keyminder
