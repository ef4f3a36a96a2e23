// How secure an account's credential is, as its details and its recommendations name it: a
// strong password (with or without a verification code), a passkey, the issue of its warning,
// an incorrect saved password, or an issue that an automatic change would fix. A plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

    // A plain kind. automaticUpgradeAvailable holds the issue it fixes and is made only by
    // automaticUpgradeAvailable(); asked for here without one it gives noPasswordThereforeNoIssue.
    VXSecurityType(Kind kind = Kind::noPasswordThereforeNoIssue) : kind_(kind == Kind::automaticUpgradeAvailable ? Kind::noPasswordThereforeNoIssue : kind) {}
    // The issue wrapped as one an automatic change would fix. Only a weak, reused, previously
    // shared or compromised password can be fixed that way; any other value stays as it is.
    static VXSecurityType automaticUpgradeAvailable(VXSecurityType fixed);

    Kind kind() const { return kind_; }
    // The value an automatic change would fix; the value itself for any other kind.
    const VXSecurityType& underlying() const { return wrapped_ ? *wrapped_ : *this; }
    std::string title() const;
    // What the kind means and what to do about it; the passkey texts name the device's
    // biometric method (`biometry`, read from the device when not given).
    std::string descriptionText() const;
    std::string descriptionText(HZBiometryType biometry) const;

    // The same case, and for automaticUpgradeAvailable equal wrapped values.
    friend bool operator==(const VXSecurityType& a, const VXSecurityType& b) {
        return a.kind_ == b.kind_ && (!a.wrapped_ || *a.wrapped_ == *b.wrapped_);
    }
    // The case's position, then for automaticUpgradeAvailable the wrapped value's hash.
    std::size_t hash() const;

private:
    Kind kind_;
    // Only for automaticUpgradeAvailable: the issue it fixes (a value, shared because the
    // type holds one of its own).
    std::shared_ptr<const VXSecurityType> wrapped_;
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
