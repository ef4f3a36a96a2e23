// Options that let automated tests of the password manager drive the agent's panes without a
// person: the local-authentication result to assume and whether biometrics count as
// available. They exist only in internal builds' test mode: a release build never creates
// them (processRunsInTestMode() is always false there), and the agent ignores them from a
// release client.
//
// Immutable once built; any thread.
#pragma once

#include <optional>

#include "Outside/Base/KeyedArchive.h"

class JWXCredentialRequestTestOptions final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXCredentialRequestTestOptions";
    enum class LocalAuthenticationResult : std::int64_t { success = 1, failure = 2 };

    // The outcome of local authentication a test prescribes, if any.
    std::optional<LocalAuthenticationResult> localAuthenticationResult;
    // The biometry a test gives the device (0: none), if any.
    std::optional<std::int64_t> biometryType;
    // Whether the requester is a web browser listing or checking passkeys.
    bool isRequesterAWebBrowser = false;
    // The account and device state a test gives the credential picker, if any.
    std::optional<bool> isVaultringSyncEnabled;
    std::optional<bool> shouldAutoFillFromNimbraVaultring;
    std::optional<bool> hasPasscode;

    // Whether the password manager's test mode is on in this process. Only an internal build
    // can turn it on, and only through setProcessRunsInTestMode (no environment switch).
    static bool processRunsInTestMode();
    // Returns false (and changes nothing) in a release build.
    static bool setProcessRunsInTestMode(bool on);
    // Whether this build may create test options at all (internal builds only).
    static bool availableInThisBuild();

    std::string description() const;
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
};
