// A password a provider extension has published to the identity store, so the system can
// offer it before asking the extension for the secret (the identity holds no password); and
// the request the system gives the extension when the user picks it.
//
// Immutable apart from the identity's rank, which is not synchronised.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/ProviderData/HZCredentialRequest.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"

class XJCredentialIdentity;
struct JWXExternalCredentialIdentity;

class HZPasswordCredentialIdentity : public outside::SecureCoding, public HZCredentialIdentityPrivate {
public:
    static constexpr std::string_view kClassName = "HZPasswordCredentialIdentity";
    HZPasswordCredentialIdentity(std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier, std::optional<std::string> user,
                                 std::optional<std::string> recordIdentifier)
        : serviceIdentifier_(std::move(serviceIdentifier)), user_(std::move(user)), recordIdentifier_(std::move(recordIdentifier)) {}
    // From an identity store record: the record's service string is both identifier and
    // display name (a URL keeps its whole text), an unknown service kind becomes a domain, and
    // the identity names the store the record came from.
    static std::shared_ptr<HZPasswordCredentialIdentity> initWithFoundationCredentialIdentity(const XJCredentialIdentity& record);
    // The same from the record as a login choice of the authentication core library carries it.
    static std::shared_ptr<HZPasswordCredentialIdentity> initWithFoundationCredentialIdentity(const JWXExternalCredentialIdentity& record);

    const std::optional<std::string>& credentialIdentityStoreIdentifier() const override { return storeIdentifier_; }
    void setCredentialIdentityStoreIdentifier(std::optional<std::string> v) { storeIdentifier_ = std::move(v); }
    std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier() const override { return serviceIdentifier_; }
    // Empty text when an archive left the user null; `hasUser()` tells the two apart.
    const std::string& user() const override { return stringOrEmpty(user_); }
    bool hasUser() const { return user_.has_value(); }
    const std::optional<std::string>& recordIdentifier() const override { return recordIdentifier_; }
    std::int64_t rank() const override { return rank_; }
    void setRank(std::int64_t v) override { rank_ = v; }

    // Equal when rank, service identifier, user and record identifier are; the store
    // identifier takes no part.
    friend bool operator==(const HZPasswordCredentialIdentity& a, const HZPasswordCredentialIdentity& b);
    std::size_t hash() const;
    std::shared_ptr<HZPasswordCredentialIdentity> copy() const { return std::make_shared<HZPasswordCredentialIdentity>(*this); }
    std::string description() const;

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::optional<std::string> storeIdentifier_;
    std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier_;
    std::optional<std::string> user_;
    std::optional<std::string> recordIdentifier_;
    std::int64_t rank_ = 0;
};

class HZPasswordCredentialRequest : public HZCredentialRequest {
public:
    static constexpr std::string_view kClassName = "HZPasswordCredentialRequest";
    explicit HZPasswordCredentialRequest(std::shared_ptr<const HZPasswordCredentialIdentity> identity)
        : identity_(identity ? identity->copy() : nullptr) {}
    HZCredentialRequestType type() const override { return HZCredentialRequestType::password; }
    const HZPasswordCredentialIdentity* credentialIdentity() const override { return identity_.get(); }
    std::shared_ptr<HZPasswordCredentialRequest> copy() const { return std::make_shared<HZPasswordCredentialRequest>(identity_); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeObject("credentialIdentity", identity_); }

private:
    std::shared_ptr<const HZPasswordCredentialIdentity> identity_;
};
