// The four results of a public key ceremony that apps receive in an authorization: platform
// passkey and security-key assertions and registrations. A result holds only the core
// credential the agent returned and reads every property from it when asked, so the bytes an
// app sends to its relying party are exactly the agent's. Extension getters build fresh values
// from the core's extension outputs on each call.
//
// Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/AgentServices/HZPasskeyPRFConversions.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlob.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlobObjects.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.h"
#include "Keystile/Authorization/ProviderData/HZPublicKeyCredential.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"

enum class HZAuthorizationPublicKeyCredentialAttachment : std::int64_t { platform = 0, crossPlatform = 1 };

class HZAuthorizationPublicKeyCredentialConstants {
public:
    // The platform constant maps to platform; everything else (absent included) to cross-platform.
    static HZAuthorizationPublicKeyCredentialAttachment publicAttachmentFromInternal(const std::optional<std::string>& attachment);
};

// A registration without client data JSON (a request that gave only its hash) reads as none.
inline outside::Data bytesOf(const outside::Data& bytes) { return bytes; }
inline outside::Data bytesOf(const std::optional<outside::Data>& bytes) { return bytes.value_or(outside::Data{}); }

// Common reading of a core credential of type Core; the concrete classes name themselves.
template <typename Core, typename Contract>
class HZCoreCredentialResult : public Contract {
public:
    explicit HZCoreCredentialResult(std::shared_ptr<const Core> core) : core_(std::move(core)) {}
    const std::shared_ptr<const Core>& coreCredential() const { return core_; }

    // Empty bytes when an archive left no core credential.
    outside::Data rawClientDataJSON() const override { return core_ ? bytesOf(core_->rawClientDataJSON) : outside::Data{}; }
    outside::Data credentialID() const override { return core_ ? core_->credentialID : outside::Data{}; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeObject("coreCredential", core_); }
    std::string description() const override {
        return "<" + std::string(this->className()) + " " + (core_ ? core_->description() : std::string("(null)")) + ">";
    }

protected:
    // Null only after decoding an archive whose core credential was missing or of another class.
    std::shared_ptr<const Core> core_;
};

class HZAuthorizationPublicKeyCredentialAssertion : public HZPublicKeyCredential {
public:
    virtual std::optional<outside::Data> rawAuthenticatorData() const = 0;
    virtual std::optional<outside::Data> userID() const = 0;
    virtual std::optional<outside::Data> signature() const = 0;
};

class HZAuthorizationPublicKeyCredentialRegistration : public HZPublicKeyCredential {
public:
    virtual std::optional<outside::Data> rawAttestationObject() const = 0;
};

template <typename Core>
class HZAssertionResult : public HZCoreCredentialResult<Core, HZAuthorizationPublicKeyCredentialAssertion> {
public:
    using HZCoreCredentialResult<Core, HZAuthorizationPublicKeyCredentialAssertion>::HZCoreCredentialResult;
    std::optional<outside::Data> rawAuthenticatorData() const override { return this->core_ ? std::optional(this->core_->authenticatorData) : std::nullopt; }
    std::optional<outside::Data> userID() const override { return this->core_ ? std::optional(this->core_->userHandle) : std::nullopt; }
    std::optional<outside::Data> signature() const override { return this->core_ ? std::optional(this->core_->signature) : std::nullopt; }
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionOutput> prf() const {
        if (!this->core_ || !this->core_->extensions || !this->core_->extensions->prf) return std::nullopt;
        return HZAuthorizationPublicKeyCredentialPRFAssertionOutput::fromCore(*this->core_->extensions->prf);
    }
    // The object form: a new object on every read, null without a PRF output.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject> prfObject() const {
        const auto value = prf();
        return value ? prfAssertionOutputObject(*value) : nullptr;
    }
};

