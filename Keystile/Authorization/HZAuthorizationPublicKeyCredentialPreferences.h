// The standard's tokens for user-verification preferences and attestation kinds, shared by
// the platform passkey and security-key requests. They go unchanged into the core options.
#pragma once

#include <string_view>

inline constexpr std::string_view HZAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred = "preferred";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired = "required";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialUserVerificationPreferenceDiscouraged = "discouraged";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialAttestationKindNone = "none";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialAttestationKindDirect = "direct";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialAttestationKindIndirect = "indirect";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialAttestationKindEnterprise = "enterprise";

