// Verification codes from credential provider extensions: the credential carrying the code,
// the identity a provider stores (a label in place of a user name), and the request the system
// hands the provider when the user picks one. The code is a secret: never in a description.
//
// Immutable apart from the identity's rank, which is not synchronised.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/HZAuthorizationProvider.h"
#include "Keystile/Authorization/ProviderData/HZCredentialRequest.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"

class XJCredentialIdentity;

class HZOneTimeCodeCredential : public HZAuthorizationCredential {
public:
    static constexpr std::string_view kClassName = "HZOneTimeCodeCredential";
    // The code is null only when an archive lacked it: `code()` is then empty, `hasCode()` false.
    explicit HZOneTimeCodeCredential(std::optional<std::string> code) : code_(std::move(code)) {}
    const std::string& code() const { return stringOrEmpty(code_); }
    bool hasCode() const { return code_.has_value(); }
    friend bool operator==(const HZOneTimeCodeCredential& a, const HZOneTimeCodeCredential& b) { return a.code_ == b.code_; }
    std::size_t hash() const { return code_ ? std::hash<std::string>()(*code_) : 0; }
    std::shared_ptr<HZAuthorizationCredential> copy() const override { return std::make_shared<HZOneTimeCodeCredential>(code_); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override {
        if (code_) coder.encodeString("code", *code_);
    }

private:
    std::optional<std::string> code_;
};

class HZOneTimeCodeCredentialIdentity : public outside::SecureCoding, public HZCredentialIdentityPrivate {
public:
    static constexpr std::string_view kClassName = "HZOneTimeCodeCredentialIdentity";
    HZOneTimeCodeCredentialIdentity(std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier, std::optional<std::string> label,
                                    std::optional<std::string> recordIdentifier, std::int64_t rank = 0,
                                    std::optional<std::string> credentialIdentityStoreIdentifier = std::nullopt)
        : serviceIdentifier_(serviceIdentifier ? serviceIdentifier->copy() : nullptr), recordIdentifier_(std::move(recordIdentifier)),
          rank_(rank), storeIdentifier_(std::move(credentialIdentityStoreIdentifier)), label_(std::move(label)) {}
    // From an identity store record: unlike a password identity, the service identifier's
    // display name is derived from its kind (a URL shows its host).
    static std::shared_ptr<HZOneTimeCodeCredentialIdentity> initWithFoundationCredentialIdentity(const XJCredentialIdentity& record);

    std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier() const override { return serviceIdentifier_; }
    const std::optional<std::string>& recordIdentifier() const override { return recordIdentifier_; }
    std::int64_t rank() const override { return rank_; }
    void setRank(std::int64_t v) override { rank_ = v; }
    const std::optional<std::string>& credentialIdentityStoreIdentifier() const override { return storeIdentifier_; }
    // Empty text when an archive left the label null; `hasLabel()` tells the two apart.
    const std::string& label() const { return stringOrEmpty(label_); }
    bool hasLabel() const { return label_.has_value(); }
    const std::string& user() const override { return label(); }

    friend bool operator==(const HZOneTimeCodeCredentialIdentity& a, const HZOneTimeCodeCredentialIdentity& b);
    std::size_t hash() const;
    std::shared_ptr<HZOneTimeCodeCredentialIdentity> copy() const { return std::make_shared<HZOneTimeCodeCredentialIdentity>(*this); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier_;
    std::optional<std::string> recordIdentifier_;
    std::int64_t rank_;
    std::optional<std::string> storeIdentifier_;
    std::optional<std::string> label_;
};

class HZOneTimeCodeCredentialRequest : public HZCredentialRequest {
public:
    static constexpr std::string_view kClassName = "HZOneTimeCodeCredentialRequest";
    explicit HZOneTimeCodeCredentialRequest(std::shared_ptr<const HZOneTimeCodeCredentialIdentity> identity)
        : identity_(identity ? identity->copy() : nullptr) {}
    HZCredentialRequestType type() const override { return HZCredentialRequestType::oneTimeCode; }
    const HZOneTimeCodeCredentialIdentity* credentialIdentity() const override { return identity_.get(); }
    std::shared_ptr<HZOneTimeCodeCredentialRequest> copy() const { return std::make_shared<HZOneTimeCodeCredentialRequest>(identity_); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeObject("credentialIdentity", identity_); }

private:
    std::shared_ptr<const HZOneTimeCodeCredentialIdentity> identity_;
};
