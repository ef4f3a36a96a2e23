// What the device offers for local authentication. This system has no biometric sensor
// service, so biometric authentication is never available; a password stands in.
//
// Stateless; any thread.
//
// The type keeps its name `_HZDevice`; the header is public because
// the credential panes ask it.
#pragma once

class _HZDevice {
public:
    static bool isBiometricAuthenticationAvailable() { return false; }
};
