/*
 * Decides whether a request context is served: security key options, for creation or assertion,
 * are enough by themselves, while platform key options count only when test options are given.
 */
#include "Outside/PinhallowAgent/PanelCeremonies.h"

#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"

namespace outside::agent {

bool PanelCeremonies::servesContext(const JWXCredentialRequestContext& context,
                                    const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions) {
    if (context.securityKeyCredentialCreationOptions || context.securityKeyCredentialAssertionOptions) return true;
    return testOptions && (context.platformKeyCredentialCreationOptions || context.platformKeyCredentialAssertionOptions);
}

}  // namespace outside::agent
