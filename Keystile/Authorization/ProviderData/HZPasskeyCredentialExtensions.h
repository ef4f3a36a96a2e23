// The WebAuthn extension inputs and outputs that credential provider extensions read from
// passkey requests and write into passkey credentials: thin holders of the core library's
// extension containers, exposing the large blob and pseudo-random function values. Copies
// (copy(), or the copy constructor) share the container. A holder serves both interfaces: it
// is the value form (its large blob and PRF values) and, held by pointer, the object form (the
// large blob objects, and the object made from large blob output objects); `toObjectForm()`
// gives a holder of the same container. Archived as the container's value under "coreExtensions"; an archive
// without it does not decode.
//
// Not synchronised: the container is one shared mutable object.
#pragma once

#include <memory>
#include <optional>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlob.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlobObjects.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.h"
#include "Outside/Base/KeyedArchive.h"

template <typename Core, typename Self>
class HZPasskeyExtensionHolder : public outside::SecureCoding {
public:
    HZPasskeyExtensionHolder() : core_(std::make_shared<Core>()) {}
    explicit HZPasskeyExtensionHolder(std::shared_ptr<Core> core) : core_(core ? std::move(core) : std::make_shared<Core>()) {}
    // Never null.
    const std::shared_ptr<Core>& coreExtensions() const { return core_; }
    // A holder of the same container.
    std::shared_ptr<Self> copy() const { return std::make_shared<Self>(core_); }
    std::shared_ptr<Self> toObjectForm() const { return copy(); }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeValue("coreExtensions", core_->archivedValue()); }

protected:
    std::shared_ptr<Core> core_;
};


class HZPasskeyAssertionCredentialExtensionInput : public HZPasskeyExtensionHolder<JWXPublicKeyCredentialAssertionExtensionInputs, HZPasskeyAssertionCredentialExtensionInput> {
public:
    static constexpr std::string_view kClassName = "HZPasskeyAssertionCredentialExtensionInput";
    using HZPasskeyExtensionHolder::HZPasskeyExtensionHolder;
    // A new container holding the two inputs that are given.
    HZPasskeyAssertionCredentialExtensionInput(std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> largeBlob,
                                               std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prf);
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> largeBlob() const;
    // The object form of the same; null without a large blob input.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> largeBlobObject() const;
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};

class HZPasskeyAssertionCredentialExtensionOutput : public HZPasskeyExtensionHolder<JWXPublicKeyCredentialAssertionExtensionOutputs, HZPasskeyAssertionCredentialExtensionOutput> {
public:
    static constexpr std::string_view kClassName = "HZPasskeyAssertionCredentialExtensionOutput";
    using HZPasskeyExtensionHolder::HZPasskeyExtensionHolder;
    HZPasskeyAssertionCredentialExtensionOutput(std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput> largeBlob,
                                                std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionOutput> prf);
    // A new container: a written large blob (didWrite) as a write that succeeded, else read data
    // as a read; nothing else of the output, and no PRF output.
    static std::shared_ptr<HZPasskeyAssertionCredentialExtensionOutput> initWithLargeBlobOutput(
        const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject>& largeBlobOutput);
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput> largeBlob() const;
    // The object form of the same; null without a large blob output.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject> largeBlobAssertionOutput() const;
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionOutput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};

class HZPasskeyRegistrationCredentialExtensionInput : public HZPasskeyExtensionHolder<JWXPublicKeyCredentialRegistrationExtensionInputs, HZPasskeyRegistrationCredentialExtensionInput> {
public:
    static constexpr std::string_view kClassName = "HZPasskeyRegistrationCredentialExtensionInput";
    using HZPasskeyExtensionHolder::HZPasskeyExtensionHolder;
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput> largeBlob() const;
    // The object form of the same; null without a large blob input.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject> largeBlobObject() const;
    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};

class HZPasskeyRegistrationCredentialExtensionOutput : public HZPasskeyExtensionHolder<JWXPublicKeyCredentialRegistrationExtensionOutputs, HZPasskeyRegistrationCredentialExtensionOutput> {
public:
    static constexpr std::string_view kClassName = "HZPasskeyRegistrationCredentialExtensionOutput";
    using HZPasskeyExtensionHolder::HZPasskeyExtensionHolder;
    HZPasskeyRegistrationCredentialExtensionOutput(std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput> largeBlob,
                                                   std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput> prf);
    // A new container holding the output's support flag as its large blob output; no PRF output.
    static std::shared_ptr<HZPasskeyRegistrationCredentialExtensionOutput> initWithLargeBlobOutput(
        const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject>& largeBlobOutput);
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput> largeBlob() const;
    // The object form of the same; null without a large blob output.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject> largeBlobRegistrationOutput() const;
    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};
