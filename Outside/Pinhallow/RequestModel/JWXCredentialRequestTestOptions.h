// Options that let automated tests of the password manager drive the agent's panes without a
// person: the local-authentication result to assume and whether biometrics count as
// available. They exist only in internal builds' test mode: a release build never creates
// them (processRunsInTestMode() is always false there), and the agent ignores them from a
// release client.
//
// Immutable once built; any thread.
#pragma once

#include "Outside/Base/KeyedArchive.h"

class JWXCredentialRequestTestOptions final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXCredentialRequestTestOptions";
    enum class LocalAuthenticationResult : std::int64_t { notOverridden = 0, succeeded = 1, failed = 2 };

    LocalAuthenticationResult localAuthenticationResult = LocalAuthenticationResult::succeeded;
    bool isBiometricAuthenticationAvailable = true;

    // Whether the password manager's test mode is on in this process. Only an internal build
    // can turn it on, and only through setProcessRunsInTestMode (no environment switch).
    static bool processRunsInTestMode();
    // Returns false (and changes nothing) in a release build.
    static bool setProcessRunsInTestMode(bool on);

    std::string description() const;
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
};
