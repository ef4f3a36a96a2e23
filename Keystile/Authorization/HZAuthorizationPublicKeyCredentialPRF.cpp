#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.h"

using Value = HZAuthorizationPublicKeyCredentialPRFAssertionInput;
using CoreAssertion = JWXPublicKeyCredentialAssertionExtensionInputs::PRF;

namespace {

CoreAssertion::InputValues saltsToCore(const Value::InputValues& v) { return {v.saltInput1, v.saltInput2}; }
Value::InputValues saltsFromCore(const CoreAssertion::InputValues& v) { return {v.saltInput1, v.saltInput2}; }

template <typename To, typename From, typename Convert>
std::optional<std::map<outside::Data, To>> convertMap(const std::optional<std::map<outside::Data, From>>& map, Convert convert) {
    if (!map) return std::nullopt;
    std::map<outside::Data, To> out;
    for (const auto& [credentialID, salts] : *map) out.emplace(credentialID, convert(salts));
    return out;
}

}  // namespace

CoreAssertion HZAuthorizationPublicKeyCredentialPRFAssertionInput::toCore() const {
    CoreAssertion core;
    if (inputValues) core.inputValues = saltsToCore(*inputValues);
    core.perCredentialInputValues = convertMap<CoreAssertion::InputValues>(perCredentialInputValues, saltsToCore);
    return core;
}

Value HZAuthorizationPublicKeyCredentialPRFAssertionInput::fromCore(const CoreAssertion& core) {
    Value value;
    if (core.inputValues) value.inputValues = saltsFromCore(*core.inputValues);
    value.perCredentialInputValues = convertMap<Value::InputValues>(core.perCredentialInputValues, saltsFromCore);
    return value;
}

HZAuthorizationPublicKeyCredentialPRFAssertionOutput HZAuthorizationPublicKeyCredentialPRFAssertionOutput::fromCore(
    const JWXPublicKeyCredentialAssertionExtensionOutputs::PRF& core) {
    return {core.secret1, core.secret2};
}

JWXPublicKeyCredentialRegistrationExtensionInputs::PRF HZAuthorizationPublicKeyCredentialPRFRegistrationInput::toCore() const {
    JWXPublicKeyCredentialRegistrationExtensionInputs::PRF core;
    core.shouldCheckForSupport = shouldCheckForSupport;
    if (inputValues) core.inputValues = saltsToCore(*inputValues);
    return core;
}

HZAuthorizationPublicKeyCredentialPRFRegistrationInput HZAuthorizationPublicKeyCredentialPRFRegistrationInput::fromCore(
    const JWXPublicKeyCredentialRegistrationExtensionInputs::PRF& core) {
    HZAuthorizationPublicKeyCredentialPRFRegistrationInput value;
    value.shouldCheckForSupport = core.shouldCheckForSupport;
    if (core.inputValues) value.inputValues = saltsFromCore(*core.inputValues);
    return value;
}

HZAuthorizationPublicKeyCredentialPRFRegistrationOutput HZAuthorizationPublicKeyCredentialPRFRegistrationOutput::fromCore(
    const JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF& core) {
    if (!core.secret1) return {core.isSupported, std::nullopt, std::nullopt};
    return {true, core.secret1, core.secret2};
}
