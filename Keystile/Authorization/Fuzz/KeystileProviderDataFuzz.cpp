// What provider extensions and the identity service send back: identities, requests, request
// parameters and credentials as keyed archives, decoded with the classes each side allows.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"

// Runs one input through the keyed unarchiver seven times, once for each provider-data class, and
// throws every result away. Each call allows just the class it asks for, so the same bytes meet
// seven different decoders with a one-name allow list. Nothing is compared or asserted: a finding
// is a crash or a sanitizer report raised while decoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The span borrows the fuzzer's buffer without copying it, so it must not outlive this call.
    // The size may be zero, which makes an empty archive.
    const std::span<const std::uint8_t> bytes(data, size);
    using outside::KeyedUnarchiver;
    (void)KeyedUnarchiver::unarchivedObjectOfClasses<HZPasswordCredentialRequest>(bytes, {HZPasswordCredentialRequest::kClassName});
    (void)KeyedUnarchiver::unarchivedObjectOfClasses<HZOneTimeCodeCredentialRequest>(bytes, {HZOneTimeCodeCredentialRequest::kClassName});
    (void)KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyCredentialRequest>(bytes, {HZPasskeyCredentialRequest::kClassName});
    (void)KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyCredentialRequestParameters>(bytes,
                                                                                          {HZPasskeyCredentialRequestParameters::kClassName});
    (void)KeyedUnarchiver::unarchivedObjectOfClasses<HZPasswordCredential>(bytes, {HZPasswordCredential::kClassName});
    (void)KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyRegistrationCredential>(bytes, {HZPasskeyRegistrationCredential::kClassName});
    (void)KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyAssertionCredential>(bytes, {HZPasskeyAssertionCredential::kClassName});
    // libFuzzer expects 0 from an input that ran normally, whether or not anything decoded.
    return 0;
}
