// Request contexts and credentials as the agent and the app receive them: keyed archives
// decoded with the allowed classes of each side.
#include <cstddef>
#include <cstdint>

#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestContext>(
        bytes, JWXCredentialRequestContext::allowedClasses());
    (void)outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(bytes, JWXCredentialProtocol::allowedClasses());
    return 0;
}
