#include "Keystile/Authorization/ProviderData/HZCredentialIdentityConversion.h"

#include "Plinthor/IdentityStore/XJCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"

namespace outside::keystile {

std::optional<std::string> storeIdentifierOfRecord(const XJCredentialIdentity& record) {
    const auto state = record.owningExtensionState();
    if (!state) return std::nullopt;
    return state->credentialIdentityStoreIdentifier();
}

}  // namespace outside::keystile
