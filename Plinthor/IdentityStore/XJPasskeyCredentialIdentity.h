// A passkey identity (kind 2): adds the credential identifier and the user handle, and never
// carries a display name. Same thread-safety as XJCredentialIdentity.
//
// Equality is narrower than the base's: the other identity must be a passkey too and the
// credential identifier and user handle must match, an absent one matching nothing. So a
// password identity may equal a passkey identity while the passkey does not equal it.
#pragma once

#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

class XJPasskeyCredentialIdentity : public XJCredentialIdentity {
public:
    XJPasskeyCredentialIdentity(std::int64_t rowIdentifier, std::string serviceIdentifier,
                                std::int64_t serviceIdentifierType, std::optional<std::string> externalRecordIdentifier,
                                std::string user, std::int64_t rank, std::optional<std::string> credentialID,
                                std::optional<std::string> userHandle);
    XJPasskeyCredentialIdentity(std::string serviceIdentifier, std::int64_t serviceIdentifierType,
                                std::optional<std::string> externalRecordIdentifier, std::string user, std::int64_t rank,
                                std::optional<std::string> credentialID, std::optional<std::string> userHandle);

    std::int64_t type() const override { return XJCredentialIdentityTypePasskey; }
    const std::optional<std::string>& credentialID() const { return credentialID_; }
    const std::optional<std::string>& userHandle() const { return userHandle_; }

    bool isEqual(const XJCredentialIdentity& other) const override;
    std::shared_ptr<XJCredentialIdentity> copy() const override;
    std::string_view archiveClassName() const override { return passkeyClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::optional<std::string> credentialID_;
    std::optional<std::string> userHandle_;
};
