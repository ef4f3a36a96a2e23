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
#include "Keystile/Authorization/HZConversionContracts.h"

// Object-interface numbers of the operation and the support requirement.
enum class HZAuthorizationPublicKeyCredentialLargeBlobAssertionOperation : std::int64_t { read = 0, write = 1 };
// The object forms store these numbers in their archives, so renumbering would change what
// existing archives mean: a stored 1 reads back as preferred.
enum class HZAuthorizationPublicKeyCredentialLargeBlobSupportRequirement : std::int64_t { required = 0, preferred = 1 };

// What an assertion asks of the blob. It holds the core's own operation variant, so converting in
// either direction hands the variant over without looking at the case.
struct HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput {
    using Operation = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Operation;
    Operation operation;

    static HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput read() { return {JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Read{}}; }
    // Data is a required argument here, so a write that lacks it can come up only in
    // fromOperation, which rejects it.
    static HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput write(outside::Data data) {
        return {JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write{std::move(data)}};
    }
    // From the object interface's numbers; nothing for an unknown operation or a write without data.
    static std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> fromOperation(
        std::int64_t operation, const std::optional<outside::Data>& dataToWrite);
    bool isWrite() const { return std::holds_alternative<JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write>(operation); }
    // Copies the variant, including any data to write, so this input stays usable afterwards.
    JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob toCore() const { return {operation}; }
    // Compares the variants: two reads are equal, a read never equals a write, and two writes are
    // equal when their data is. This needs the core's alternatives to be comparable themselves.
    friend bool operator==(const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput&,
                           const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput&) = default;
};

// What a registration asks of the authenticator. Unlike the assertion input it keeps its own enum,
// so both conversions have to name the cases.
struct HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput {
    using SupportRequirement = HZAuthorizationPublicKeyCredentialLargeBlobSupportRequirement;
    // A default-constructed input asks for support without insisting on it.
    SupportRequirement supportRequirement = SupportRequirement::preferred;
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput supportRequired() { return {SupportRequirement::required}; }
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput supportPreferred() { return {SupportRequirement::preferred}; }
    JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob toCore() const {
        using Core = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement;
        // Everything but required becomes preferred. A third requirement would therefore pass
        // silently as preferred here and in keystileValue below, so both need changing along with
        // the enum.
        return {supportRequirement == SupportRequirement::required ? Core::required : Core::preferred};
    }
    friend bool operator==(const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput&,
                           const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput&) = default;
};

// The result of an assertion, either a read or a write. The variant keeps a read without data
// apart from a write that failed, which a pair of plain fields could not do.
struct HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput {
    // No data and empty data are different results: the first means the read gave no blob, the
    // second a blob of zero bytes.
    struct Read { std::optional<outside::Data> data; };
    struct Write { bool success = false; };
    // Read comes first, so a default-constructed output is a read without data.
    std::variant<Read, Write> result;
    static HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput fromCore(const JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob& core);
    JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob toCore() const;
};

// Whether the credential created at registration can hold a blob; false unless set.
struct HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput {
    bool isSupported = false;
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput supported() { return {true}; }
    static HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput unsupported() { return {false}; }
    JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob toCore() const { return {isSupported}; }
};

// The core forms' value forms (the KeystileConvertible side of the contracts).
inline HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput keystileValue(const JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob& core) {
    return {core.operation};
}
inline HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput keystileValue(
    const JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob& core) {
    // Mirrors toCore, so required and preferred both survive a round trip through the core form.
    return core.supportRequirement == JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement::required
               ? HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportRequired()
               : HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred();
}
// The overloads of keystileValue differ only in the core type they take, and they must be declared
// before the assertions below that check them.
inline HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput keystileValue(const JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob& core) {
    return HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::fromCore(core);
}
inline HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput keystileValue(
    const JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob& core) {
    return {core.isSupported};
}

// Compile-time checks that the four value forms meet the contract for conversion to the core, so a
// broken toCore fails the build here rather than in some distant caller.
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput>);
// The opposite direction: each core form needs its keystileValue overload above.
static_assert(KeystileConvertible<JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob>);
