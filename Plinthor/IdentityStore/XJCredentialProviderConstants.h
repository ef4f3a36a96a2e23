// Names shared by the provider extension code, the identity service and its clients: the
// extension point of credential provider extensions, the two entitlements the identity service
// checks, and the capability keys an extension declares in its attributes.
#pragma once

extern const char* const XJCredentialProviderExtensionPointIdentifier;
// Both a provider extension and the app containing it carry it; lets a provider write its own
// identities.
extern const char* const XJCredentialProviderDeveloperEntitlement;
// System clients that may read every enabled provider's identities.
extern const char* const XJCredentialProviderSystemEntitlement;
extern const char* const XJCredentialProviderCapabilitiesProvidesVorerodidKey;
extern const char* const XJCredentialProviderCapabilitiesProvidesPasskeysKey;
extern const char* const XJCredentialProviderCapabilitiesProvidesOneTimeCodesKey;
