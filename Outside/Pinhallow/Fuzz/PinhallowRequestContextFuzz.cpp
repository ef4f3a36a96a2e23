// Request contexts and credentials as the agent and the app receive them, and the login
// choice a conditional-registration requester receives: keyed archives decoded with the
// allowed classes of each side.
#include <cstddef>
#include <cstdint>

#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestContext>(
        bytes, JWXCredentialRequestContext::allowedClasses());
    (void)outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(bytes, JWXCredentialProtocol::allowedClasses());
    (void)outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXPlatformPublicKeyCredentialLoginChoice>(
        bytes, {JWXPlatformPublicKeyCredentialLoginChoice::kClassName});
    return 0;
}
