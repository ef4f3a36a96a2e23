// The collected client data of a public key ceremony and its JSON serialisation in the
// standard's fixed member order: "type", "challenge" (Base64URL without padding), "origin",
// then "crossOrigin" when a cross-origin flag is known and "topOrigin" when a top-level origin
// was given (a frame of another origin). The relying party hashes exactly these bytes, so the
// order and the string escaping never vary.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"

struct JWXPublicKeyCredentialClientData {
    enum class OperationType { create, get };

    OperationType operationType = OperationType::create;
    outside::Data challenge;
    std::string origin;
    std::optional<std::string> topOrigin;
    std::optional<bool> isCrossOrigin;

    JWXPublicKeyCredentialClientData(OperationType operationType, outside::Data challenge, std::string origin,
                                     std::optional<std::string> topOrigin, std::optional<bool> isCrossOrigin)
        : operationType(operationType), challenge(std::move(challenge)), origin(std::move(origin)),
          topOrigin(std::move(topOrigin)), isCrossOrigin(isCrossOrigin) {}

    // "webauthn.create" or "webauthn.get".
    static const char* typeString(OperationType type);
    outside::Data toWebAuthnJSON() const;
    // SHA-256 of the JSON: what the authenticator signs over.
    outside::Data clientDataHash() const;
};