template <typename Core>
class HZRegistrationResult : public HZCoreCredentialResult<Core, HZAuthorizationPublicKeyCredentialRegistration> {
public:
    using HZCoreCredentialResult<Core, HZAuthorizationPublicKeyCredentialRegistration>::HZCoreCredentialResult;
    std::optional<outside::Data> rawAttestationObject() const override { return this->core_ ? std::optional(this->core_->attestationObject) : std::nullopt; }
    HZAuthorizationPublicKeyCredentialAttachment attachment() const {
        return HZAuthorizationPublicKeyCredentialConstants::publicAttachmentFromInternal(this->core_ ? this->core_->attachment : std::nullopt);
    }
    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput> prf() const {
        if (!this->core_ || !this->core_->extensions || !this->core_->extensions->prf) return std::nullopt;
        return prfRegistrationOutput(*this->core_->extensions->prf);
    }
    // The object form: a new object on every read, null without a PRF output.
    std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject> prfObject() const {
        const auto value = prf();
        return value ? prfRegistrationOutputObject(*value) : nullptr;
    }
};

class HZAuthorizationPlatformPublicKeyCredentialAssertion final : public HZAssertionResult<JWXPlatformPublicKeyCredentialAssertion> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPlatformPublicKeyCredentialAssertion";
    using HZAssertionResult::HZAssertionResult;
    std::string_view archiveClassName() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationCredential> copy() const override {
        return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialAssertion>(core_);
    }
    HZAuthorizationPublicKeyCredentialAttachment attachment() const {
        return HZAuthorizationPublicKeyCredentialConstants::publicAttachmentFromInternal(core_ ? core_->attachment : std::nullopt);
    }
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput> largeBlob() const {
        if (!core_ || !core_->extensions || !core_->extensions->largeBlob) return std::nullopt;
        return HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::fromCore(*core_->extensions->largeBlob);
    }
    // The object form: a new object on every read, null without a large blob output.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject> largeBlobObject() const {
        if (!core_ || !core_->extensions || !core_->extensions->largeBlob) return nullptr;
        return HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject::fromCore(*core_->extensions->largeBlob);
    }
};

class HZAuthorizationPlatformPublicKeyCredentialRegistration final : public HZRegistrationResult<JWXPlatformPublicKeyCredentialRegistration> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPlatformPublicKeyCredentialRegistration";
    using HZRegistrationResult::HZRegistrationResult;
    std::string_view archiveClassName() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationCredential> copy() const override {
        return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialRegistration>(core_);
    }
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput> largeBlob() const {
        if (!core_ || !core_->extensions || !core_->extensions->largeBlob) return std::nullopt;
        return HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput{core_->extensions->largeBlob->isSupported};
    }
    // The object form: a new object on every read, null without a large blob output.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject> largeBlobObject() const {
        if (!core_ || !core_->extensions || !core_->extensions->largeBlob) return nullptr;
        return HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject::_outputWithIsSupported(
            core_->extensions->largeBlob->isSupported);
    }
};

class HZAuthorizationSecurityKeyPublicKeyCredentialAssertion final : public HZAssertionResult<JWXSecurityKeyPublicKeyCredentialAssertion> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSecurityKeyPublicKeyCredentialAssertion";
    using HZAssertionResult::HZAssertionResult;
    std::string_view archiveClassName() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationCredential> copy() const override {
        return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialAssertion>(core_);
    }
    // Whether the key answered for the request's legacy application identifier (appid extension).
    bool appID() const { return core_ && core_->appID; }
};

class HZAuthorizationSecurityKeyPublicKeyCredentialRegistration final
    : public HZRegistrationResult<JWXSecurityKeyPublicKeyCredentialRegistration> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSecurityKeyPublicKeyCredentialRegistration";
    using HZRegistrationResult::HZRegistrationResult;
    std::string_view archiveClassName() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationCredential> copy() const override {
        return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialRegistration>(core_);
    }
    std::optional<std::vector<std::string>> transports() const { return core_ ? core_->transports : std::nullopt; }
};
