// The keys a credential provider extension declares its capabilities under, in its extension
// attributes: a dictionary under XJCredentialProviderCapabilitiesKey holding the Boolean and
// list keys below. These are a contract with the makers of extensions. (The keys for
// passwords, passkeys and one-time codes are in XJCredentialProviderConstants.h.)
#pragma once

extern const char* const XJCredentialProviderCapabilitiesKey;
extern const char* const XJCredentialProviderShowsConfigurationUIKey;
extern const char* const XJCredentialProviderCapabilitiesShowConfigurationUIKey;
extern const char* const XJCredentialProviderCapabilitiesSupportsSavePasswordCredentials;
extern const char* const XJCredentialProviderCapabilitiesSupportsGeneratePasswordCredentials;
extern const char* const XJCredentialProviderCapabilitiesSupportsGeneratePasswordCredentialsWithUI;
extern const char* const XJCredentialProviderCapabilitiesSupportsConditionalPasskeyRegistrationKey;
extern const char* const XJCredentialProviderCapabilitiesSupportsCredentialExchangeKey;
extern const char* const XJCredentialProviderCapabilitiesSupportedCredentialExchangeFormatVersions;
extern const char* const XJCredentialProviderCapabilitiesSupportsCredentialUpdateKey;
