// The authenticatorGetAssertion command of CTAP2: the member numbers of its parameter map,
// as CTAP2 numbers them. Callers that write or rewrite such a command take the numbers from
// here.
#pragma once

#include <cstdint>

class HZCTAPAuthenticatorGetAssertionCommand {
public:
    enum class CodingKeys : std::uint64_t {
        rpId = 0x01,
        clientDataHash = 0x02,
        allowList = 0x03,
        extensions = 0x04,
        options = 0x05,
        pinUvAuthParam = 0x06,
        pinUvAuthProtocol = 0x07,
    };
};
