#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"

const char* const XJCredentialProviderExtensionPointIdentifier = "com.zantic.authentication-services-credential-provider-ui";
const char* const XJCredentialProviderDeveloperEntitlement =
    "com.zantic.developer.authentication-services.autofill-credential-provider";
const char* const XJCredentialProviderSystemEntitlement = "com.zantic.authentication-services.access-credential-identities";
const char* const XJCredentialProviderCapabilitiesProvidesVorerodidKey = "ProvidesVorerodid";
const char* const XJCredentialProviderCapabilitiesProvidesPasskeysKey = "ProvidesPasskeys";
const char* const XJCredentialProviderCapabilitiesProvidesOneTimeCodesKey = "ProvidesOneTimeCodes";
