#include "Keystile/Authorization/HZPublicKeyCredentialRequestSupport.h"

namespace keystile {

outside::Value clientDataValue(const HZPublicKeyCredentialClientDataObject& clientData) {
    outside::Value::Dictionary d{{"challenge", outside::Value(clientData.challenge())},
                                 {"origin", outside::Value(clientData.origin())},
                                 {"crossOrigin", outside::Value(clientData.crossOrigin())}};
    if (clientData.topOrigin()) d.emplace("topOrigin", outside::Value(*clientData.topOrigin()));
    return outside::Value(std::move(d));
}

std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientDataFromValue(const outside::Value& value) {
    const outside::Value* challenge = value.find("challenge");
    const outside::Value* origin = value.find("origin");
    if (challenge == nullptr || challenge->asData() == nullptr || origin == nullptr || origin->asString() == nullptr)
        return nullptr;
    auto clientData = std::make_shared<HZPublicKeyCredentialClientDataObject>(*challenge->asData(), *origin->asString());
    if (const outside::Value* top = value.find("topOrigin"); top != nullptr && top->asString() != nullptr)
        clientData->setTopOrigin(*top->asString());
    if (const outside::Value* cross = value.find("crossOrigin")) clientData->setCrossOrigin(cross->asInt64().value_or(0));
    return clientData;
}

}  // namespace keystile
