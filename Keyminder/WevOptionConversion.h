// Conversion of the core library's request options (string preferences) into the web
// engine's panel options (small integers), transports both ways, extension inputs, client
// data completion, and the one internal error shown to the web engine's callers differently.
//
// Stateless; any thread. Unknown preference strings never fail a request: they are logged
// and replaced by defaults.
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

std::vector<std::int64_t> wevSecurityKeyTransportsFromHZTransports(const std::vector<std::string>& transports);
std::vector<std::string> hzTransportsFromWevTransports(const std::vector<std::int64_t>& transports);

wev::WevExtensionInputs wevExtensionInputsFromJWXRegistrationExtensions(const JWXPublicKeyCredentialRegistrationExtensionInputs* inputs);
wev::WevExtensionInputs wevExtensionInputsFromJWXAssertionExtensions(const JWXPublicKeyCredentialAssertionExtensionInputs* inputs);

wev::WevCreationOptions hzToWevCredentialCreationOptions(const JWXPublicKeyCredentialCreationOptions& options, std::int64_t credentialKind);
wev::WevRequestOptions hzToWevCredentialAssertionOptions(const JWXPublicKeyCredentialAssertionOptions& options);
std::vector<wev::WevCredentialDescriptor> allowedCredentialsForAssertionOptions(const JWXPublicKeyCredentialAssertionOptions& options);

// The client data JSON of "https://" + relying party and the options' challenge, when the
// options have neither JSON nor hash; then the hash of the JSON when there is none.
void computeClientDataIfNeeded(JWXPublicKeyCredentialCreationOptions& options);
// The same for assertion options, which then carry the hash that is signed: a given hash
// wins over the JSON. Returns that hash; nothing when the options have neither JSON, hash nor
// challenge.
std::optional<Data> computeClientDataIfNeeded(JWXPublicKeyCredentialAssertionOptions& options);
// The hash signed for these options, completed or not: the given hash, else SHA-256 of the
// JSON, else nothing.
std::optional<Data> clientDataHashOfOptions(const JWXPublicKeyCredentialAssertionOptions& options);

// One user verification for a set of assertion options: "required" when any of them asks for
// it, has a PRF input or says "discouraged" (the requirement vocabulary has only two values),
// else "preferred"; written into every options object.
void computeUserVerificationForAssertionOptions(const std::vector<std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>>& options);

// The core library's attachment name of the panel's attachment value, if it has one.
std::optional<std::string> fidoAttachmentForWevAttachment(std::int64_t attachment);

// An exclude-list match of the core library becomes the web engine's invalid-state error.
Error internalErrorToWevErrorIfApplicable(const Error& error);

}  // namespace outside::keyminder
