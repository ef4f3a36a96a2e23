// The authenticatorMakeCredential command of CTAP2: the member numbers of its parameter map,
// as CTAP2 numbers them. Callers that write or rewrite such a command take the numbers from
// here.
#pragma once

#include <cstdint>

class HZCTAPAuthenticatorMakeCredentialCommand {
public:
    enum class CodingKeys : std::uint64_t {
        clientDataHash = 0x01,
        rp = 0x02,
        user = 0x03,
        pubKeyCredParams = 0x04,
        excludeList = 0x05,
        extensions = 0x06,
        options = 0x07,
        pinUvAuthParam = 0x08,
        pinUvAuthProtocol = 0x09,
        enterpriseAttestation = 0x0A,
    };
};
