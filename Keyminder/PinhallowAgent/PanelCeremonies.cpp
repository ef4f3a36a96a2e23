#include "Keyminder/PinhallowAgent/PanelCeremonies.h"

#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"

namespace outside::agent {

bool PanelCeremonies::servesContext(const JWXCredentialRequestContext& context,
                                    const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions) {
    if (context.securityKeyCredentialCreationOptions || context.securityKeyCredentialAssertionOptions) return true;
    return testOptions && (context.platformKeyCredentialCreationOptions || context.platformKeyCredentialAssertionOptions);
}

void PanelCeremonies::wipe(std::string& secret) {
    // The whole buffer: a shorter text written over a longer one leaves the tail behind.
    crypto::secureWipe(secret.data(), secret.capacity());
    secret.clear();
}

}  // namespace outside::agent
