// How secure an account's credential is, as its details and its recommendations name it: a
// strong password (with or without a verification code), a passkey, the issue of its warning,
// an incorrect saved password, or an issue that an automatic change would fix. A plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class VXAccount;
enum class HZBiometryType : std::int64_t;

class VXSecurityType {
public:
    enum class Kind {
        strongPassword,
        strongPasswordWithCode,
        passkey,
        noIssuesFound,
        weakPassword,
        reusedPassword,
        previouslySharedPasskey,
        previouslySharedPassword,
        previouslySharedPasswordAndPasskey,
        breachedPassword,
        signInWithZantic,
        noPasswordThereforeNoIssue,
        passkeyUpgradeAvailable,
        incorrectPassword,
        automaticUpgradeAvailable,
    };

    // Any kind but automaticUpgradeAvailable, which holds the kind it fixes and is made by
    // automaticUpgradeAvailable(); asked for here it gives noPasswordThereforeNoIssue.
    VXSecurityType(Kind kind = Kind::noPasswordThereforeNoIssue) : kind_(kind == Kind::automaticUpgradeAvailable ? Kind::noPasswordThereforeNoIssue : kind) {}
    // The issue wrapped as one an automatic change would fix. Only a weak, reused, previously
    // shared or compromised password can be fixed that way; any other kind stays as it is.
    static VXSecurityType automaticUpgradeAvailable(Kind fixed);

    Kind kind() const { return kind_; }
    // The kind an automatic change would fix; the kind itself for any other.
    Kind underlying() const { return kind_ == Kind::automaticUpgradeAvailable ? held_ : kind_; }
    std::string title() const;
    // What the kind means and what to do about it; the passkey texts name the device's
    // biometric method (`biometry`, read from the device when not given).
    std::string descriptionText() const;
    std::string descriptionText(HZBiometryType biometry) const;

    friend bool operator==(const VXSecurityType&, const VXSecurityType&) = default;
    std::size_t hash() const { return static_cast<std::size_t>(kind_) * 31 + static_cast<std::size_t>(held_); }

private:
    Kind kind_;
    Kind held_ = Kind::noPasswordThereforeNoIssue;
};

// The security kind of an account, the first rule that applies deciding:
// - a saved password found wrong: incorrectPassword, unless a live warning (not one the user
//   hid) still has an issue that survives the finding, which is then named (never wrapped);
// - the issue of its live warning, except a hidden one on an account with a passkey; wrapped
//   as automaticUpgradeAvailable when the feature is on and the warning is eligible (asked
//   with `hasEffectiveChangePasswordURL`) and the issue is one a change can fix;
// - a passkey; a password that looks generated (strong, with or without a code); a saved
//   account whose only credential is of the sign-in service; a password credential
//   (not of a never-save marker): noIssuesFound; else noPasswordThereforeNoIssue.
VXSecurityType credentialSecurityKind(const VXAccount& account, bool hasEffectiveChangePasswordURL);

// The verdict of a password warning's issue bits (0 without a warning), the gravest first: a
// compromised password (4, or 8), one shared before (16; with 32 too, password and passkey), a
// passkey shared before (32), a weak, then a reused password, then a passkey upgrade on offer
// (64, only while that feature is on). None when no bit applies.
std::optional<VXSecurityType> securityTypeForIssueTypes(std::uint64_t issueTypes);
// The base verdict of an account without issues: passkey, strong password with a verification
// code, or strong password (the details name it after a successful automatic change).
VXSecurityType baseSecurityType(const VXAccount& account);
