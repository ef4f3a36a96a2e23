#include "Keystile/AgentServices/HZPasskeyPRFConversions.h"

using CoreAssertion = JWXPublicKeyCredentialAssertionExtensionInputs::PRF;
using ValueAssertion = HZAuthorizationPublicKeyCredentialPRFAssertionInput;

namespace {

HZPRFInputValuesObjectRef valuesObject(const ValueAssertion::InputValues& v) {
    return std::make_shared<HZAuthorizationPublicKeyCredentialPRFAssertionInputValues>(v.saltInput1, v.saltInput2);
}
CoreAssertion::InputValues coreValues(const HZAuthorizationPublicKeyCredentialPRFAssertionInputValues& o) {
    return CoreAssertion::InputValues{o.saltInput1(), o.saltInput2()};
}
std::optional<outside::Data> rawData(const std::optional<JWXSymmetricKey>& key) {
    if (!key) return std::nullopt;
    return outside::Data(key->begin(), key->end());
}

}  // namespace

ValueAssertion prfAssertionInput(const CoreAssertion& core) { return ValueAssertion::fromCore(core); }

CoreAssertion corePRFAssertionInput(const ValueAssertion& value) { return value.toCore(); }

std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> prfAssertionInputObject(const ValueAssertion& value) {
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInputObject::PerCredential> perCredential;
    if (value.perCredentialInputValues) {
        perCredential.emplace();
        for (const auto& [credentialID, salts] : *value.perCredentialInputValues) perCredential->emplace(credentialID, valuesObject(salts));
    }
    return std::make_shared<HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>(
        value.inputValues ? valuesObject(*value.inputValues) : nullptr, std::move(perCredential));
}

CoreAssertion corePRFAssertionInput(const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject& object) {
    CoreAssertion core;
    if (object.inputValues()) core.inputValues = coreValues(*object.inputValues());
    if (const auto& map = object.perCredentialInputValues()) {
        core.perCredentialInputValues.emplace();
        // An entry without a salt pair is no input values object: it is left out.
        for (const auto& [credentialID, salts] : *map)
            if (salts) core.perCredentialInputValues->emplace(credentialID, coreValues(*salts));
    }
    return core;
}

JWXPublicKeyCredentialRegistrationExtensionInputs::PRF corePRFRegistrationInput(const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject& object) {
    JWXPublicKeyCredentialRegistrationExtensionInputs::PRF core;
    core.shouldCheckForSupport = object.shouldCheckForSupport();
    if (object.inputValues()) core.inputValues = coreValues(*object.inputValues());
    core.perCredentialInputValues.reset();
    return core;
}

HZAuthorizationPublicKeyCredentialPRFRegistrationOutput prfRegistrationOutput(const JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF& core) {
    return HZAuthorizationPublicKeyCredentialPRFRegistrationOutput::fromCore(core);
}

std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject> prfRegistrationOutputObject(
    const HZAuthorizationPublicKeyCredentialPRFRegistrationOutput& value) {
    return std::make_shared<HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject>(value.isSupported, rawData(value.first), rawData(value.second));
}

std::shared_ptr<HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject> prfAssertionOutputObject(
    const HZAuthorizationPublicKeyCredentialPRFAssertionOutput& value) {
    return HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject::initWithFirst(outside::Data(value.first.begin(), value.first.end()),
                                                                                    rawData(value.second));
}

std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> prfRegistrationInputObject(
    const HZAuthorizationPublicKeyCredentialPRFRegistrationInput& value) {
    return std::make_shared<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>(
        value.shouldCheckForSupport, value.inputValues ? valuesObject(*value.inputValues) : nullptr);
}

JWXPublicKeyCredentialAssertionExtensionInputs::PRF HZAuthorizationPublicKeyCredentialPRFAssertionInputObject::toCore() const {
    return corePRFAssertionInput(*this);
}

JWXPublicKeyCredentialRegistrationExtensionInputs::PRF HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject::toCore() const {
    return corePRFRegistrationInput(*this);
}
