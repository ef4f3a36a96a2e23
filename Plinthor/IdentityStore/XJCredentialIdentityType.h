// The two enumerations of credential identities. Both are stored in identity stores and sent
// to and from the identity service, so their raw values are a format; the identity kinds are
// also used as a bit set when several kinds are asked for at once (so one-time codes are 4).
#pragma once

#include <cstdint>
#include <string>

enum XJCredentialServiceIdentifierType : std::int64_t {
    XJCredentialServiceIdentifierTypeDomain = 0,
    XJCredentialServiceIdentifierTypeURL = 1,
    XJCredentialServiceIdentifierTypeApp = 2,
};

enum XJCredentialIdentityType : std::int64_t {
    XJCredentialIdentityTypePassword = 1,
    XJCredentialIdentityTypePasskey = 2,
    XJCredentialIdentityTypeOneTimeCode = 4,
};

// The kinds present in a bit set, readable, in the order password, passkey, one-time code,
// joined by ", "; "" for an empty set.
std::string XJStringFromCredentialIdentityType(std::int64_t types);
