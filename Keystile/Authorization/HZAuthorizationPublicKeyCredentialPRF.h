// The pseudo-random function extension: salts in (for every credential alike or per
// credential), derived keys out, and at registration a support check that may evaluate salts
// at once. These are plain values; they convert to and from the core's extension members
// without checking or changing any byte (salts of any length, empty included, pass through).
//
// Value types; any thread.
#pragma once

#include <map>
#include <optional>

#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"
#include "Keystile/Authorization/HZConversionContracts.h"

struct HZAuthorizationPublicKeyCredentialPRFAssertionInput {
    struct InputValues {
        outside::Data saltInput1;
        std::optional<outside::Data> saltInput2;
        static InputValues withSalts(outside::Data first, std::optional<outside::Data> second = std::nullopt) {
            return InputValues{std::move(first), std::move(second)};
        }
        friend bool operator==(const InputValues&, const InputValues&) = default;
        JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues toCore() const { return {saltInput1, saltInput2}; }
    };
    using PerCredential = std::map<outside::Data, InputValues>;

    std::optional<InputValues> inputValues;
    std::optional<PerCredential> perCredentialInputValues;

    static HZAuthorizationPublicKeyCredentialPRFAssertionInput inputValuesWith(InputValues values,
                                                                              std::optional<PerCredential> perCredential = std::nullopt) {
        return {std::move(values), std::move(perCredential)};
    }
    static HZAuthorizationPublicKeyCredentialPRFAssertionInput perCredential(PerCredential map) {
        return {std::nullopt, std::move(map)};
    }
    friend bool operator==(const HZAuthorizationPublicKeyCredentialPRFAssertionInput&,
                           const HZAuthorizationPublicKeyCredentialPRFAssertionInput&) = default;

    JWXPublicKeyCredentialAssertionExtensionInputs::PRF toCore() const;
    static HZAuthorizationPublicKeyCredentialPRFAssertionInput fromCore(const JWXPublicKeyCredentialAssertionExtensionInputs::PRF& core);
};

struct HZAuthorizationPublicKeyCredentialPRFAssertionOutput {
    JWXSymmetricKey first;
    std::optional<JWXSymmetricKey> second;
    JWXPublicKeyCredentialAssertionExtensionOutputs::PRF toCore() const { return {first, second}; }
    static HZAuthorizationPublicKeyCredentialPRFAssertionOutput fromCore(const JWXPublicKeyCredentialAssertionExtensionOutputs::PRF& core);
};

struct HZAuthorizationPublicKeyCredentialPRFRegistrationInput {
    bool shouldCheckForSupport = true;
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput::InputValues> inputValues;

    static HZAuthorizationPublicKeyCredentialPRFRegistrationInput checkForSupport() { return {true, std::nullopt}; }
    static HZAuthorizationPublicKeyCredentialPRFRegistrationInput withInputValues(
        HZAuthorizationPublicKeyCredentialPRFAssertionInput::InputValues values) {
        return {true, std::move(values)};
    }
    friend bool operator==(const HZAuthorizationPublicKeyCredentialPRFRegistrationInput&,
                           const HZAuthorizationPublicKeyCredentialPRFRegistrationInput&) = default;

    JWXPublicKeyCredentialRegistrationExtensionInputs::PRF toCore() const;
    static HZAuthorizationPublicKeyCredentialPRFRegistrationInput fromCore(const JWXPublicKeyCredentialRegistrationExtensionInputs::PRF& core);
};

struct HZAuthorizationPublicKeyCredentialPRFRegistrationOutput {
    bool isSupported = false;
    std::optional<JWXSymmetricKey> first;
    std::optional<JWXSymmetricKey> second;

    static HZAuthorizationPublicKeyCredentialPRFRegistrationOutput supported() { return {true, std::nullopt, std::nullopt}; }
    static HZAuthorizationPublicKeyCredentialPRFRegistrationOutput unsupported() { return {false, std::nullopt, std::nullopt}; }
    // Supported, with the keys evaluated at registration.
    static HZAuthorizationPublicKeyCredentialPRFRegistrationOutput withKeys(JWXSymmetricKey first, std::optional<JWXSymmetricKey> second) {
        return {true, std::move(first), std::move(second)};
    }
    JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF toCore() const { return {isSupported, first, second}; }
    // Without a first secret only the support flag is carried (a lone second secret is dropped).
    static HZAuthorizationPublicKeyCredentialPRFRegistrationOutput fromCore(const JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF& core);
};

// The core forms' value forms (the KeystileConvertible side of the contracts).
inline HZAuthorizationPublicKeyCredentialPRFAssertionInput::InputValues keystileValue(
    const JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues& core) {
    return {core.saltInput1, core.saltInput2};
}
inline HZAuthorizationPublicKeyCredentialPRFAssertionInput keystileValue(const JWXPublicKeyCredentialAssertionExtensionInputs::PRF& core) {
    return HZAuthorizationPublicKeyCredentialPRFAssertionInput::fromCore(core);
}
inline HZAuthorizationPublicKeyCredentialPRFAssertionOutput keystileValue(const JWXPublicKeyCredentialAssertionExtensionOutputs::PRF& core) {
    return HZAuthorizationPublicKeyCredentialPRFAssertionOutput::fromCore(core);
}
inline HZAuthorizationPublicKeyCredentialPRFRegistrationInput keystileValue(const JWXPublicKeyCredentialRegistrationExtensionInputs::PRF& core) {
    return HZAuthorizationPublicKeyCredentialPRFRegistrationInput::fromCore(core);
}
inline HZAuthorizationPublicKeyCredentialPRFRegistrationOutput keystileValue(const JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF& core) {
    return HZAuthorizationPublicKeyCredentialPRFRegistrationOutput::fromCore(core);
}

static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFAssertionInput::InputValues>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFAssertionInput>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFAssertionOutput>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFRegistrationInput>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialAssertionExtensionInputs::PRF>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialAssertionExtensionOutputs::PRF>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialRegistrationExtensionInputs::PRF>);
static_assert(KeystileConvertible<JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF>);
