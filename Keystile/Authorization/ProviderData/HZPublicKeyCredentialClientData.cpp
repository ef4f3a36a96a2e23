#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialClientData.h"

#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"

HZPublicKeyCredentialClientData::HZPublicKeyCredentialClientData(outside::Data challenge, std::string origin,
                                                                 std::optional<std::string> topOrigin,
                                                                 std::optional<CrossOriginValue> crossOrigin)
    : HZPublicKeyCredentialClientData(std::move(challenge), std::move(origin)) {
    topOrigin_ = std::move(topOrigin);
    setCrossOriginValue(crossOrigin);
}

bool HZPublicKeyCredentialClientData::setCrossOrigin(std::int64_t v) {
    if (v < 0 || v > 2) return false;
    crossOrigin_ = v;
    return true;
}

std::optional<HZPublicKeyCredentialClientData::CrossOriginValue> HZPublicKeyCredentialClientData::crossOriginValue() const {
    if (crossOrigin_ == 1) return CrossOriginValue::crossOrigin;
    if (crossOrigin_ == 2) return CrossOriginValue::sameOriginWithAncestors;
    return std::nullopt;
}

void HZPublicKeyCredentialClientData::setCrossOriginValue(std::optional<CrossOriginValue> v) {
    crossOrigin_ = !v ? 0 : *v == CrossOriginValue::crossOrigin ? 1 : 2;
}

outside::Data HZPublicKeyCredentialClientData::jsonForOperationType(std::int64_t operation) const {
    using Core = JWXPublicKeyCredentialClientData;
    std::optional<bool> isCrossOrigin;
    if (crossOrigin_ == 1) isCrossOrigin = true;
    if (crossOrigin_ == 2) isCrossOrigin = false;
    const Core core(operation == kOperationGet ? Core::OperationType::get : Core::OperationType::create, challenge_,
                    origin_, std::nullopt, isCrossOrigin);
    return core.toWebAuthnJSON();
}
