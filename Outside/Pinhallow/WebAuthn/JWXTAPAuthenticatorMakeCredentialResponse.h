// The attestation object an authenticator returns when it makes a credential: a CBOR map of
// "fmt" (the attestation statement format), "attStmt" (the statement, a map) and "authData"
// (the authenticator data bytes). Decoding accepts exactly one definite map holding those three
// keys once each with their types (other keys are tolerated, as the standard lets them grow),
// and nothing after it. The authenticator data itself is decoded by JWXTAPAuthData.
//
// A plain value; pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view JWXAttestationObjectErrorDomain = "com.zantic.Pinhallow.AttestationObjectError";

class JWXTAPAuthenticatorMakeCredentialResponse {
public:
    static constexpr std::string_view kFormatNone = "none";
    static constexpr std::string_view kFormatEnterprise = "enterprise";

    // Fails with JWXAttestationObjectErrorDomain code 1 for anything but a well-formed object.
    static outside::Result<JWXTAPAuthenticatorMakeCredentialResponse> decode(std::span<const std::uint8_t> attestationObject);

    // The attestation object of a "none" attestation (an empty statement) around `authData`.
    static outside::Data encodeNoneAttestation(std::span<const std::uint8_t> authData);

    const std::string& format() const { return format_; }
    const outside::Data& authenticatorData() const { return authData_; }
    // The attestation statement re-encoded as CBOR.
    const outside::Data& attestationStatement() const { return statement_; }

private:
    JWXTAPAuthenticatorMakeCredentialResponse() = default;
    std::string format_;
    outside::Data authData_;
    outside::Data statement_;
};
