// The large blob extension: at registration whether support is required or preferred and
// whether the credential has it; at assertion a read or a write of the blob and its result.
// Plain values that map one to one onto the core's extension members; the blob is opaque.
//
// Value types; any thread.
#pragma once

#include <optional>
#include <variant>

#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"

// Object-interface numbers of the operation and the support requirement.
enum class HZAuthorizationPublicKeyCredentialLargeBlobAssertionOperation : std::int64_t { read = 0, write = 1 };
enum class HZAuthorizationPublicKeyCredentialLargeBlobSupportRequirement : std::int64_t { required = 0, preferred = 1 };

struct HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput {
    using Operation = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Operation;
    Operation operation;

    static HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput read() { return {JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Read{}}; }
    static HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput write(outside::Data data) {
        return {JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write{std::move(data)}};
    }
    // From the object interface's numbers; nothing for an unknown operation or a write without data.
    static std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> fromOperation(
        std::int64_t operation, const std::optional<outside::Data>& dataToWrite);
    bool isWrite() const { return std::holds_alternative<JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write>(operation); }
    friend bool operator==(const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput&,
                           const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput&) = default;
};

struct HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput {
    using SupportRequirement = HZAuthorizationPublicKeyCredentialLargeBlobSupportRequirement;
    SupportRequirement supportRequirement = SupportRequirement::preferred;
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput supportRequired() { return {SupportRequirement::required}; }
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput supportPreferred() { return {SupportRequirement::preferred}; }
    friend bool operator==(const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput&,
                           const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput&) = default;
};

struct HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput {
    struct Read { std::optional<outside::Data> data; };
    struct Write { bool success = false; };
    std::variant<Read, Write> result;
    static HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput fromCore(const JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob& core);
};

struct HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput {
    bool isSupported = false;
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput supported() { return {true}; }
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput unsupported() { return {false}; }
};
