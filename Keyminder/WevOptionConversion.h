// The credential kinds of a registration, and the signed hash of a set of assertion options.
// The conversions themselves (the core library's request options into the web engine's
// panel options, transports both ways, extension inputs, client data completion, the one
// internal error shown differently) are methods of PublicKeyCredentialManager, implemented
// in WevOptionConversion.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

class JWXPublicKeyCredentialAssertionExtensionInputs;
class JWXPublicKeyCredentialAssertionOptions;
class JWXPublicKeyCredentialCreationOptions;
class JWXPublicKeyCredentialRegistrationExtensionInputs;

namespace outside::keyminder {

// Credential kinds of a registration.
inline constexpr std::int64_t kCredentialKindPlatform = 1;
inline constexpr std::int64_t kCredentialKindSecurityKey = 2;

// The hash signed for these options, completed or not: the given hash, else SHA-256 of the
// JSON, else nothing.
std::optional<Data> clientDataHashOfOptions(const JWXPublicKeyCredentialAssertionOptions& options);

}  // namespace outside::keyminder
