#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialClientData.h"

#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"

std::shared_ptr<HZPublicKeyCredentialClientDataObject> HZPublicKeyCredentialClientDataObject::fromValue(
    const HZPublicKeyCredentialClientData& value) {
    using Cross = HZPublicKeyCredentialClientData::CrossOriginValue;
    auto object = std::make_shared<HZPublicKeyCredentialClientDataObject>(value.challenge, value.origin);
    object->setTopOrigin(value.topOrigin);
    object->setCrossOrigin(!value.crossOrigin ? 0 : *value.crossOrigin == Cross::crossOrigin ? 1 : 2);
    return object;
}

HZPublicKeyCredentialClientData HZPublicKeyCredentialClientDataObject::value() const {
    using Cross = HZPublicKeyCredentialClientData::CrossOriginValue;
    std::optional<Cross> cross;
    if (crossOrigin_ == 1) cross = Cross::crossOrigin;
    if (crossOrigin_ == 2) cross = Cross::sameOriginWithAncestors;
    return {challenge_, origin_, topOrigin_, cross};
}

bool HZPublicKeyCredentialClientDataObject::setCrossOrigin(std::int64_t v) {
    if (v < 0 || v > 2) return false;
    crossOrigin_ = v;
    return true;
}

outside::Data HZPublicKeyCredentialClientDataObject::jsonForOperationType(std::int64_t operation) const {
    using Core = JWXPublicKeyCredentialClientData;
    std::optional<bool> isCrossOrigin;
    if (crossOrigin_ == 1) isCrossOrigin = true;
    if (crossOrigin_ == 2) isCrossOrigin = false;
    const Core core(operation == kOperationGet ? Core::OperationType::get : Core::OperationType::create, challenge_,
                    origin_, std::nullopt, isCrossOrigin);
    return core.toWebAuthnJSON();
}
