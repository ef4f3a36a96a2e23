// Pieces shared by the platform and security-key requests: the pseudo-random function
// members of their extension-input objects, descriptor lists in the core's form, and the
// archived form of client data. Internal to the library.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Keystile/AgentServices/HZPasskeyPRFConversions.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.h"
#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialClientData.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"

namespace keystile {

inline std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prfOf(const JWXPublicKeyCredentialAssertionExtensionInputs& e) {
    if (!e.prf) return std::nullopt;
    return prfAssertionInput(*e.prf);
}
inline void setPrf(JWXPublicKeyCredentialAssertionExtensionInputs& e, const std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput>& v) {
    if (v) e.prf = corePRFAssertionInput(*v);
    else e.prf.reset();
}
inline std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> prfOf(const JWXPublicKeyCredentialRegistrationExtensionInputs& e) {
    if (!e.prf) return std::nullopt;
    return HZAuthorizationPublicKeyCredentialPRFRegistrationInput::fromCore(*e.prf);
}
inline void setPrf(JWXPublicKeyCredentialRegistrationExtensionInputs& e, const std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput>& v) {
    if (v) e.prf = v->toCore();
    else e.prf.reset();
}
// The object forms of the same inputs: a new object on every read, null when there is none.
// Every read and write goes through the conversions of HZPasskeyPRFConversions.h.
inline std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> prfObjectOf(const JWXPublicKeyCredentialAssertionExtensionInputs& e) {
    const auto value = prfOf(e);
    return value ? prfAssertionInputObject(*value) : nullptr;
}
inline void setPrfObject(JWXPublicKeyCredentialAssertionExtensionInputs& e,
                         const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>& object) {
    if (object) e.prf = corePRFAssertionInput(*object);
    else e.prf.reset();
}
inline std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> prfObjectOf(
    const JWXPublicKeyCredentialRegistrationExtensionInputs& e) {
    const auto value = prfOf(e);
    return value ? prfRegistrationInputObject(*value) : nullptr;
}
inline void setPrfObject(JWXPublicKeyCredentialRegistrationExtensionInputs& e,
                         const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>& object) {
    if (object) e.prf = corePRFRegistrationInput(*object);
    else e.prf.reset();
}

template <typename Descriptor>
JWXPublicKeyCredentialDescriptorList coreDescriptors(const std::vector<std::shared_ptr<Descriptor>>& list) {
    JWXPublicKeyCredentialDescriptorList out;
    out.reserve(list.size());
    for (const auto& d : list)
        if (d) out.push_back(d->coreDescriptor());
    return out;
}

outside::Value clientDataValue(const HZPublicKeyCredentialClientDataObject& clientData);
std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientDataFromValue(const outside::Value& value);

}  // namespace keystile
