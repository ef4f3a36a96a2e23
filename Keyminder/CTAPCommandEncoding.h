// The extension step of the CTAP2 commands for cross-device (hybrid) requests (the commands
// themselves are written by the panel's encoder, see PublicKeyCredentialManager): it puts the
// request's WebAuthn extension inputs, as the inputs encode themselves for hybrid use, into an
// encoded command (authenticatorMakeCredential 0x01 or authenticatorGetAssertion 0x02, the
// command byte followed by one CBOR map of member numbers) under the extensions member of the
// core library's command coding keys, replacing any there.
//
// Canonical CBOR here is CTAP2's: definite lengths, shortest heads, map keys ordered by their
// encoded length, then bytewise. Nothing here fails towards the caller: a command that cannot
// take the extensions is returned unchanged and the reason logged.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "Outside/Base/Value.h"

class JWXPublicKeyCredentialAssertionOptions;
class JWXPublicKeyCredentialCreationOptions;

namespace outside::keyminder::ctap {

Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialCreationOptions& options);
Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialAssertionOptions& options);

// Re-encodes any well-formed CBOR item canonically; nothing for malformed input.
std::optional<Data> canonicalCBOR(const Data& bytes);

}  // namespace outside::keyminder::ctap
