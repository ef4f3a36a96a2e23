// CTAP2 commands for cross-device (hybrid) requests: authenticatorMakeCredential (0x01) and
// authenticatorGetAssertion (0x02), each the command byte followed by one canonical CBOR map
// of member numbers, and the step that puts the request's WebAuthn extension inputs, as the
// inputs encode themselves for hybrid use, into an encoded command (the extensions member of
// the core library's command coding keys), replacing any there.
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

inline constexpr std::uint8_t kMakeCredential = 0x01;
inline constexpr std::uint8_t kGetAssertion = 0x02;

Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialCreationOptions& options);
Data encodeExtensionsIfNeeded(const Data& command, const JWXPublicKeyCredentialAssertionOptions& options);

// (client data JSON, command). The JSON is the options' or, without one, built from the
// challenge; the command signs the options' client data hash when they carry one, else the
// SHA-256 of that JSON. Availability 2: the device verifies users; 1: it could but is not set
// up; anything else counts as 0. `authenticatorSupportedExtensions` is the other device's
// list of supported extensions, which the encoder takes: it writes no extensions member of
// its own (that member is the request's inputs, put in afterwards), so the list changes no
// byte of the command.
std::pair<Data, Data> encodeMakeCredentialCommand(const JWXPublicKeyCredentialCreationOptions& options,
                                                  std::uint64_t userVerificationAvailability,
                                                  const Value::Array& authenticatorSupportedExtensions);
// The same commands before the extension step: the request's extension inputs are not in
// them yet. The manager encodes with these and then adds the inputs with its own step.
std::pair<Data, Data> encodeMakeCredentialCommandWithoutExtensions(const JWXPublicKeyCredentialCreationOptions& options,
                                                                   std::uint64_t userVerificationAvailability,
                                                                   const Value::Array& authenticatorSupportedExtensions);
std::pair<Data, Data> encodeGetAssertionCommandWithoutExtensions(const JWXPublicKeyCredentialAssertionOptions& options,
                                                                 std::uint64_t userVerificationAvailability,
                                                                 const Value::Array& authenticatorSupportedExtensions);
std::pair<Data, Data> encodeGetAssertionCommand(const JWXPublicKeyCredentialAssertionOptions& options,
                                                std::uint64_t userVerificationAvailability,
                                                const Value::Array& authenticatorSupportedExtensions);

// Re-encodes any well-formed CBOR item canonically; nothing for malformed input.
std::optional<Data> canonicalCBOR(const Data& bytes);

}  // namespace outside::keyminder::ctap
