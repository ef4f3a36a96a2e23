// The WebAuthn extension inputs and outputs that credential provider extensions read from
// passkey requests and write into passkey credentials: thin holders of the core library's
// extension containers, exposing the large blob and pseudo-random function values. Copies
// (copy(), or the copy constructor) share the container. Archived as the container's value under "coreExtensions"; an archive
// without it does not decode.
//
// Not synchronised: the container is one shared mutable object.
#pragma once

#include <memory>
#include <optional>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlob.h"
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
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};

class HZPasskeyAssertionCredentialExtensionOutput : public HZPasskeyExtensionHolder<JWXPublicKeyCredentialAssertionExtensionOutputs, HZPasskeyAssertionCredentialExtensionOutput> {
public:
    static constexpr std::string_view kClassName = "HZPasskeyAssertionCredentialExtensionOutput";
    using HZPasskeyExtensionHolder::HZPasskeyExtensionHolder;
    HZPasskeyAssertionCredentialExtensionOutput(std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput> largeBlob,
                                                std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionOutput> prf);
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput> largeBlob() const;
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionOutput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};

class HZPasskeyRegistrationCredentialExtensionInput : public HZPasskeyExtensionHolder<JWXPublicKeyCredentialRegistrationExtensionInputs, HZPasskeyRegistrationCredentialExtensionInput> {
public:
    static constexpr std::string_view kClassName = "HZPasskeyRegistrationCredentialExtensionInput";
    using HZPasskeyExtensionHolder::HZPasskeyExtensionHolder;
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput> largeBlob() const;
    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};

class HZPasskeyRegistrationCredentialExtensionOutput : public HZPasskeyExtensionHolder<JWXPublicKeyCredentialRegistrationExtensionOutputs, HZPasskeyRegistrationCredentialExtensionOutput> {
public:
    static constexpr std::string_view kClassName = "HZPasskeyRegistrationCredentialExtensionOutput";
    using HZPasskeyExtensionHolder::HZPasskeyExtensionHolder;
    HZPasskeyRegistrationCredentialExtensionOutput(std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput> largeBlob,
                                                   std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput> prf);
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput> largeBlob() const;
    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput> prf() const;
    std::string_view archiveClassName() const override { return kClassName; }
};
