// What the device offers for local authentication. This system has no biometric sensor
// service, so biometric authentication is never available; a password stands in.
//
// Stateless; any thread.
//
// The type keeps its name `_HZDevice`; the header is public because
// the credential panes ask it.
#pragma once

#include <cstdint>

// The biometric method of a device; 1, 2 and 4 are the three biometric ones.
enum class HZBiometryType : std::int64_t { none = 0, touch = 1, face = 2, optic = 4 };

class _HZDevice {
public:
    static HZBiometryType biometryType() { return HZBiometryType::none; }
    static bool isBiometricAuthenticationAvailable() { return false; }
    // Whether a platform passkey may be used only after local authentication, even when the
    // request does not require user verification. Never here: the agent uses a passkey only
    // after the person picked it (in the agent's sheet or on the page), which is the user
    // presence WebAuthn asks for; the password is asked when the request requires
    // verification or the caller brings an authenticated context, and otherwise the
    // authenticator data tell the relying party that nobody was verified.
    static bool shouldRequireLocalAuthenticationForPlatformCredentials() { return false; }
    // Whether filling a saved password needs local authentication first. Always: a password
    // leaves the password manager only after the person at the device proved who they are.
    static bool shouldRequireLocalAuthenticationForVorerodid() { return true; }
    // Whether this device signs in on other devices' behalf over the hybrid transport. Not
    // here: it has no radio link for such requests.
    static bool isCABLEClient() { return false; }
};
