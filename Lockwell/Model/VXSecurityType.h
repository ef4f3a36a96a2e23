// How secure an account's credential is, as its details and its recommendations name it: a
// strong password (with or without a verification code), a passkey, the issue of its warning,
// an incorrect saved password, or an issue that an automatic change would fix. A plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class VXAccount;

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
    std::string message() const;

    friend bool operator==(const VXSecurityType&, const VXSecurityType&) = default;
    std::size_t hash() const { return static_cast<std::size_t>(kind_) * 31 + static_cast<std::size_t>(held_); }

private:
    Kind kind_;
    Kind held_ = Kind::noPasswordThereforeNoIssue;
};

// The security type of an account: from its credential (password or passkey), its
// verification code, the issues of its security recommendation and an incorrect saved
// password. `preferPasskey` names the passkey of an account that has a password too. An issue
// that an automatic change can fix is wrapped when the feature is on and the warning is
// eligible for it (today, with `hasEffectiveChangePasswordURL`).
VXSecurityType credentialSecurityKind(const VXAccount& account, bool preferPasskey, bool hasEffectiveChangePasswordURL);

// The verdict of a password warning's issue bits (0 without a warning), the gravest first: a
// compromised password (4, or 8), one shared before (16; with 32 too, password and passkey), a
// passkey shared before (32), a weak, then a reused password, then a passkey upgrade on offer
// (64, only while that feature is on). None when no bit applies.
std::optional<VXSecurityType> securityTypeForIssueTypes(std::uint64_t issueTypes);
// The verdict of an account without issues: passkey, strong password with a verification
// code, or strong password.
VXSecurityType baseSecurityType(const VXAccount& account);
