// The fields every public key credential shares (credential identifier, client data JSON,
// attachment), as a small archivable value. Internal to the library.
//
// Immutable apart from the attachment, which is not synchronised.
#pragma once

#include "Keystile/Authorization/ProviderData/HZPublicKeyCredential.h"

class HZPublicKeyCredentialBase : public HZPublicKeyCredential {
public:
    static constexpr std::string_view kClassName = "HZPublicKeyCredentialBase";
    HZPublicKeyCredentialBase(outside::Data credentialID, outside::Data rawClientDataJSON, std::int64_t attachment)
        : rawClientDataJSON_(std::move(rawClientDataJSON)), credentialID_(std::move(credentialID)), attachment_(attachment) {}

    outside::Data rawClientDataJSON() const override { return rawClientDataJSON_; }
    outside::Data credentialID() const override { return credentialID_; }
    std::int64_t attachment() const { return attachment_; }
    void setAttachment(std::int64_t v) { attachment_ = v; }

    std::shared_ptr<HZAuthorizationCredential> copy() const override { return std::make_shared<HZPublicKeyCredentialBase>(*this); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override {
        coder.encodeData("credentialID", credentialID_);
        coder.encodeData("rawClientDataJSON", rawClientDataJSON_);
        coder.encodeInt64("attachment", attachment_);
    }

private:
    outside::Data rawClientDataJSON_;
    outside::Data credentialID_;
    std::int64_t attachment_;
};
