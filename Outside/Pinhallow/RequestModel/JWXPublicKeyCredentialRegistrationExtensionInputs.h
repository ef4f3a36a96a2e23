// The WebAuthn extension inputs of a registration: whether to check pseudo-random function
// support (and evaluate salts at once) and whether large blob support is required or
// preferred. Shared between a request and its options like the assertion inputs.
//
// Not synchronised: filled by one thread before the options travel to the agent.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"

class JWXPublicKeyCredentialRegistrationExtensionInputs {
public:
    struct PRF {
        using InputValues = JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues;
        bool shouldCheckForSupport = true;
        std::optional<InputValues> inputValues;
        std::optional<std::map<outside::Data, InputValues>> perCredentialInputValues;
        friend bool operator==(const PRF&, const PRF&) = default;
    };
    struct LargeBlob {
        enum class SupportRequirement { required, preferred };
        SupportRequirement supportRequirement = SupportRequirement::preferred;
        friend bool operator==(const LargeBlob&, const LargeBlob&) = default;
    };

    std::optional<PRF> prf;
    std::optional<LargeBlob> largeBlob;

    bool hasAtLeastOneExtension() const { return prf.has_value() || largeBlob.has_value(); }
    // The inputs as a device reached over the hybrid transport receives them: one CBOR map of
    // WebAuthn extension inputs ("largeBlob", "prf") in canonical order, or nothing without any.
    std::optional<outside::Data> cborForHybrid() const;

    outside::Value archivedValue() const;
    static std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs> fromArchivedValue(const outside::Value& value);
};
