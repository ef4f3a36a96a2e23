// Where a credential is used: a domain, a URL or an application, with a name to show. Equal
// when type and identifier are equal (the display name takes no part). Travels between apps,
// the credential helper service and provider extensions as a securely coded object.
//
// Immutable; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Base/KeyedArchive.h"

enum class HZCredentialServiceIdentifierType : std::int64_t { domain = 0, URL = 1, app = 2 };

// Bit 0 password, bit 1 passkey, bit 2 one-time code; 0 means all three.
using HZCredentialIdentityTypes = std::uint64_t;
enum class HZCredentialRequestType : std::int64_t { password = 0, passkeyAssertion = 1, passkeyRegistration = 2, oneTimeCode = 3 };

class HZCredentialServiceIdentifier : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZCredentialServiceIdentifier";

    // The display name is derived: the identifier for a domain, the URL's host for a URL (the
    // identifier when it has none), nothing for an app (logged: an app needs a display name).
    HZCredentialServiceIdentifier(std::string identifier, HZCredentialServiceIdentifierType type);
    HZCredentialServiceIdentifier(std::string identifier, HZCredentialServiceIdentifierType type, std::optional<std::string> displayName)
        : displayName_(std::move(displayName)), identifier_(std::move(identifier)), type_(type) {}

    const std::optional<std::string>& displayName() const { return displayName_; }
    const std::string& identifier() const { return identifier_; }
    HZCredentialServiceIdentifierType type() const { return type_; }
    // The kind in the core library's numbering, which has the same three values: URL and app
    // stay, anything else is a domain.
    std::int64_t krtServiceIdentifierType() const {
        const auto raw = static_cast<std::int64_t>(type_);
        return raw == 1 || raw == 2 ? raw : 0;
    }

    friend bool operator==(const HZCredentialServiceIdentifier& a, const HZCredentialServiceIdentifier& b) {
        return a.type_ == b.type_ && a.identifier_ == b.identifier_;
    }
    std::size_t hash() const { return static_cast<std::size_t>(type_) ^ std::hash<std::string>()(identifier_); }
    std::shared_ptr<HZCredentialServiceIdentifier> copy() const;
    std::string description() const;

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::optional<std::string> displayName_;
    std::string identifier_;
    HZCredentialServiceIdentifierType type_;
};
